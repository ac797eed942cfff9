// Runs the corpus's ActionScript trace tests through the headless script
// player and compares what they print with the reference player's log, by the
// corpus README's rules (approximations, subtests' player versions). Tests
// listed in trace_pass.txt must keep passing; the list may only grow.
// VEXLO_TRACE_ALL=1 runs every trace test and prints the ones that pass;
// VEXLO_TRACE_REPORT=FILE also writes each failure's first differing line there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "tests/corpus/corpus.h"
#include "tests/text/corpus_fonts.h"
#include "tools/input_events.h"

namespace {

using vexlo::corpus::Approximations;
using vexlo::corpus::Entry;

// Every step of a movie may run scripts; a stuck one stops after this long.
constexpr double kScriptTimeout = 2.0;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str(), out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;
        if (s[i] != '\0')
            out += s[i];
    }
    return out;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

bool parseNumber(const std::string& s, double& out) {
    if (s == "NaN") {
        out = NAN;
        return true;
    }
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size();
}

bool closeEnough(double a, double b, const Approximations& ap) {
    if (std::isnan(a) && std::isnan(b))
        return true;
    double d = std::fabs(a - b);
    return d <= ap.epsilon || d <= ap.maxRelative * std::max(std::fabs(a), std::fabs(b));
}

bool lineMatches(const std::string& got, const std::string& want, const Approximations& ap) {
    if (got == want)
        return true;
    double a, b;
    if (ap.bareNumbers && parseNumber(got, a) && parseNumber(want, b))
        return closeEnough(a, b, ap);
    for (const std::string& pat : ap.numberPatterns) {
        std::regex re(pat);
        std::smatch mg, mw;
        if (!std::regex_search(got, mg, re) || !std::regex_search(want, mw, re))
            continue;
        if (mg.size() != mw.size())
            return false;
        for (size_t i = 1; i < mg.size(); ++i) {
            if (!parseNumber(mg[i].str(), a) || !parseNumber(mw[i].str(), b) || !closeEnough(a, b, ap))
                return false;
        }
        return got.substr(0, size_t(mg.position(0))) + got.substr(size_t(mg.position(0) + mg.length(0))) ==
               want.substr(0, size_t(mw.position(0))) + want.substr(size_t(mw.position(0) + mw.length(0)));
    }
    return false;
}

bool traceMatches(const std::string& got, const std::string& want, const std::optional<Approximations>& ap) {
    if (got == want)
        return true;
    if (!ap)
        return false;
    std::vector<std::string> g = lines(got), w = lines(want);
    if (g.size() != w.size())
        return false;
    for (size_t i = 0; i < g.size(); ++i)
        if (!lineMatches(g[i], w[i], *ap))
            return false;
    return true;
}

std::string runMovie(const Entry& e, int playerVersion) {
    vexlo::swf::Movie movie = vexlo::swf::loadFile(e.swf);
    if (!movie.valid)
        return "<movie failed to load>";
    vexlo::swf::avm1::RunOptions o;
    o.playerVersion = playerVersion;
    o.ticks = e.runsAre == "ticks";
    o.tickMs = e.tickRate.value_or(0);
    o.timeoutSeconds = kScriptTimeout;
    o.moviePath = e.swf;
    o.logFetch = e.logFetch;
    vexlo::swf::avm1::ScriptPlayer player(std::move(movie), o);
    if (auto fonts = vexlo::testing::corpusDeviceFonts(e))
        player.setDeviceFonts(fonts); // text fields measure with the fonts the test ships
    // Movies that take input read it from input.json beside them, a step's events after the step.
    vexlo::tools::InputFeed input;
    if (e.needsInput) {
        std::vector<vexlo::tools::InputStep> steps;
        std::string error;
        const std::string dir = e.swf.substr(0, e.swf.find_last_of('/') + 1);
        if (vexlo::tools::loadInputEvents(dir + "input.json", steps, error))
            input = vexlo::tools::InputFeed(std::move(steps));
        if (e.viewport)
            input.setView(e.viewport->width, e.viewport->height); // events come in window pixels
    }
    input.attach(player);
    for (int i = 0; i < e.runs; ++i) {
        if (!player.step())
            break;
        input.afterStep(i + 1, player);
    }
    return player.output();
}

struct Case {
    std::string key; // id, or "id:subtest"
    const Entry* entry;
    int playerVersion;
    std::string trace;
};

std::vector<Case> traceCases(const std::vector<Entry>& entries) {
    std::vector<Case> out;
    for (const Entry& e : entries) {
        if (e.trace.empty() || !e.hasFeature("avm1"))
            continue;
        out.push_back({e.id, &e, e.playerVersion, e.trace});
        for (const auto& s : e.subtests)
            if (!s.trace.empty() && s.trace != e.trace)
                out.push_back({e.id + ":" + s.name, &e, s.playerVersion, s.trace});
    }
    return out;
}

std::set<std::string> readPassList() {
    std::set<std::string> keys;
    std::ifstream in(VEXLO_TRACE_PASS_LIST);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        keys.insert(line);
    }
    return keys;
}

TEST(TraceConformance, ListedTestsKeepPassing) {
    std::optional<std::string> dir = vexlo::corpus::findCorpus();
    if (!dir)
        GTEST_SKIP() << "no corpus at ../shared/corpus (or $VEXLO_CORPUS): trace conformance not run";
    std::vector<Entry> entries;
    std::string error;
    ASSERT_TRUE(vexlo::corpus::readIndex(*dir, entries, error)) << error;
    std::set<std::string> listed = readPassList();
    const char* all = std::getenv("VEXLO_TRACE_ALL");
    bool runAll = all && *all && std::string(all) != "0";
    std::vector<Case> cases = traceCases(entries);
    size_t ran = 0, passed = 0;
    std::vector<std::string> newlyPassing;
    const char* reportPath = std::getenv("VEXLO_TRACE_REPORT");
    std::ofstream report;
    if (reportPath && *reportPath)
        report.open(reportPath);
    for (const Case& c : cases) {
        bool isListed = listed.count(c.key) > 0;
        if (!isListed && !runAll)
            continue;
        ++ran;
        std::string got = runMovie(*c.entry, c.playerVersion);
        std::string want = readText(c.trace);
        bool ok = traceMatches(got, want, c.entry->approximations);
        if (!ok && report.is_open()) {
            std::vector<std::string> g = lines(got), w = lines(want);
            for (size_t i = 0; i < std::max(g.size(), w.size()); ++i) {
                std::string a = i < g.size() ? g[i] : "<end>", b = i < w.size() ? w[i] : "<end>";
                if (a != b) {
                    report << c.key << "\tL" << i + 1 << "\tgot: " << a.substr(0, 120)
                           << "\twant: " << b.substr(0, 120) << "\n";
                    break;
                }
            }
        }
        if (ok)
            ++passed;
        if (isListed)
            EXPECT_TRUE(ok) << c.key << " no longer prints what the reference player prints";
        else if (ok)
            newlyPassing.push_back(c.key);
    }
    for (const std::string& k : listed) {
        bool known = false;
        for (const Case& c : cases)
            known = known || c.key == k;
        EXPECT_TRUE(known) << k << " is listed but is no trace test of the corpus";
    }
    std::printf("trace conformance: %zu of %zu run pass (%zu trace tests in the corpus)\n", passed, ran,
                cases.size());
    for (const std::string& k : newlyPassing)
        std::printf("passes, not yet listed: %s\n", k.c_str());
}

} // namespace
