// Hostile movies made by the test writer, one frame each at 1920 x 1080 (the goal is
// 100 ms or less a frame), and the zlib bomb's load. Peak memory is measured on the
// render tool with the same movies (vexlo-make-hostile DIR writes them):
//   /usr/bin/time -v vexlo-swf render DIR/NAME.swf -o out.png --frames 0-20/10 --size 1920x1080
#include <benchmark/benchmark.h>

#include <vector>

#include "swf/load.h"
#include "swf/render/renderer.h"
#include "tests/swfwriter/hostile.h"

namespace {

using vexlo::swfwriter::Bytes;
namespace hostile = vexlo::swfwriter::hostile;

void renderFrames(benchmark::State& state, const Bytes& file) {
    const vexlo::swf::Movie movie = vexlo::swf::load(file);
    vexlo::swf::render::FrameRenderer renderer(&movie);
    std::vector<uint8_t> pixels(size_t{1920} * 1080 * 4);
    for (auto _ : state) {
        renderer.step();
        renderer.render(pixels.data(), 1920, 1080, 1920 * 4, 0, "", true);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_SelfPlacingSprite(benchmark::State& state) {
    renderFrames(state, hostile::selfPlacingSprite());
}
void BM_MillionEdgeStroke(benchmark::State& state) {
    renderFrames(state, hostile::manyEdgeStroke());
}
void BM_UnevenStroke(benchmark::State& state) {
    renderFrames(state, hostile::unevenStroke());
}
void BM_HugeStage(benchmark::State& state) {
    renderFrames(state, hostile::hugeStage());
}
void BM_ZlibBombLoad(benchmark::State& state) {
    const Bytes file = hostile::zlibBomb();
    for (auto _ : state)
        benchmark::DoNotOptimize(vexlo::swf::load(file));
}

BENCHMARK(BM_SelfPlacingSprite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillionEdgeStroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnevenStroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeStage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibBombLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
