// Morph shapes: edges, colours and widths between the start and end shapes, edges of
// different kinds paired, and end edge lists that run out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "swf/load.h"
#include "swf/render/morph.h"
#include "swf/render/renderer.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf::render {
namespace {

using swfwriter::Bytes;
using swfwriter::ByteWriter;

struct Edge {
    bool curve = false;
    int32_t cx = 0, cy = 0, x = 0, y = 0; // relative, as stored
};

void edges(ByteWriter& w, int fillBits, int lineBits, bool styles, const std::vector<Edge>& list) {
    w.ub(static_cast<uint32_t>(fillBits), 4);
    w.ub(static_cast<uint32_t>(lineBits), 4);
    // Move to (0, 0) with fill 1 on the right and line 1.
    w.ub(0, 1);
    w.ub(styles ? 0x0D : 0x01, 5);
    w.ub(1, 5);
    w.sb(0, 1);
    w.sb(0, 1);
    if (styles) {
        w.ub(1, static_cast<unsigned>(fillBits));
        w.ub(1, static_cast<unsigned>(lineBits));
    }
    for (const Edge& e : list) {
        w.ub(1, 1);
        if (e.curve) {
            w.ub(0, 1);
            w.ub(14, 4);
            w.sb(e.cx, 16);
            w.sb(e.cy, 16);
            w.sb(e.x, 16);
            w.sb(e.y, 16);
        } else {
            w.ub(1, 1);
            w.ub(14, 4);
            w.ub(1, 1);
            w.sb(e.x, 16);
            w.sb(e.y, 16);
        }
    }
    w.ub(0, 6);
    w.flush();
}

raster::Rect boundsOf(const raster::CurvePath& p) {
    raster::Rect r{1e9f, 1e9f, -1e9f, -1e9f};
    for (const raster::Point& q : p.points())
        r = {std::min(r.x0, q.x), std::min(r.y0, q.y), std::max(r.x1, q.x), std::max(r.y1, q.y)};
    return r;
}

std::vector<Edge> square(int32_t s) {
    return {{false, 0, 0, s, 0}, {false, 0, 0, 0, s}, {false, 0, 0, -s, 0}, {false, 0, 0, 0, -s}};
}

// A DefineMorphShape: a red square with a 20-twip line, to a blue square with a 60-twip line.
Bytes morph(const std::vector<Edge>& start, const std::vector<Edge>& end) {
    ByteWriter w;
    w.u16(7);
    w.rect({0, 2000, 0, 2000});
    w.rect({0, 4000, 0, 4000});
    ByteWriter styles;
    styles.u8(1);
    styles.u8(0x00);
    styles.rgba({255, 0, 0, 255});
    styles.rgba({0, 0, 255, 255});
    styles.u8(1);
    styles.u16(20);
    styles.u16(60);
    styles.rgba({0, 0, 0, 255});
    styles.rgba({0, 0, 0, 0});
    edges(styles, 1, 1, true, start);
    w.u32(static_cast<uint32_t>(styles.size()));
    w.bytes(styles.data());
    ByteWriter tail;
    edges(tail, 0, 0, false, end);
    w.bytes(tail.data());
    return w.data();
}

TEST(MorphShape, InterpolatesEdgesColoursAndLines) {
    MorphShape m;
    std::string error;
    const Bytes body = morph(square(2000), square(4000));
    ASSERT_TRUE(parseMorphShape(body, 1, m, &error)) << error;
    EXPECT_EQ(error, "");
    struct Case {
        uint16_t ratio;
        float side, width;
        uint8_t red, blue, lineAlpha;
    };
    for (const Case& k : {Case{0, 2000, 20, 255, 0, 255}, Case{65535, 4000, 60, 0, 255, 0},
                          Case{32768, 3000, 40, 127, 128, 127}}) {
        size_t unpaired = 9;
        const Shape s = morphShapeAt(m, k.ratio, &unpaired);
        EXPECT_EQ(unpaired, 0u);
        ASSERT_EQ(s.layers.size(), 2u) << k.ratio;
        const raster::Rect b = boundsOf(s.layers[0].path);
        EXPECT_NEAR(b.x1 - b.x0, k.side, 1) << k.ratio;
        EXPECT_NEAR(s.bounds.xMax, k.side, 1) << k.ratio;
        EXPECT_NEAR(s.layers[0].fill.color.r, k.red, 1) << k.ratio;
        EXPECT_NEAR(s.layers[0].fill.color.b, k.blue, 1) << k.ratio;
        EXPECT_TRUE(s.layers[1].isStroke);
        EXPECT_NEAR(s.layers[1].line.width, k.width, 1) << k.ratio;
        EXPECT_NEAR(s.layers[1].line.fill.color.a, k.lineAlpha, 1) << k.ratio;
    }
}

TEST(MorphShape, StraightEdgesPairWithCurves) {
    // The end square's top edge bulges upwards: at ratio 0 the start's straight edge
    // becomes a flat curve, at the end the curve reaches its control point's pull.
    std::vector<Edge> end = square(2000);
    end[0] = {true, 1000, -1000, 1000, 1000};
    MorphShape m;
    ASSERT_TRUE(parseMorphShape(morph(square(2000), end), 1, m));
    const Shape start = morphShapeAt(m, 0), full = morphShapeAt(m, 65535);
    EXPECT_NEAR(boundsOf(start.layers[0].path).y0, 0, 1);
    EXPECT_LT(boundsOf(full.layers[0].path).y0, -400); // the curve's extreme is at -500
}

TEST(MorphShape, EndEdgesThatRunOutKeepTheStartShape) {
    std::vector<Edge> end = square(4000);
    end.resize(2);
    MorphShape m;
    ASSERT_TRUE(parseMorphShape(morph(square(2000), end), 1, m));
    size_t unpaired = 0;
    const Shape s = morphShapeAt(m, 65535, &unpaired);
    EXPECT_EQ(unpaired, 2u);
    EXPECT_FALSE(s.layers.empty());
}

TEST(MorphShape, DamagedBodiesKeepWhatWasRead) {
    const Bytes body = morph(square(2000), square(4000));
    for (size_t cut : {size_t{3}, size_t{20}, body.size() / 2, body.size() - 3}) {
        MorphShape m;
        std::string error;
        const bool ok = parseMorphShape(std::span(body).first(cut), 1, m, &error);
        if (ok) {
            (void)morphShapeAt(m, 30000); // draws what it can, under the sanitizers
        }
        EXPECT_FALSE(error.empty()) << cut;
    }
}

TEST(MorphShape, ARatioDrawnBeforeIsNotBuiltAgain) {
    // A tween of ten ratios that loops, shown twice (at two ratios) in each frame: the
    // second time round no outline is made again and every frame looks the same.
    swfwriter::SwfWriter w;
    w.raw(swf::tag::DefineMorphShape, morph(square(2000), square(4000)));
    constexpr int kFrames = 10;
    for (int f = 0; f < kFrames; ++f) {
        for (uint16_t depth : {1, 2}) {
            swf::PlaceObject p;
            p.version = 2;
            p.depth = depth;
            p.move = f > 0;
            if (f == 0) {
                p.characterId = 7;
                p.matrix = swf::Matrix{.translateX = depth * 3000};
            }
            p.ratio = uint16_t(((f + depth * 3) % kFrames) * 7000);
            w.place(p);
        }
        w.showFrame();
    }
    const swf::Movie movie = swf::load(w.bytes());
    FrameRenderer r(&movie);
    std::vector<std::vector<uint8_t>> frames;
    uint64_t flattenedFirstTime = 0;
    for (int f = 0; f < 2 * kFrames; ++f) {
        if (f == kFrames)
            flattenedFirstTime = r.flattenCount();
        std::vector<uint8_t> px(size_t{550} * 400 * 4);
        r.render(px.data(), 550, 400, 550 * 4, 0, "", true);
        if (f < kFrames)
            frames.push_back(std::move(px));
        else
            EXPECT_EQ(px, frames[size_t(f - kFrames)]) << "frame " << f;
        r.step();
    }
    EXPECT_EQ(r.flattenCount(), flattenedFirstTime);
    EXPECT_GE(flattenedFirstTime, uint64_t{kFrames});
    EXPECT_TRUE(r.diagnostics().empty());
}

} // namespace
} // namespace vexlo::swf::render
