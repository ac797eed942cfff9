// Renders the corpus references that need only shapes, bitmaps, morph shapes and static
// text on timelines, and those of scripted movies (played by the script player as the
// corpus's run rules say, its scene drawn), and compares them with the reference player's
// images. References listed in conformance_pass.txt must keep passing; every reference
// prints how close it came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "swf/render/renderer.h"
#include "tests/corpus/corpus.h"
#include "tests/render/compare.h"
#include "tests/text/corpus_fonts.h"
#include "tools/input_events.h"
#include "tools/png.h"

namespace {

using vexlo::tools::Image;

struct Outcome {
    std::string key; // "id after_frames"
    bool pass = false;
    double closeness = 0;
    std::string problem;
};

// Scripted movies (ActionScript 1 and 2); those that take input read it from input.json.
bool scripted(const vexlo::corpus::Entry& e) {
    return e.hasFeature("avm1") && !e.hasFeature("as3");
}

// Movies that need nothing beyond shapes, bitmaps, morph shapes and text on timelines, and
// scripted ones.
bool coveredHere(const vexlo::corpus::Entry& e) {
    if (e.features.empty())
        return false;
    if (scripted(e))
        return true;
    if (e.needsInput)
        return false;
    for (const auto& f : e.features)
        if (f != "vector" && f != "bitmap" && f != "morph" && f != "text")
            return false;
    return true;
}

// The class a movie is counted in: its richest feature, scripts above all.
std::string classOf(const vexlo::corpus::Entry& e) {
    if (scripted(e))
        return "avm1";
    std::string c = "vector";
    for (const auto& f : e.features)
        if (f == "text" || (f == "morph" && c != "text") || (f == "bitmap" && c == "vector"))
            c = f;
    return c;
}

// The picture drawn (by `draw`, into a buffer of the reference's size) against the reference.
template <typename Draw> void judge(const vexlo::corpus::Reference& ref, Outcome& o, Draw draw) {
    Image expected;
    std::string error;
    if (!vexlo::tools::readPng(ref.png, expected, error)) {
        o.problem = "reference: " + error;
        return;
    }
    Image actual;
    actual.width = expected.width;
    actual.height = expected.height;
    actual.rgba.resize(expected.rgba.size());
    draw(actual);
    vexlo::testing::Comparison c = vexlo::testing::compare(actual, expected);
    o.closeness = c.closeness;
    o.pass = true;
    for (const auto& check : ref.checks) {
        if (c.outliersBeyond(check.tolerance) > size_t(check.maxOutliers))
            o.pass = false;
    }
}

std::string keyOf(const vexlo::corpus::Entry& e, const vexlo::corpus::Reference& ref) {
    return e.id + " " + std::to_string(ref.afterFrames);
}

Outcome run(const vexlo::corpus::Entry& e, const vexlo::corpus::Reference& ref) {
    Outcome o;
    o.key = keyOf(e, ref);
    vexlo::swf::Movie movie = vexlo::swf::loadFile(e.swf);
    if (!movie.valid) {
        o.problem = "movie: " + movie.errorText();
        return o;
    }
    vexlo::swf::render::FrameRenderer renderer(&movie);
    if (auto fonts = vexlo::testing::corpusDeviceFonts(e))
        renderer.setDeviceFonts(fonts); // the fonts the test ships beside it
    for (int i = 1; i < ref.afterFrames; ++i)
        renderer.step();
    judge(ref, o, [&](Image& actual) {
        renderer.render(actual.rgba.data(), actual.width, actual.height, actual.width * 4, 0, "",
                        ref.quality != "low");
    });
    return o;
}

// A scripted movie runs once, step by step as the corpus says (a frame, or a clock tick,
// a step), each reference compared after its step.
std::vector<Outcome> runScripted(const vexlo::corpus::Entry& e) {
    std::vector<Outcome> out(e.references.size());
    int lastStep = 0;
    for (size_t i = 0; i < e.references.size(); ++i) {
        out[i].key = keyOf(e, e.references[i]);
        lastStep = std::max(lastStep, e.references[i].afterFrames);
    }
    vexlo::swf::Movie movie = vexlo::swf::loadFile(e.swf);
    if (!movie.valid) {
        for (Outcome& o : out)
            o.problem = "movie: " + movie.errorText();
        return out;
    }
    vexlo::swf::avm1::RunOptions options;
    options.playerVersion = e.playerVersion;
    options.ticks = e.runsAre == "ticks";
    options.tickMs = e.tickRate.value_or(0);
    options.timeoutSeconds = 2; // counted in actions, so the same on any machine
    options.moviePath = e.swf;
    vexlo::swf::avm1::ScriptPlayer player(std::move(movie), options);
    player.onOutput = [](std::string_view) {};
    vexlo::swf::render::FrameRenderer renderer;
    if (auto fonts = vexlo::testing::corpusDeviceFonts(e)) {
        renderer.setDeviceFonts(fonts);
        player.setDeviceFonts(fonts); // text fields measure with what they are drawn with
    }
    // A step's events come after the step and before the stage is drawn.
    vexlo::tools::InputFeed input;
    if (e.needsInput) {
        std::vector<vexlo::tools::InputStep> steps;
        std::string error;
        const std::string dir = e.swf.substr(0, e.swf.find_last_of('/') + 1);
        if (vexlo::tools::loadInputEvents(dir + "input.json", steps, error))
            input = vexlo::tools::InputFeed(std::move(steps));
    }
    input.attach(player);
    vexlo::swf::runtime::Scene scene;
    bool running = true;
    for (int step = 1; step <= lastStep; ++step) {
        if (!running) {
            for (size_t i = 0; i < e.references.size(); ++i)
                if (e.references[i].afterFrames == step)
                    out[i].problem = "the movie quit before this step";
            continue;
        }
        running = player.step();
        input.afterStep(step, player);
        for (size_t i = 0; i < e.references.size(); ++i) {
            const vexlo::corpus::Reference& ref = e.references[i];
            if (ref.afterFrames != step)
                continue;
            player.snapshot(scene);
            judge(ref, out[i], [&](Image& actual) {
                renderer.render(scene, actual.rgba.data(), actual.width, actual.height, actual.width * 4, 0,
                                "", ref.quality != "low");
            });
        }
    }
    return out;
}

std::set<std::string> readPassList() {
    std::set<std::string> keys;
    std::ifstream in(VEXLO_PASS_LIST);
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

TEST(Conformance, ReferencesStayPassing) {
    auto dir = vexlo::corpus::findCorpus();
    if (!dir) {
        GTEST_SKIP() << "corpus not found (set VEXLO_CORPUS to its folder); conformance not measured";
    }
    std::vector<vexlo::corpus::Entry> entries;
    std::string error;
    ASSERT_TRUE(vexlo::corpus::readIndex(*dir, entries, error)) << error;

    std::set<std::string> mustPass = readPassList();
    std::set<std::string> seen;
    int total = 0, passed = 0;
    double closenessSum = 0;
    struct Tally {
        int total = 0, passed = 0;
        double closeness = 0;
    };
    std::map<std::string, Tally> byClass;
    for (const auto& e : entries) {
        if (!coveredHere(e))
            continue;
        std::vector<Outcome> outcomes;
        if (scripted(e)) {
            outcomes = runScripted(e);
        } else {
            for (const auto& ref : e.references)
                outcomes.push_back(run(e, ref));
        }
        for (const Outcome& o : outcomes) {
            ++total;
            passed += o.pass;
            closenessSum += o.closeness;
            seen.insert(o.key);
            Tally& t = byClass[classOf(e)];
            ++t.total;
            t.passed += o.pass;
            t.closeness += o.closeness;
            std::printf("%s %6.2f%% within 16  %s%s\n", o.pass ? "PASS" : "fail", o.closeness * 100,
                        o.key.c_str(), o.problem.empty() ? "" : ("  (" + o.problem + ")").c_str());
            if (mustPass.count(o.key)) {
                EXPECT_TRUE(o.pass) << o.key << " is on the pass list but no longer passes";
            }
        }
    }
    for (const auto& key : mustPass) {
        EXPECT_TRUE(seen.count(key)) << key << " is on the pass list but was not run";
    }
    for (const auto& [name, t] : byClass)
        std::printf("conformance %s: %d of %d references pass; mean closeness %.2f%%\n", name.c_str(),
                    t.passed, t.total, t.total ? t.closeness * 100 / t.total : 0.0);
    std::printf("conformance: %d of %d references pass; mean closeness %.2f%%\n", passed, total,
                total ? closenessSum * 100 / total : 0.0);
}

// A frame drawn in bands of rows must look like the frame drawn at once: the same pixels,
// or within 1/255 where rounding differs along the band edges.
int worstBandDifference(const vexlo::swf::Movie& movie, int frames, int width, int height, int rows) {
    std::vector<uint8_t> whole(size_t(width) * size_t(height) * 4), banded(whole.size());
    vexlo::swf::render::FrameRenderer r(&movie);
    for (int i = 1; i < frames; ++i)
        r.step();
    r.setBandRows(0);
    r.render(whole.data(), width, height, width * 4, 0, "", true);
    r.setBandRows(rows);
    r.render(banded.data(), width, height, width * 4, 0, "", true);
    int worst = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        worst = std::max(worst, std::abs(int(whole[i]) - int(banded[i])));
    return worst;
}

TEST(Conformance, BandsDrawTheSamePictureAsTheWholeFrame) {
    vexlo::swf::Movie demo = vexlo::swf::loadFile(VEXLO_DEMO_SWF);
    ASSERT_TRUE(demo.valid) << VEXLO_DEMO_SWF;
    for (int rows : {64, 37})
        EXPECT_LE(worstBandDifference(demo, 41, 1920, 1080, rows), 1) << "demo in bands of " << rows;

    auto dir = vexlo::corpus::findCorpus();
    if (!dir)
        GTEST_SKIP() << "corpus not found; only the demo compared";
    std::vector<vexlo::corpus::Entry> entries;
    std::string error;
    ASSERT_TRUE(vexlo::corpus::readIndex(*dir, entries, error)) << error;
    for (const auto& e : entries) {
        if (!coveredHere(e) || scripted(e) || e.references.empty())
            continue;
        vexlo::swf::Movie movie = vexlo::swf::loadFile(e.swf);
        if (!movie.valid)
            continue;
        // Bands of an odd height, so that they cut through shapes, gradients and clips.
        EXPECT_LE(worstBandDifference(movie, e.references[0].afterFrames, 550, 400, 23), 1) << e.id;
    }
}

} // namespace
