// A frame of a morph animation against the same shapes drawn without morphing (the goal:
// within 10 %). The shape is a flower of 96 curved edges, 800 pixels across on a full-HD
// stage, filled and outlined; the morph turns it into another flower over 60 frames
// (fill colour and line width too) and the movie loops, as a tween does. Each iteration
// steps one frame and draws it, after the loop has played once. "morph" shows one morph
// shape; "morph, 8 phases" places it 8 times at different ratios each frame. "shapes" and
// "shapes, 8 phases" show instead, in each frame, a DefineShape3 of the morph's shape at
// that frame's ratio (60 shapes, one per frame of the loop): the same pictures without
// morphing.
//   build/bench/bench/render/morph_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "swf/load.h"
#include "swf/movie.h"
#include "swf/render/renderer.h"
#include "tests/swfwriter/swf_writer.h"

namespace {

using vexlo::swfwriter::Bytes;
using vexlo::swfwriter::ByteWriter;

constexpr int kPetals = 48, kFrames = 60;

struct Point {
    int32_t x, y;
};

// The flower's outline (absolute twips about the origin): per petal a curve out and a
// curve back, 2 * kPetals curves, as control and end points.
std::vector<Point> flower(double inner, double outer, double control, double turn) {
    std::vector<Point> pts;
    const double pi = 3.14159265358979;
    for (int k = 0; k < 2 * kPetals; ++k) {
        const double a0 = turn + pi * k / kPetals, a1 = turn + pi * (k + 1) / kPetals;
        const double r1 = (k % 2 == 0) ? outer : inner;
        const double am = (a0 + a1) / 2;
        pts.push_back(
            {int32_t(std::lround(control * std::cos(am))), int32_t(std::lround(control * std::sin(am)))});
        pts.push_back({int32_t(std::lround(r1 * std::cos(a1))), int32_t(std::lround(r1 * std::sin(a1)))});
    }
    return pts;
}

// SHAPE records: move to the last point with fill 1 and line 1 (when `styles`), then
// the curves, 16-bit fields.
void edges(ByteWriter& w, const std::vector<Point>& pts, bool styles) {
    w.ub(styles ? 1 : 0, 4);
    w.ub(styles ? 1 : 0, 4);
    Point at = pts.back();
    w.ub(0, 1);
    w.ub(styles ? 0x0D : 0x01, 5); // line, fill 1, move
    w.ub(16, 5);
    w.sb(at.x, 16);
    w.sb(at.y, 16);
    if (styles) {
        w.ub(1, 1);
        w.ub(1, 1);
    }
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
        const Point c = pts[i], e = pts[i + 1];
        w.ub(1, 1);
        w.ub(0, 1);
        w.ub(14, 4);
        w.sb(c.x - at.x, 16);
        w.sb(c.y - at.y, 16);
        w.sb(e.x - c.x, 16);
        w.sb(e.y - c.y, 16);
        at = e;
    }
    w.ub(0, 6);
    w.flush();
}

const vexlo::swf::Rect kBounds{-12000, 12000, -12000, 12000};

const std::vector<Point>& startFlower() {
    static const std::vector<Point> pts = flower(6000, 8000, 9500, 0);
    return pts;
}
const std::vector<Point>& endFlower() {
    static const std::vector<Point> pts = flower(4000, 9000, 11000, 0.4);
    return pts;
}

constexpr vexlo::swf::Rgba kFill[2] = {{220, 40, 40, 255}, {40, 60, 220, 255}};
constexpr vexlo::swf::Rgba kLine[2] = {{0, 0, 0, 255}, {30, 30, 30, 255}};
constexpr uint16_t kWidth[2] = {20, 80};

Bytes morphBody(uint16_t id) {
    ByteWriter w;
    w.u16(id);
    w.rect(kBounds);
    w.rect(kBounds);
    ByteWriter rest;
    rest.u8(1);
    rest.u8(0x00);
    rest.rgba(kFill[0]);
    rest.rgba(kFill[1]);
    rest.u8(1);
    rest.u16(kWidth[0]);
    rest.u16(kWidth[1]);
    rest.rgba(kLine[0]);
    rest.rgba(kLine[1]);
    edges(rest, startFlower(), true);
    w.u32(uint32_t(rest.size()));
    w.bytes(rest.data());
    ByteWriter end;
    edges(end, endFlower(), false);
    w.bytes(end.data());
    return w.data();
}

