// A full-HD frame of ten large bitmaps, scaled, rotated and smoothed (the goal is 6 ms
// or less, one thread). Each bitmap is 1024 x 768 pixels of its own pattern, stored as a
// DefineBitsLossless2 and drawn as the clipped, smoothed fill of a rectangle placed at 0.5
// to 0.95 times its size, turned by 10 to 127 degrees: together they cover about 4.3
// million pixels, twice the frame's. "cached" is a frame of a playing movie (the bitmaps
// decoded already); "first frame" decodes them too.
//   build/bench/bench/render/bitmap_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "swf/load.h"
#include "swf/movie.h"
#include "swf/render/renderer.h"
#include "tests/swfwriter/swf_writer.h"

namespace {

using vexlo::swfwriter::Bytes;
using vexlo::swfwriter::ByteWriter;

constexpr int kBitmaps = 10, kWidth = 1024, kHeight = 768;

// Premultiplied ARGB rows of a pattern with detail at every scale, packed with zlib.
Bytes losslessBody(uint16_t id, int seed) {
    Bytes argb(size_t{kWidth} * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &argb[(size_t(y) * kWidth + size_t(x)) * 4];
            p[0] = 255;
            p[1] = uint8_t(x * (seed + 1) / 4 + (x ^ y));
            p[2] = uint8_t(128 + 127 * std::sin((x + y * seed) * 0.02));
            p[3] = uint8_t((y * 3 + seed * 40) ^ (x / 8));
        }
    uLongf size = compressBound(uLong(argb.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, argb.data(), uLong(argb.size()), 1);
    packed.resize(size);
    ByteWriter w;
    w.u16(id);
    w.u8(5);
    w.u16(kWidth);
    w.u16(kHeight);
    w.bytes(packed);
    return w.data();
}

// A DefineShape: the bitmap's rectangle (20 twips a pixel) filled with it, clipped and smoothed.
Bytes rectShapeBody(uint16_t id, uint16_t bitmapId) {
    const int32_t w = kWidth * 20, h = kHeight * 20;
    ByteWriter b;
    b.u16(id);
    b.rect({0, w, 0, h});
    b.u8(1);
    b.u8(0x41);
    b.u16(bitmapId);
    vexlo::swf::Matrix m;
    m.scaleX = m.scaleY = 20 * 65536;
    b.matrix(m);
    b.u8(0);
    b.ub(1, 4);
    b.ub(0, 4);
    b.ub(0, 1);
    b.ub(0x05, 5); // move, fill style 1
    b.ub(2, 5);
    b.sb(0, 2);
    b.sb(0, 2);
    b.ub(1, 1);
    const int32_t edges[4][2] = {{w, 0}, {0, h}, {-w, 0}, {0, -h}};
    for (const auto& e : edges) {
        const unsigned n = std::max(ByteWriter::sbits(e[0]), ByteWriter::sbits(e[1]));
        b.ub(3, 2);
        b.ub(n - 2, 4);
        b.ub(1, 1);
        b.sb(e[0], n);
        b.sb(e[1], n);
    }
    b.ub(0, 6);
    b.flush();
    return b.data();
}

Bytes bitmapMovie() {
    vexlo::swfwriter::HeaderOptions h;
    h.stage = {0, 1920 * 20, 0, 1080 * 20};
    vexlo::swfwriter::SwfWriter w(h);
    w.background({40, 40, 40, 255});
    for (int i = 0; i < kBitmaps; ++i) {
        const auto bitmapId = uint16_t(1 + 2 * i), shapeId = uint16_t(2 + 2 * i);
        w.raw(vexlo::swf::tag::DefineBitsLossless2, losslessBody(bitmapId, i));
        w.raw(vexlo::swf::tag::DefineShape, rectShapeBody(shapeId, bitmapId));
        // A 5 x 2 grid of centres; each rectangle turned and scaled about its centre.
        const double scale = 0.5 + 0.05 * i, angle = (10.0 + 13.0 * i) * 3.14159265358979 / 180.0;
        const double cx = (200 + 380 * (i % 5)) * 20.0, cy = (290 + 500 * (i / 5)) * 20.0;
        const double c = scale * std::cos(angle), s = scale * std::sin(angle);
        const double hx = kWidth * 10.0, hy = kHeight * 10.0;
        vexlo::swf::Matrix m;
        m.scaleX = int32_t(std::lround(c * 65536));
        m.scaleY = int32_t(std::lround(c * 65536));
        m.rotateSkew0 = int32_t(std::lround(s * 65536));
        m.rotateSkew1 = int32_t(std::lround(-s * 65536));
        m.translateX = int32_t(std::lround(cx - (c * hx - s * hy)));
        m.translateY = int32_t(std::lround(cy - (s * hx + c * hy)));
        w.place(shapeId, uint16_t(1 + i), m);
    }
    w.showFrame();
    return w.bytes();
}

void BM_TenBitmapsFullHd(benchmark::State& state) {
    const vexlo::swf::Movie movie = vexlo::swf::load(bitmapMovie());
    vexlo::swf::render::FrameRenderer renderer(&movie);
    std::vector<uint8_t> pixels(size_t{1920} * 1080 * 4);
    const bool first = state.range(0) == 1;
    renderer.render(pixels.data(), 1920, 1080, 1920 * 4, 0, "", true);
    if (!renderer.diagnostics().empty()) {
        state.SkipWithError(renderer.diagnostics().front().c_str());
        return;
    }
    for (auto _ : state) {
        if (first)
            renderer.setMovie(&movie);
        renderer.render(pixels.data(), 1920, 1080, 1920 * 4, 0, "", true);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(first ? "first frame" : "cached");
}
BENCHMARK(BM_TenBitmapsFullHd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
