// Shapes: fill sides, fill rules, style groups, curves, gradients and line styles, drawn
// aliased so that every pixel is exactly one colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "swf/render/shape.h"
#include "tests/render/fixture.h"

namespace vexlo::testing {
namespace {

Pixels renderShape(const ShapeBuilder& s, bool nonZero = false, bool high = false) {
    auto w = movieWriter();
    defineShape(w, 1, s, nonZero);
    w.place(1, 1);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    return render(r, 100, 100, high);
}

TEST(Shape, EdgeBetweenTwoFillsFillsBothSides) {
    // Two squares share the edge x = 50, drawn once downwards with red on its left (east,
    // on a y-down screen) and blue on its right; each outer edge carries one of them.
    ShapeBuilder s(2);
    s.styles({Fill::solid(kRed), Fill::solid(kBlue)});
    s.use(1u, 2u, std::nullopt).moveTo(px(50), px(10)).lineTo(px(50), px(90));
    s.use(1u, 0u, std::nullopt).lineTo(px(90), px(90)).lineTo(px(90), px(10)).lineTo(px(50), px(10));
    s.use(0u, 2u, std::nullopt)
        .moveTo(px(50), px(90))
        .lineTo(px(10), px(90))
        .lineTo(px(10), px(10))
        .lineTo(px(50), px(10));
    Pixels p = renderShape(s);
    EXPECT_EQ(p.at(30, 50), kBlue);
    EXPECT_EQ(p.at(70, 50), kRed);
    EXPECT_EQ(p.at(5, 50), kWhite);
    EXPECT_EQ(p.at(95, 50), kWhite);
}

TEST(Shape, FillsMeetingEdgeToEdgeShowNoSeam) {
    // A rectangle split along a diagonal into a red and a blue triangle of one shape, on
    // black, anti-aliased: along the shared edge red and blue must add up to the whole
    // pixel; a seam would let the black through (a quarter of a pixel at worst).
    ShapeBuilder s(2);
    s.styles({Fill::solid(kRed), Fill::solid(kBlue)});
    s.use(1u, 2u, std::nullopt).moveTo(px(10), px(10)).lineTo(px(90), px(70));
    s.use(1u, 0u, std::nullopt).lineTo(px(90), px(10)).lineTo(px(10), px(10));
    s.use(0u, 2u, std::nullopt).moveTo(px(90), px(70)).lineTo(px(10), px(70)).lineTo(px(10), px(10));
    auto w = movieWriter(100, 100, kBlack);
    defineShape(w, 1, s);
    w.place(1, 1);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    Pixels p = render(r, 100, 100, true);
    EXPECT_EQ(p.at(70, 20), kRed);
    EXPECT_EQ(p.at(20, 60), kBlue);
    int worst = 255;
    for (int x = 11; x < 89; ++x) {
        const int y = 10 + (x - 10) * 3 / 4;
        for (int yy = std::max(y - 2, 11); yy <= std::min(y + 2, 68); ++yy) {
            const swf::Rgba c = p.at(x, yy);
            worst = std::min(worst, c.r + c.b);
        }
    }
    EXPECT_GE(worst, 252) << "the background shows along the shared edge";
}

TEST(Shape, FillRuleOfOverlappingContours) {
    // Two overlapping squares wound the same way with one fill: even-odd leaves the overlap
    // empty, DefineShape4's non-zero flag fills it.
    for (bool nonZero : {false, true}) {
        ShapeBuilder s(4);
        s.styles({Fill::solid(kGreen)}).use(std::nullopt, 1u, std::nullopt);
        s.rect(px(10), px(10), px(60), px(60)).rect(px(40), px(40), px(90), px(90));
        Pixels p = renderShape(s, nonZero);
        EXPECT_EQ(p.at(20, 20), kGreen);
        EXPECT_EQ(p.at(80, 80), kGreen);
        EXPECT_EQ(p.at(50, 50), nonZero ? kGreen : kWhite) << "nonZero=" << nonZero;
    }
}

TEST(Shape, NewStylesDrawAboveEarlierGroupsAndStrokesAboveFills) {
    ShapeBuilder s(3);
    Line thick{px(10), kBlack};
    s.styles({Fill::solid(kRed)}, {thick}).use(std::nullopt, 1u, 1u).rect(px(10), px(10), px(90), px(90));
    s.newStyles({Fill::solid(kBlue)}).use(std::nullopt, 1u, std::nullopt).rect(px(40), px(5), px(60), px(95));
    Pixels p = renderShape(s);
    EXPECT_EQ(p.at(30, 30), kRed);
    EXPECT_EQ(p.at(50, 50), kBlue);  // second group over the first
    EXPECT_EQ(p.at(50, 10), kBlue);  // ... and over the first group's stroke
    EXPECT_EQ(p.at(20, 10), kBlack); // stroke centred on the edge, 10 px wide
    EXPECT_EQ(p.at(20, 16), kRed);
}

TEST(Shape, CurvedEdgesBoundTheFill) {
    // A circle of radius 40 from four quadratic curves (control points on the square).
    ShapeBuilder s(3);
    s.styles({Fill::solid(kBlue)}).use(std::nullopt, 1u, std::nullopt).moveTo(px(90), px(50));
    s.curveTo(px(90), px(90), px(50), px(90)).curveTo(px(10), px(90), px(10), px(50));
    s.curveTo(px(10), px(10), px(50), px(10)).curveTo(px(90), px(10), px(90), px(50));
    Pixels p = renderShape(s);
    EXPECT_EQ(p.at(50, 50), kBlue);
    EXPECT_EQ(p.at(80, 50), kBlue);
    EXPECT_EQ(p.at(14, 14), kWhite); // outside the curve, inside the control square
    EXPECT_EQ(p.at(22, 22), kBlue);  // the curve bulges out to (30, 30) at its middle
}

TEST(Shape, GradientsFollowTheirMatrixAndSpread) {
    struct Case {
        Fill::Kind kind;
        int spread;
        int x;
        swf::Rgba expected;
    };
    // Linear ramp red -> blue across x 20..40 (pixels); radial one centred at 30.
    const Case cases[] = {
        {Fill::Kind::Linear, 0, 5, kRed},
        {Fill::Kind::Linear, 0, 95, kBlue}, // pad
        {Fill::Kind::Linear, 2, 40, kRed},
        {Fill::Kind::Linear, 1, 40, kBlue}, // repeat / reflect just past the end
        {Fill::Kind::Radial, 0, 30, kRed},
        {Fill::Kind::Radial, 0, 90, kBlue},
    };
    for (const Case& c : cases) {
        ShapeBuilder s(3);
        Fill f = Fill::gradient(c.kind, gradientBox(px(20), px(40), px(50)), {{0, kRed}, {255, kBlue}});
        f.spread = c.spread;
        s.styles({f}).use(std::nullopt, 1u, std::nullopt).rect(0, 0, px(100), px(100));
        Pixels p = renderShape(s);
        swf::Rgba got = p.at(c.x, 50);
        EXPECT_NEAR(got.r, c.expected.r, 24)
            << "kind " << int(c.kind) << " spread " << c.spread << " x " << c.x;
        EXPECT_NEAR(got.b, c.expected.b, 24)
            << "kind " << int(c.kind) << " spread " << c.spread << " x " << c.x;
    }
}

TEST(Shape, GradientStopsInFileOrder) {
    // Repeated ratios make thin bands in file order; a ratio below an earlier one is passed over.
    std::vector<swf::render::raster::GradientStop> got;
    swf::render::Shape shape;
    ShapeBuilder s(3);
    s.styles(
         {Fill::gradient(Fill::Kind::Linear, {}, {{10, kRed}, {10, kGreen}, {200, kBlue}, {100, kBlack}})})
        .use(std::nullopt, 1u, std::nullopt)
        .rect(0, 0, px(10), px(10));
    auto body = s.body(1);
    ASSERT_TRUE(swf::render::parseShape(body, 3, shape));
    ASSERT_EQ(shape.layers.size(), 1u);
    const swf::render::raster::Gradient& g = shape.layers[0].fill.gradient;
    ASSERT_EQ(g.stopCount, 4);
    EXPECT_EQ(g.stops[0].ratio, 10);
    EXPECT_EQ(g.stops[1].ratio, 11);
    EXPECT_EQ(g.stops[2].ratio, 200);
    EXPECT_EQ(g.stops[3].ratio, 200); // beyond the largest ratio: the last stop's colour
    EXPECT_EQ(g.stops[3].color, (swf::render::raster::Color{0, 0, 0, 255}));
}

TEST(Shape, LineStyleWidthsCapsAndHairlines) {
    struct Case {
        int version;
        uint16_t width;
        int endCap;
        int probeX; // pixel right of the line's end at x = 60
        swf::Rgba expected;
    };
    const Case cases[] = {
        {3, px(10), 0, 63, kBlack}, // round cap reaches 5 px beyond the end
        {4, px(10), 1, 62, kWhite}, // no cap stops at the end
        {4, px(10), 2, 63, kBlack}, // square cap
        {3, 0, 0, 50, kBlack},      // a hairline still draws one pixel
    };
    for (const Case& c : cases) {
        ShapeBuilder s(c.version);
        Line l{c.width, kBlack};
        l.startCap = l.endCap = c.endCap;
        s.styles({}, {l})
            .use(std::nullopt, std::nullopt, 1u)
            .moveTo(px(40), px(50) + 10)
            .lineTo(px(60), px(50) + 10);
        Pixels p = renderShape(s);
        EXPECT_EQ(p.at(c.probeX, 50), c.expected) << "cap " << c.endCap << " width " << c.width;
        EXPECT_EQ(p.at(50, 40), kWhite);
    }
}

TEST(Shape, StrokeFilledWithAGradient) {
    ShapeBuilder s(4);
    Line l{px(20), kBlack};
    l.fill =
        Fill::gradient(Fill::Kind::Linear, gradientBox(px(0), px(100), px(50)), {{0, kRed}, {255, kBlue}});
    s.styles({}, {l}).use(std::nullopt, std::nullopt, 1u).moveTo(px(10), px(50)).lineTo(px(90), px(50));
    Pixels p = renderShape(s);
    EXPECT_GT(p.at(12, 50).r, 200);
    EXPECT_GT(p.at(88, 50).b, 200);
}

TEST(Shape, DamagedBodiesNeverReadOutside) {
    ShapeBuilder s(4);
    Line l{px(2), kBlack};
    l.join = 2;
    l.fill = Fill::gradient(Fill::Kind::Focal, {}, {{0, kRed}, {255, kBlue}});
    s.styles({Fill::solid(kRed), Fill::gradient(Fill::Kind::Radial, {}, {{0, kRed}, {128, kGreen}})}, {l});
    s.use(1u, 2u, 1u).rect(0, 0, px(50), px(50)).curveTo(px(60), px(60), px(70), px(10));
    s.newStyles({Fill::solid(kBlue)}).use(std::nullopt, 1u, std::nullopt).rect(0, 0, px(5), px(5));
    swfwriter::Bytes body = s.body(7);
    swf::render::Shape full;
    ASSERT_TRUE(swf::render::parseShape(body, 4, full));
    EXPECT_EQ(full.layers.size(), 4u);
    for (size_t n = 0; n < body.size(); ++n) {
        swf::render::Shape shape;
        std::string error;
        swfwriter::Bytes cut(body.begin(), body.begin() + ptrdiff_t(n));
        bool ok = swf::render::parseShape(cut, 4, shape, &error);
        EXPECT_FALSE(ok && error.empty() && shape.layers.size() == full.layers.size() && n + 1 < body.size())
            << "a body cut to " << n << " bytes was taken as whole";
        // Garbage: the same bytes flipped.
        for (auto& b : cut)
            b = uint8_t(~b);
        swf::render::parseShape(cut, 4, shape, &error);
    }
}

} // namespace
} // namespace vexlo::testing

