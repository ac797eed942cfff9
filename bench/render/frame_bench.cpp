// Frame rendering speed: whole frames of the demo movie and of corpus movies drawn with
// the renderer at 1280 x 720, 1920 x 1080 and 3840 x 2160, anti-aliased, on one thread.
//
//   Frame/<movie>/<size>   the same frame again and again (outlines cached: the steady cost)
//   Whole/demo/<size>      the same, drawn without bands however large the surface
//   Play/<movie>/<size>    one frame step and its rendering per iteration (animation cost)
//   AllVector/<size>       one frame of each vector-only corpus movie in turn
//   AllVectorOnce/<size>   each of those frames exactly once (a fixed amount of work, for
//                          instruction counts under valgrind --tool=callgrind)
//   Seek/<movie>           goTo from the first frame to the last, and one 640 x 360 frame
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "swf/load.h"
#include "swf/render/renderer.h"
#include "tests/corpus/corpus.h"

namespace {

struct Size {
    int width, height;
    const char* name;
};
constexpr Size kSizes[] = {{1280, 720, "1280x720"}, {1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};

struct Subject {
    std::string name;
    std::shared_ptr<vexlo::swf::Movie> movie;
    int frame = 0; // frames played before the measured one
};

std::vector<Subject>& subjects() {
    static std::vector<Subject> s;
    return s;
}

void frameBench(benchmark::State& state, const Subject& subject, Size size, bool play, int bandRows) {
    vexlo::swf::render::FrameRenderer renderer(subject.movie.get());
    renderer.setBandRows(bandRows);
    for (int i = 0; i < subject.frame; ++i)
        renderer.step();
    std::vector<uint8_t> pixels(size_t(size.width) * size_t(size.height) * 4);
    // Once before measuring, so that Frame/ times the redraw with the outlines cached.
    renderer.render(pixels.data(), size.width, size.height, size.width * 4, 0, "", true);
    for (auto _ : state) {
        if (play)
            renderer.step();
        renderer.render(pixels.data(), size.width, size.height, size.width * 4, 0, "", true);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

// Seeking from the first frame to the last: the display list is rebuilt by playing the
// timelines without drawing, then the frame is drawn once.
void seekBench(benchmark::State& state, const Subject& subject) {
    vexlo::swf::render::FrameRenderer renderer(subject.movie.get());
    const int32_t last = renderer.frameCount() - 1;
    std::vector<uint8_t> pixels(size_t(640) * 360 * 4);
    for (auto _ : state) {
        renderer.goTo(0);
        renderer.goTo(last);
        renderer.render(pixels.data(), 640, 360, 640 * 4, 0, "", true);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["frames"] = double(last + 1);
}

void allBench(benchmark::State& state, std::vector<Subject> all, Size size) {
    std::vector<std::unique_ptr<vexlo::swf::render::FrameRenderer>> renderers;
    for (const Subject& s : all) {
        renderers.push_back(std::make_unique<vexlo::swf::render::FrameRenderer>(s.movie.get()));
        for (int i = 0; i < s.frame; ++i)
            renderers.back()->step();
    }
    std::vector<uint8_t> pixels(size_t(size.width) * size_t(size.height) * 4);
    size_t next = 0;
    for (auto _ : state) {
        renderers[next]->render(pixels.data(), size.width, size.height, size.width * 4, 0, "", true);
        benchmark::DoNotOptimize(pixels.data());
        next = (next + 1) % renderers.size();
    }
}

std::shared_ptr<vexlo::swf::Movie> loadMovie(const std::string& path) {
    auto movie = std::make_shared<vexlo::swf::Movie>(vexlo::swf::loadFile(path));
    return movie->valid ? movie : nullptr;
}

// Movies measured one by one: ours, then a few typical corpus pictures.
const char* const kPicked[] = {
    "ruffle/visual__simple_shapes__layers",
    "ruffle/visual__simple_shapes__overlaps",
    "ruffle/visual__simple_shapes__masks",
    "ruffle/visual__simple_shapes__gradients__radial",
    "ruffle/visual__simple_shapes__strokes__scale",
    "ruffle/from_shumway__acid__acid-gradient",
    "ruffle/from_shumway__acid__acid-clip",
    "swfdec/mask-and-clip-3-8.swf",
    "swfdec/background-6.swf", // 366 frames
};

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path demo = VEXLO_DEMO_SWF;
    if (auto movie = loadMovie(demo.string()))
        subjects().push_back({"demo", movie, 40});
    else
        std::fprintf(stderr, "frame_bench: demo movie not found at %s\n", demo.string().c_str());

    std::vector<Subject> allVector;
    if (auto dir = vexlo::corpus::findCorpus()) {
        std::vector<vexlo::corpus::Entry> entries;
        std::string error;
        if (vexlo::corpus::readIndex(*dir, entries, error)) {
            for (const auto& e : entries) {
                if (e.features != std::vector<std::string>{"vector"} || e.references.empty())
                    continue;
                auto movie = loadMovie(e.swf);
                if (!movie)
                    continue;
                Subject s{e.id, movie, e.references[0].afterFrames - 1};
                allVector.push_back(s);
                for (const char* picked : kPicked)
                    if (e.id == picked)
                        subjects().push_back(s);
            }
        } else {
            std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        }
    } else {
        std::fprintf(stderr, "frame_bench: corpus not found; measuring the demo movie only\n");
    }

    for (const Subject& s : subjects()) {
        std::string name = s.name;
        if (auto slash = name.find('/'); slash != std::string::npos)
            name = name.substr(slash + 1);
        benchmark::RegisterBenchmark(("Seek/" + name).c_str(), seekBench, s)->Unit(benchmark::kMicrosecond);
    }
    for (const Size& size : kSizes) {
        for (const Subject& s : subjects()) {
            std::string name = s.name;
            if (auto slash = name.find('/'); slash != std::string::npos)
                name = name.substr(slash + 1);
            benchmark::RegisterBenchmark(("Frame/" + name + "/" + size.name).c_str(), frameBench, s, size,
                                         false, -1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Play/" + name + "/" + size.name).c_str(), frameBench, s, size,
                                         true, -1)
                ->Unit(benchmark::kMillisecond);
            if (s.name == "demo")
                benchmark::RegisterBenchmark(("Whole/" + name + "/" + size.name).c_str(), frameBench, s, size,
                                             false, 0)
                    ->Unit(benchmark::kMillisecond);
        }
        if (!allVector.empty()) {
            benchmark::RegisterBenchmark((std::string("AllVector/") + size.name).c_str(), allBench, allVector,
                                         size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("AllVectorOnce/") + size.name).c_str(), allBench,
                                         allVector, size)
                ->Iterations(static_cast<benchmark::IterationCount>(allVector.size()))
                ->Repetitions(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
