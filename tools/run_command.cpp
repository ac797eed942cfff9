// vexlo-swf run: plays a movie headless with its scripts and prints what it
// traces. Standard output carries the trace text only; diagnostics go to
// standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "swf/audio/movie_sound.h"
#include "swf/audio/output.h"
#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "swf/render/renderer.h"
#include "swf/script_sound.h"
#include "tools/commands.h"
#include "tools/input_events.h"
#include "tools/png.h"

namespace vexlo::tools {

namespace {

constexpr long long kMaxSteps = 10'000'000;

int usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "vexlo-swf run: %s\n", problem);
    std::fprintf(
        stderr,
        "usage: vexlo-swf run MOVIE.swf --steps N [--mode frames|ticks] [--tick-ms MS]\n"
        "                     [--player-version V] [--timeout SECONDS] [--wav OUT.wav]\n"
        "                     [--png STEP:OUT.png]... [--input EVENTS.json]\n"
        "  --steps N           steps to run (a frame each, or a clock tick each with --mode ticks)\n"
        "  --tick-ms MS        the step interval (default: one frame at the movie's rate)\n"
        "  --player-version V  the player version the movie sees (default: its SWF version)\n"
        "  --timeout SECONDS   one script's time-out (default 15), counted as 10 million actions a second\n"
        "  --wav OUT.wav       write the sound mixed for each step (44.1 kHz, 16-bit stereo)\n"
        "  --png STEP:OUT.png  draw the stage after step STEP (1 = the first) at its own size\n"
        "  --input EVENTS.json pointer and key events delivered after each step (the corpus's input.json)\n");
    return 2;
}

bool parseNumber(const char* s, double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s, &end);
    return end && *end == '\0' && end != s && errno == 0 && out >= lo && out <= hi;
}

} // namespace

