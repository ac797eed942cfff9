// vexlo-swf render: draws frames of a movie to PNG files with our own engine.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "swf/render/renderer.h"
#include "tools/commands.h"
#include "tools/input_events.h"
#include "tools/png.h"

namespace vexlo::tools {

namespace {

// Playing is cheap (no pixels), but a typo like 1e12 must not keep the tool busy for hours.
constexpr long long kMaxFrame = 1'000'000;
constexpr long kMaxSide = 16384;
// Without --size the stage is drawn at its own size up to this side (the largest
// bitmap the reference player makes); larger stages are scaled down.
constexpr int kMaxDefaultSide = 8192;

int usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "vexlo-swf render: %s\n", problem);
    std::fprintf(
        stderr,
        "usage: vexlo-swf render FILE -o OUT.png [--frame N | --frames A-B[/K]] [--size WxH]\n"
        "                        [--scale showall|noborder|exactfit|noscale] [--align LTRB]\n"
        "                        [--quality low|high]\n"
        "  --frame N      the frame shown after playing N frames from the start (0 = first)\n"
        "  --frames A-B/K frames A to B in steps of K (default 1); OUT may hold %%d for the number\n");
    std::fprintf(stderr,
                 "  --input FILE   pointer and key events (the corpus's input.json) for scripted movies,\n"
                 "                 each frame's delivered after it is played\n");
    return 2;
}

bool parseInt(const std::string& s, long long lo, long long hi, long long& out) {
    if (s.empty() || s.size() > 18)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    out = std::strtoll(s.c_str(), nullptr, 10);
    return out >= lo && out <= hi;
}

// "A-B" or "A-B/K".
bool parseRange(const std::string& s, long long& a, long long& b, long long& k) {
    size_t dash = s.find('-');
    if (dash == std::string::npos)
        return false;
    size_t slash = s.find('/', dash);
    std::string first = s.substr(0, dash);
    std::string last = s.substr(dash + 1, slash == std::string::npos ? std::string::npos : slash - dash - 1);
    k = 1;
    if (slash != std::string::npos && !parseInt(s.substr(slash + 1), 1, kMaxFrame, k))
        return false;
    return parseInt(first, 0, kMaxFrame, a) && parseInt(last, 0, kMaxFrame, b) && a <= b;
}

// The output name for one frame: every "%d" becomes the frame number; without one, a
// sequence gets "-N" before the extension so frames do not overwrite each other.
std::string outputName(const std::string& pattern, long long frame, bool sequence) {
    std::string out;
    bool substituted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            out += std::to_string(frame);
            substituted = true;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    if (sequence && !substituted) {
        size_t slash = out.find_last_of("/\\");
        size_t dot = out.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            dot = out.size();
        out.insert(dot, "-" + std::to_string(frame));
    }
    return out;
}

} // namespace

bool stagePictureSize(const swf::Movie& movie, const std::string& tool, const std::string& file, int& width,
                      int& height) {
    double w = std::round(double(movie.header.stage.width()) / swf::kTwipsPerPixel);
    double h = std::round(double(movie.header.stage.height()) / swf::kTwipsPerPixel);
    if (!(w >= 1 && h >= 1 && std::isfinite(w) && std::isfinite(h))) {
        std::fprintf(stderr, "vexlo-swf %s: %s: stage size %.0fx%.0f cannot be drawn; give --size WxH\n",
                     tool.c_str(), file.c_str(), w, h);
        return false;
    }
    if (w > kMaxDefaultSide || h > kMaxDefaultSide) {
        // A stage this large is scaled down, keeping its shape, rather than drawn at full size.
        const double k = kMaxDefaultSide / std::max(w, h);
        const double cw = std::max(1.0, std::round(w * k)), ch = std::max(1.0, std::round(h * k));
        std::fprintf(stderr,
                     "vexlo-swf %s: %s: stage size %.0fx%.0f is larger than %dx%d; drawing at "
                     "%.0fx%.0f (give --size WxH for another size)\n",
                     tool.c_str(), file.c_str(), w, h, kMaxDefaultSide, kMaxDefaultSide, cw, ch);
        w = cw;
        h = ch;
    }
    width = int(w);
    height = int(h);
    return true;
}

