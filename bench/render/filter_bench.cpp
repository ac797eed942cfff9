// Filters and blend modes over a full-HD layer, one thread: a blur at quality 3 with a box
// 33 pixels wide (radius 16), a glow, and a multiply blend of one layer onto another.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "swf/render/filters/blend.h"
#include "swf/render/filters/filter.h"

namespace {

namespace filters = vexlo::swf::render::filters;

constexpr int kWidth = 1920, kHeight = 1080;

// Opaque squares on a transparent ground, so that the edges have something to blur.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((x / 64 + y / 64) % 2 == 0) {
                uint8_t* p = &px[(size_t(y) * kWidth + x) * 4];
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 128;
                p[3] = 255;
            }
    return px;
}

void BM_BlurFullHdQuality3Radius16(benchmark::State& state) {
    const std::vector<uint8_t> source = picture();
    std::vector<uint8_t> px = source;
    filters::BlurScratch scratch;
    // The processor picks the widest path; the others show what older processors get.
    scratch.path = filters::BlurPath(state.range(0));
    static const char* const kPaths[] = {"auto", "scalar", "sse2", "avx2", "avx512"};
    for (auto _ : state) {
        state.PauseTiming();
        px = source;
        state.ResumeTiming();
        filters::boxBlur(px.data(), kWidth, kHeight, kWidth * 4, 4, 33, 33, 3, scratch);
        benchmark::DoNotOptimize(px.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetLabel(kPaths[state.range(0)]);
}
BENCHMARK(BM_BlurFullHdQuality3Radius16)
    ->Arg(int(filters::BlurPath::Auto))
    ->Arg(int(filters::BlurPath::Sse2))
    ->Arg(int(filters::BlurPath::Avx2))
    ->Unit(benchmark::kMillisecond);

void BM_GlowFullHdQuality3(benchmark::State& state) {
    const std::vector<uint8_t> source = picture();
    std::vector<uint8_t> px = source;
    filters::Filter f;
    f.kind = filters::Filter::Kind::Glow;
    f.color = {255, 0, 0, 255};
    f.blurX = f.blurY = 33;
    f.passes = 3;
    filters::FilterScratch scratch;
    for (auto _ : state) {
        state.PauseTiming();
        px = source;
        state.ResumeTiming();
        filters::applyFilter(f, px.data(), kWidth, kHeight, kWidth * 4, 1, 1, scratch);
        benchmark::DoNotOptimize(px.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_GlowFullHdQuality3)->Unit(benchmark::kMillisecond);

void BM_MultiplyBlendFullHd(benchmark::State& state) {
    const std::vector<uint8_t> source = picture();
    std::vector<uint8_t> dst(source.size(), 200);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            filters::blendRow(&dst[size_t(y) * kWidth * 4], &source[size_t(y) * kWidth * 4], nullptr, kWidth,
                              filters::BlendMode::Multiply);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MultiplyBlendFullHd)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