int runRun(int argc, char** argv) {
    std::string file;
    std::string wavPath;
    InputFeed input;
    double steps = -1;
    std::map<long long, std::vector<std::string>> pictures; // step -> files
    swf::avm1::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vexlo-swf run: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--steps") {
            const char* v = value("--steps");
            if (!v || !parseNumber(v, 0, double(kMaxSteps), steps))
                return usage("--steps takes a whole number from 0 to 10000000");
        } else if (a == "--mode") {
            const char* v = value("--mode");
            if (!v)
                return usage(nullptr);
            if (std::strcmp(v, "frames") == 0)
                options.ticks = false;
            else if (std::strcmp(v, "ticks") == 0)
                options.ticks = true;
            else
                return usage("--mode is frames or ticks");
        } else if (a == "--tick-ms") {
            const char* v = value("--tick-ms");
            if (!v || !parseNumber(v, 0.001, 3600000, options.tickMs))
                return usage("--tick-ms takes a positive number of milliseconds");
        } else if (a == "--player-version") {
            double pv;
            const char* v = value("--player-version");
            if (!v || !parseNumber(v, 1, 99, pv))
                return usage("--player-version takes a number from 1 to 99");
            options.playerVersion = int(pv);
        } else if (a == "--timeout") {
            const char* v = value("--timeout");
            if (!v || !parseNumber(v, 0.001, 3600, options.timeoutSeconds))
                return usage("--timeout takes seconds, up to 3600");
        } else if (a == "--wav") {
            const char* v = value("--wav");
            if (!v)
                return usage(nullptr);
            wavPath = v;
        } else if (a == "--png") {
            const char* v = value("--png");
            if (!v)
                return usage(nullptr);
            const std::string spec = v;
            const size_t colon = spec.find(':');
            double step = 0;
            if (colon == std::string::npos || colon + 1 >= spec.size() ||
                !parseNumber(spec.substr(0, colon).c_str(), 1, double(kMaxSteps), step) ||
                step != double((long long)step))
                return usage("--png takes STEP:OUT.png, STEP a whole number from 1");
            pictures[(long long)step].push_back(spec.substr(colon + 1));
        } else if (a == "--input") {
            const char* v = value("--input");
            std::vector<InputStep> events;
            std::string error;
            if (!v)
                return usage(nullptr);
            if (!loadInputEvents(v, events, error))
                return usage(error.c_str());
            input = InputFeed(std::move(events));
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (file.empty()) {
            file = a;
        } else {
            return usage("only one movie at a time");
        }
    }
    if (file.empty())
        return usage("no movie given");
    if (steps < 0)
        return usage("--steps is required");
    swf::Movie movie = swf::loadFile(file);
    if (!movie.valid) {
        std::fprintf(stderr, "vexlo-swf run: %s: %s\n", file.c_str(), movie.errorText().c_str());
        return 1;
    }
    for (const auto& e : movie.errors)
        std::fprintf(stderr, "vexlo-swf run: warning: %s\n", e.message.c_str());
    if (movie.fileAttributes && movie.fileAttributes->actionScript3)
        std::fprintf(stderr, "vexlo-swf run: ActionScript 3 movie: its scripts are not run\n");
    options.moviePath = file;
    swf::avm1::ScriptPlayer player(std::move(movie), options);
    input.attach(player);
    player.onOutput = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    };
    player.onDiagnostic = [](std::string_view text) {
        std::fprintf(stderr, "vexlo-swf run: %.*s\n", int(text.size()), text.data());
    };
    // Sound: each step mixes exactly its own time, so the file lines up with the steps.
    swf::audio::Mixer mixer;
    swf::audio::WavWriter wav;
    swf::audio::WavOutput wavOutput(wav);
    swf::audio::StepMixer stepMixer(mixer, &wavOutput);
    std::unique_ptr<swf::audio::MovieSound> sound;
    std::unique_ptr<swf::ScriptSound> scriptSound;
    if (!wavPath.empty()) {
        std::string error;
        if (!wav.open(wavPath, error)) {
            std::fprintf(stderr, "vexlo-swf run: %s\n", error.c_str());
            return 1;
        }
        sound = std::make_unique<swf::audio::MovieSound>(mixer, player.movie(), [](const std::string& line) {
            std::fprintf(stderr, "vexlo-swf run: %s\n", line.c_str());
        });
        // Frames' sound tags, Sound objects, removed clips and button sounds.
        scriptSound = std::make_unique<swf::ScriptSound>(player, *sound);
    }
    const swf::Movie& m = player.movie();
    double stepSeconds =
        options.tickMs > 0 ? options.tickMs / 1000 : 1 / (m.header.frameRate > 0 ? m.header.frameRate : 12);
    // Pictures: the stage after the steps asked for, drawn from the player's scene.
    int width = 0, height = 0;
    if (!pictures.empty() && !stagePictureSize(m, "run", file, width, height))
        return 1;
    swf::render::FrameRenderer renderer;
    swf::runtime::Scene scene;
    std::vector<uint8_t> pixels;
    int status = 0;
    long long done = 0;
    for (long long i = 0; i < (long long)steps; ++i) {
        bool more = player.step();
        done = i + 1;
        input.afterStep(done, player);
        if (sound)
            stepMixer.step(stepSeconds);
        if (auto it = pictures.find(done); it != pictures.end()) {
            player.snapshot(scene);
            pixels.assign(size_t(width) * size_t(height) * 4, 0);
            renderer.render(scene, pixels.data(), width, height, width * 4, 0, "", true);
            for (const std::string& notice : renderer.takeNotices())
                std::fprintf(stderr, "vexlo-swf run: step %lld: %s\n", done, notice.c_str());
            for (const std::string& out : it->second) {
                std::string error;
                if (!writePng(out, pixels.data(), width, height, width * 4, error)) {
                    std::fprintf(stderr, "vexlo-swf run: %s\n", error.c_str());
                    status = 1;
                }
            }
        }
        if (!more)
            break;
    }
    for (const auto& [step, files] : pictures)
        if (step > done)
            std::fprintf(stderr, "vexlo-swf run: the run ended after step %lld; no picture of step %lld\n",
                         done, step);
    std::fflush(stdout);
    if (sound && !wav.close()) {
        std::fprintf(stderr, "vexlo-swf run: %s: the sound could not be written in full\n", wavPath.c_str());
        return 1;
    }
    return status;
}

} // namespace vexlo::tools