int runRender(int argc, char** argv) {
    std::string file, out, align;
    long long first = 0, last = 0, every = 1;
    bool haveFrame = false, haveFrames = false, sequence = false;
    long long width = 0, height = 0;
    int scaleMode = 0;
    bool high = true;
    InputFeed input;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc)
                return nullptr;
            (void)what;
            return argv[++i];
        };
        if (arg == "-o" || arg == "--output") {
            const char* v = value("-o");
            if (!v)
                return usage("-o needs a file name");
            out = v;
        } else if (arg == "--frame") {
            const char* v = value("--frame");
            if (!v || !parseInt(v, 0, kMaxFrame, first))
                return usage("--frame needs a frame number (0 or more)");
            last = first;
            haveFrame = true;
        } else if (arg == "--frames") {
            const char* v = value("--frames");
            if (!v || !parseRange(v, first, last, every))
                return usage("--frames needs A-B or A-B/K with A <= B and K >= 1");
            haveFrames = true;
            sequence = true;
        } else if (arg == "--size") {
            const char* v = value("--size");
            std::string s = v ? v : "";
            size_t x = s.find_first_of("xX");
            if (x == std::string::npos || !parseInt(s.substr(0, x), 1, kMaxSide, width) ||
                !parseInt(s.substr(x + 1), 1, kMaxSide, height))
                return usage("--size needs WxH, each 1 to 16384");
        } else if (arg == "--scale") {
            const char* v = value("--scale");
            std::string s = v ? v : "";
            if (s == "showall")
                scaleMode = 0;
            else if (s == "noborder")
                scaleMode = 1;
            else if (s == "exactfit")
                scaleMode = 2;
            else if (s == "noscale")
                scaleMode = 3;
            else
                return usage("--scale needs showall, noborder, exactfit or noscale");
        } else if (arg == "--align") {
            const char* v = value("--align");
            if (!v)
                return usage("--align needs letters from L, T, R, B (or \"\" to centre)");
            align = v;
            for (char c : align) {
                if (!std::strchr("LTRBltrb", c) || c == '\0')
                    return usage("--align takes only the letters L, T, R and B");
            }
        } else if (arg == "--input") {
            const char* v = value("--input");
            std::vector<InputStep> events;
            std::string error;
            if (!v || !loadInputEvents(v, events, error))
                return usage(v ? error.c_str() : "--input needs a file");
            input = InputFeed(std::move(events));
        } else if (arg == "--quality") {
            const char* v = value("--quality");
            std::string s = v ? v : "";
            if (s == "high")
                high = true;
            else if (s == "low")
                high = false;
            else
                return usage("--quality needs low or high");
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (file.empty()) {
            file = arg;
        } else {
            return usage(("unexpected argument " + arg).c_str());
        }
    }
    if (file.empty())
        return usage("no movie file given");
    if (out.empty())
        return usage("no output file given (-o OUT.png)");
    if (haveFrame && haveFrames)
        return usage("--frame and --frames exclude each other");

    swf::Movie movie = swf::loadFile(file);
    if (!movie.valid) {
        std::fprintf(stderr, "vexlo-swf render: %s: %s\n", file.c_str(),
                     movie.errors.empty() ? "not a readable SWF movie" : movie.errorText().c_str());
        return 1;
    }
    if (!movie.errors.empty()) {
        std::fprintf(stderr, "vexlo-swf render: warning: %s: %s (rendering what could be read)\n",
                     file.c_str(), movie.errorText().c_str());
    }
    if (width == 0) {
        int w = 0, h = 0;
        if (!stagePictureSize(movie, "render", file, w, h))
            return 1;
        width = w;
        height = h;
    }

    // Scripted movies play in the script player (a frame a step, as `run` does by
    // default) and the renderer draws its scene; the rest plays in the renderer itself.
    std::unique_ptr<swf::avm1::ScriptPlayer> player;
    if (movie.needsScriptPlayer()) {
        swf::avm1::RunOptions options;
        options.moviePath = file;
        player = std::make_unique<swf::avm1::ScriptPlayer>(std::move(movie), options);
        player->onOutput = [](std::string_view) {};
        player->onDiagnostic = [&file](std::string_view text) {
            std::fprintf(stderr, "vexlo-swf render: %s: %.*s\n", file.c_str(), int(text.size()), text.data());
        };
        input.attach(*player);
        player->step(); // the first frame
        input.afterStep(1, *player);
    }
    swf::render::FrameRenderer renderer(player ? nullptr : &movie);
    swf::runtime::Scene scene;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    long long played = 0;
    for (long long f = first; f <= last; f += every) {
        for (; played < f; ++played) {
            if (player) {
                player->step(); // after a quit the last frame stays
                input.afterStep(played + 2, *player);
            } else {
                renderer.step();
            }
        }
        if (player) {
            player->snapshot(scene);
            renderer.render(scene, pixels.data(), int(width), int(height), int(width * 4), scaleMode, align,
                            high);
        } else {
            renderer.render(pixels.data(), int(width), int(height), int(width * 4), scaleMode, align, high);
        }
        for (const std::string& notice : renderer.takeNotices())
            std::fprintf(stderr, "vexlo-swf render: %s: frame %lld: %s\n", file.c_str(), f, notice.c_str());
        std::string name = outputName(out, f, sequence);
        std::string error;
        if (!writePng(name, pixels.data(), int(width), int(height), int(width * 4), error)) {
            std::fprintf(stderr, "vexlo-swf render: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace vexlo::tools
