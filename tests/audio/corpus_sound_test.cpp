// The corpus's sound tests run through vexlo-swf run --wav: every test that
// relies on sound plays without fault, and each audio assertion (the loudest
// sample of chosen steps) is checked. Those listed in audio_pass.txt must
// pass; the others are reported, so progress shows before they do. The
// Sound object's tests are also run with their sound playing and their
// trace compared (sound_trace_pass.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "swf/audio/mixer.h"
#include "swf/audio/movie_sound.h"
#include "swf/audio/output.h"
#include "swf/audio/wav.h"
#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "swf/script_sound.h"
#include "tests/corpus/corpus.h"
#include "tools/commands.h"

namespace vexlo::swf::audio {
namespace {

std::set<std::string> passList(const char* path = VEXLO_AUDIO_PASS_LIST) {
    std::set<std::string> ids;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty() && line[0] != '#') {
            ids.insert(line);
        }
    }
    return ids;
}

// The loudest sample of each step, with the step boundaries the step mixer uses.
std::vector<double> stepPeaks(const WavData& wav, double stepSeconds, int steps) {
    std::vector<double> peaks;
    double carry = 0;
    size_t at = 0;
    for (int s = 0; s < steps; ++s) {
        double want = stepSeconds * kOutputRate + carry;
        auto frames = static_cast<size_t>(std::floor(want));
        carry = want - static_cast<double>(frames);
        int peak = 0;
        for (size_t i = at * 2; i < std::min((at + frames) * 2, wav.samples.size()); ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(wav.samples[i])));
        }
        peaks.push_back(peak / 32767.0);
        at += frames;
    }
    return peaks;
}

TEST(CorpusSound, AudioAssertionsOfTheSoundTests) {
    auto dir = corpus::findCorpus();
    if (!dir) {
        GTEST_SKIP() << "corpus not present";
    }
    std::vector<corpus::Entry> entries;
    std::string error;
    ASSERT_TRUE(corpus::readIndex(*dir, entries, error)) << error;
    auto listed = passList();
    std::string wavPath = (std::filesystem::temp_directory_path() / "vexlo_corpus_sound.wav").string();
    int ran = 0, passed = 0;
    for (const auto& e : entries) {
        if (!e.withAudio && e.audioAssertions.empty()) {
            continue;
        }
        double stepSeconds = e.tickRate ? *e.tickRate / 1000 : 1 / (e.frameRate > 0 ? e.frameRate : 12);
        std::vector<std::string> args = {"run",     e.swf,
                                         "--steps", std::to_string(e.runs),
                                         "--mode",  e.runsAre == "ticks" ? "ticks" : "frames",
                                         "--wav",   wavPath};
        if (e.tickRate) {
            args.push_back("--tick-ms");
            args.push_back(std::to_string(*e.tickRate));
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        ++ran;
        ASSERT_EQ(tools::runRun(static_cast<int>(argv.size()), argv.data()), 0) << e.id;
        WavData wav;
        ASSERT_TRUE(readWav(wavPath, wav, error)) << e.id << ": " << error;
        auto peaks = stepPeaks(wav, stepSeconds, e.runs);
        std::string failures;
        for (const auto& a : e.audioAssertions) {
            for (int step : a.steps) {
                if (step < 1 || step > static_cast<int>(peaks.size())) {
                    continue;
                }
                double p = peaks[static_cast<size_t>(step - 1)];
                if ((a.maxAmplitude && p > *a.maxAmplitude + 1e-9) ||
                    (a.minMaxAmplitude && p < *a.minMaxAmplitude)) {
                    failures += " " + a.name + "@" + std::to_string(step) + "=" + std::to_string(p);
                }
            }
        }
        bool ok = failures.empty();
        passed += ok && !e.audioAssertions.empty();
        if (listed.contains(e.id)) {
            EXPECT_TRUE(ok) << e.id << ":" << failures;
        } else if (!e.audioAssertions.empty()) {
            std::printf("%s %s%s\n", ok ? "passes (add it to audio_pass.txt):" : "fails:", e.id.c_str(),
                        failures.c_str());
        }
    }
    std::filesystem::remove(wavPath);
    std::printf("corpus sound: %d movies played, %d of those with audio assertions pass\n", ran, passed);
}

std::string readTrace(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), {}), out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') && s[i] != '\0') {
            out += s[i];
        }
    }
    return out;
}

TEST(CorpusSound, SoundObjectTracesWithTheirSoundPlaying) {
    auto dir = corpus::findCorpus();
    if (!dir) {
        GTEST_SKIP() << "corpus not present";
    }
    std::vector<corpus::Entry> entries;
    std::string error;
    ASSERT_TRUE(corpus::readIndex(*dir, entries, error)) << error;
    auto listed = passList(VEXLO_SOUND_TRACE_PASS_LIST);
    int ran = 0, passed = 0;
    for (const auto& e : entries) {
        bool soundTest = e.withAudio || e.id.find("__sound") != std::string::npos ||
                         e.id.find("Sound-v") != std::string::npos;
        if (!soundTest || e.trace.empty() || e.needsInput || e.approximations) {
            continue;
        }
        avm1::RunOptions options;
        options.moviePath = e.swf;
        options.ticks = e.runsAre == "ticks";
        options.tickMs = e.tickRate.value_or(0);
        options.playerVersion = e.playerVersion;
        options.timeoutSeconds = 2;
        avm1::ScriptPlayer player(loadFile(e.swf), options);
        Mixer mixer;
        MovieSound sound(mixer, player.movie(), [](const std::string&) {});
        ScriptSound control(player, sound);
        NullOutput out;
        StepMixer steps(mixer, &out);
        double stepSeconds = e.tickRate ? *e.tickRate / 1000 : 1 / (e.frameRate > 0 ? e.frameRate : 12);
        for (int i = 0; i < e.runs; ++i) {
            bool more = player.step();
            steps.step(stepSeconds);
            if (!more) {
                break;
            }
        }
        ++ran;
        bool ok = player.output() == readTrace(e.trace);
        passed += ok;
        if (listed.contains(e.id)) {
            EXPECT_TRUE(ok) << e.id << " printed:\n" << player.output();
        } else if (ok) {
            std::printf("passes (add it to sound_trace_pass.txt): %s\n", e.id.c_str());
        }
    }
    std::printf("corpus sound traces: %d of %d pass with sound playing\n", passed, ran);
}

} // namespace
} // namespace vexlo::swf::audio