// The morph's shape at `ratio`, as a DefineShape3 of its own.
Bytes shapeBody(uint16_t id, uint16_t ratio) {
    const double t = ratio / 65535.0;
    auto mix = [t](int32_t a, int32_t b) { return int32_t(std::lround(a + (b - a) * t)); };
    auto mixColour = [&](const vexlo::swf::Rgba* c) {
        return vexlo::swf::Rgba{uint8_t(mix(c[0].r, c[1].r)), uint8_t(mix(c[0].g, c[1].g)),
                                uint8_t(mix(c[0].b, c[1].b)), uint8_t(mix(c[0].a, c[1].a))};
    };
    std::vector<Point> pts(startFlower().size());
    for (size_t i = 0; i < pts.size(); ++i)
        pts[i] = {mix(startFlower()[i].x, endFlower()[i].x), mix(startFlower()[i].y, endFlower()[i].y)};
    ByteWriter w;
    w.u16(id);
    w.rect(kBounds);
    w.u8(1);
    w.u8(0x00);
    w.rgba(mixColour(kFill));
    w.u8(1);
    w.u16(uint16_t(mix(kWidth[0], kWidth[1])));
    w.rgba(mixColour(kLine));
    edges(w, pts, true);
    return w.data();
}

uint16_t ratioAt(int frame, int copy) {
    return uint16_t(((frame + copy * 7) % kFrames) * 65535 / (kFrames - 1));
}

// `copies` instances, copy i at the ratio of frame (f + 7 i) of the loop: one morph shape,
// or (without morphing) the shape of each of the loop's ratios defined on its own and
// shown in its frame.
Bytes movie(bool morph, int copies) {
    vexlo::swfwriter::HeaderOptions h;
    h.stage = {0, 1920 * 20, 0, 1080 * 20};
    vexlo::swfwriter::SwfWriter w(h);
    w.background({255, 255, 255, 255});
    if (morph)
        w.raw(vexlo::swf::tag::DefineMorphShape, morphBody(1));
    else
        for (int f = 0; f < kFrames; ++f)
            w.raw(vexlo::swf::tag::DefineShape3, shapeBody(uint16_t(1 + f), ratioAt(f, 0)));
    for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < copies; ++i) {
            vexlo::swf::PlaceObject p;
            p.version = 2;
            p.depth = uint16_t(1 + i);
            vexlo::swf::Matrix m;
            m.translateX = copies == 1 ? 960 * 20 : (240 + 480 * (i % 4)) * 20;
            m.translateY = copies == 1 ? 540 * 20 : (270 + 540 * (i / 4)) * 20;
            if (copies > 1)
                m.scaleX = m.scaleY = 65536 / 2;
            p.move = f > 0;
            if (f == 0)
                p.matrix = m;
            if (morph) {
                if (f == 0)
                    p.characterId = 1;
                p.ratio = ratioAt(f, i);
            } else {
                p.characterId = uint16_t(1 + (f + i * 7) % kFrames);
            }
            w.place(p);
        }
        w.showFrame();
    }
    return w.bytes();
}

void BM_MorphFrame(benchmark::State& state) {
    const bool morph = state.range(0) == 1;
    const int copies = int(state.range(1));
    const vexlo::swf::Movie m = vexlo::swf::load(movie(morph, copies));
    vexlo::swf::render::FrameRenderer renderer(&m);
    std::vector<uint8_t> pixels(size_t{1920} * 1080 * 4);
    // Once round the loop first, as a tween that has played a while.
    for (int f = 0; f < kFrames; ++f) {
        renderer.render(pixels.data(), 1920, 1080, 1920 * 4, 0, "", true);
        renderer.step();
    }
    if (!renderer.diagnostics().empty()) {
        state.SkipWithError(renderer.diagnostics().front().c_str());
        return;
    }
    for (auto _ : state) {
        renderer.step();
        renderer.render(pixels.data(), 1920, 1080, 1920 * 4, 0, "", true);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(std::string(morph ? "morph" : "shapes") +
                   (copies > 1 ? ", " + std::to_string(copies) + " phases" : ""));
}
BENCHMARK(BM_MorphFrame)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 8})
    ->Args({0, 8})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