namespace vexlo::testing {
namespace {

TEST(Shape, StretchedShapesHaveThickerLinesAcrossTheStretch) {
    // An L of 1 px lines, stretched 4 times vertically: the horizontal leg grows to 4 px,
    // the vertical one stays 1 px wide; with both no-scale flags both stay 1 px.
    for (bool noScale : {false, true}) {
        auto w = movieWriter();
        ShapeBuilder s(4);
        Line l{px(1), kBlack};
        l.startCap = l.endCap = 1;
        l.noHScale = l.noVScale = noScale;
        s.styles({}, {l})
            .use(std::nullopt, std::nullopt, 1u)
            .moveTo(px(20), px(2))
            .lineTo(px(20), px(10))
            .lineTo(px(60), px(10));
        defineShape(w, 1, s);
        swf::PlaceObject p;
        p.depth = 1;
        p.characterId = 1;
        p.matrix = swf::Matrix{65536, 4 * 65536, 0, 0, 0, 0};
        w.place(p);
        w.showFrame();
        swf::Movie movie = load(w);
        swf::render::FrameRenderer r(&movie);
        Pixels pixels = render(r, 100, 100, false);
        auto thickness = [&](int x0, int y0, int dx, int dy) {
            int n = 0;
            for (int i = 0; i < 12; ++i)
                n += pixels.at(x0 + i * dx, y0 + i * dy) == kBlack;
            return n;
        };
        EXPECT_EQ(thickness(40, 34, 0, 1), noScale ? 1 : 4) << "across the horizontal leg";
        EXPECT_EQ(thickness(14, 20, 1, 0), 1) << "across the vertical leg";
    }
}

} // namespace
} // namespace vexlo::testing
