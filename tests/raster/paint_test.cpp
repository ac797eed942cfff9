#include "swf/render/raster/raster.h"
#include "tests/raster/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vexlo::swf::render::raster::test {
namespace {

const Color kBlack{0, 0, 0, 255};

// Maps the gradient square onto [x0, x0 + size] horizontally (and the same vertically
// around cy), as a shape's gradient matrix would.
Matrix squareTo(float x0, float cy, float size) {
    const float k = size / (2 * kGradientSquareHalf);
    return Matrix::translate(x0 + size / 2, cy) * Matrix::scale(k, k);
}

Canvas paintRow(const Gradient& g, int w = 256, int h = 1) {
    Canvas cv(w, h);
    Rasterizer r;
    r.fill(cv.surface(), polygon({{0, 0}, {float(w), 0}, {float(w), float(h)}, {0, float(h)}}),
           Paint::fromGradient(g));
    return cv;
}

TEST(Paint, LinearGradientStopsAndSpread) {
    struct Sample {
        int x, red;
    };
    struct Case {
        std::string name;
        Spread spread;
        float size; // width of the gradient square in pixels, starting at x = 0
        std::vector<Sample> samples;
    } cases[] = {
        {"pad", Spread::Pad, 256, {{0, 0}, {64, 64}, {128, 128}, {255, 255}}},
        // Beyond the square (x > 64): pad holds the end colour, repeat starts over,
        // reflect runs back.
        {"pad beyond", Spread::Pad, 64, {{16, 64}, {80, 255}, {200, 255}}},
        {"repeat beyond", Spread::Repeat, 64, {{16, 64}, {80, 64}, {144, 64}}},
        {"reflect beyond", Spread::Reflect, 64, {{16, 64}, {80, 191}, {144, 64}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gradient g;
        g.spread = c.spread;
        g.toDevice = squareTo(0, 0, c.size);
        g.addStop(0, kBlack);
        g.addStop(255, {255, 0, 0, 255});
        const Canvas cv = paintRow(g);
        for (const auto& s : c.samples)
            EXPECT_NEAR(cv.at(s.x, 0)[0], s.red, 3) << "x=" << s.x;
    }
}

TEST(Paint, VerticalLinearGradientIsConstantAlongRows) {
    Gradient g;
    const float k = 64.0f / (2 * kGradientSquareHalf);
    g.toDevice = Matrix::translate(0, 32) * Matrix{0, k, -k, 0, 0, 0}; // ratio grows downwards over 64 rows
    g.spread = Spread::Repeat;
    g.addStop(0, kBlack);
    g.addStop(255, {255, 0, 0, 255});
    const Canvas cv = paintRow(g, 40, 96);
    for (int x = 0; x < 40; ++x) {
        EXPECT_NEAR(cv.at(x, 16)[0], 64, 3);
        EXPECT_NEAR(cv.at(x, 48)[0], 191, 3);
        EXPECT_NEAR(cv.at(x, 64 + 16)[0], 64, 3) << "repeats below the square";
    }
}

TEST(Paint, AxisAlignedGradientsMatchTheGeneralShading) {
    // Gradients running straight down or across are filled one colour per row or from one
    // row of colours; turned a thousandth of a radian they take the general path. Both
    // must agree on a shape with edges at every angle (spans and single cells), over a
    // coloured background, with opaque and translucent stops, plain and clipped.
    const float k = 200.0f / (2 * kGradientSquareHalf);
    const Matrix down{0, k, -k, 0, 0, 0}, across{k, 0, 0, k, 0, 0};
    struct Case {
        const char* name;
        Matrix axis;
        std::uint8_t alpha;
        bool clipped;
    } cases[] = {{"down", down, 255, false},
                 {"across", across, 255, false},
                 {"down translucent", down, 120, false},
                 {"across translucent", across, 120, false},
                 {"down clipped", down, 255, true},
                 {"across clipped", across, 120, true}};
    const Path octagon =
        polygon({{60, 3}, {240, 10}, {297, 60}, {290, 140}, {240, 197}, {60, 190}, {3, 140}, {10, 60}});
    Mask clip;
    clip.reset(300, 200);
    Rasterizer r;
    r.fillMask(clip, polygon({{0, 0}, {300, 40}, {260, 200}, {20, 170}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas straight(300, 200), turned(300, 200);
        for (Canvas* cv : {&straight, &turned}) {
            const float turn = cv == &turned ? 0.001f : 0.0f;
            Gradient g;
            g.spread = Spread::Reflect;
            g.toDevice = Matrix::translate(150, 100) *
                         Matrix{std::cos(turn), std::sin(turn), -std::sin(turn), std::cos(turn), 0, 0} *
                         c.axis;
            g.addStop(0, {0, 40, 200, c.alpha});
            g.addStop(255, {250, 200, 0, 255});
            FillOptions opt;
            opt.clip = c.clipped ? &clip : nullptr;
            r.fill(cv->surface(), polygon({{0, 0}, {300, 0}, {300, 200}, {0, 200}}),
                   Paint::solid({30, 90, 60, 255}));
            r.fill(cv->surface(), octagon, Paint::fromGradient(g), opt);
        }
        int worst = 0;
        for (std::size_t i = 0; i < straight.px.size(); ++i)
            worst = std::max(worst, std::abs(int(straight.px[i]) - int(turned.px[i])));
        EXPECT_LE(worst, 3);
    }
}

TEST(Paint, GradientStopsInterpolation) {
    // Three stops; the middle one is reached exactly.
    Gradient g;
    g.toDevice = squareTo(0, 0, 256);
    g.addStop(0, {255, 0, 0, 255});
    g.addStop(128, {0, 255, 0, 255});
    g.addStop(255, {0, 0, 255, 255});
    Canvas cv = paintRow(g);
    EXPECT_NEAR(cv.at(128, 0)[1], 255, 2);
    EXPECT_NEAR(cv.at(64, 0)[0], 128, 3);
    EXPECT_NEAR(cv.at(64, 0)[1], 128, 3);
    EXPECT_EQ(cv.at(128, 0)[0], 0);

    // Linear-RGB interpolation: halfway from black to white is brighter than 128.
    Gradient lin;
    lin.toDevice = squareTo(0, 0, 256);
    lin.interpolation = Interpolation::LinearRgb;
    lin.addStop(0, kBlack);
    lin.addStop(255, kWhite);
    cv = paintRow(lin);
    EXPECT_NEAR(cv.at(128, 0)[0], 188, 3);
    EXPECT_EQ(cv.at(0, 0)[0], 0);
    EXPECT_EQ(cv.at(255, 0)[0], 255);

    // Stop alpha is premultiplied into the surface.
    Gradient alpha;
    alpha.toDevice = squareTo(0, 0, 256);
    alpha.addStop(0, {255, 255, 255, 0});
    alpha.addStop(255, {255, 255, 255, 255});
    cv = paintRow(alpha);
    EXPECT_NEAR(cv.at(128, 0)[3], 128, 2);
    EXPECT_NEAR(cv.at(128, 0)[0], 128, 2);

    // One stop is a solid colour; none draws nothing; a singular matrix draws nothing.
    Gradient one;
    one.toDevice = squareTo(0, 0, 256);
    one.addStop(40, {10, 20, 30, 255});
    cv = paintRow(one);
    EXPECT_EQ(cv.at(200, 0)[2], 30);
    Gradient none;
    EXPECT_EQ(paintRow(none).area(), 0);
    Gradient flat = one;
    flat.toDevice = Matrix::scale(0, 0);
    EXPECT_EQ(paintRow(flat).area(), 0);
}

TEST(Paint, RadialAndFocalGradients) {
    Gradient g;
    g.type = GradientType::Radial;
    g.toDevice = squareTo(0, 32, 64); // centre (32, 32), radius 32
    g.addStop(0, kBlack);
    g.addStop(255, {255, 0, 0, 255});
    Canvas cv = paintRow(g, 64, 64);
    EXPECT_NEAR(cv.at(32, 32)[0], 4, 4);
    EXPECT_NEAR(cv.at(48, 32)[0], 128, 4);
    EXPECT_NEAR(cv.at(32, 16)[0], 128, 4); // symmetric
    EXPECT_EQ(cv.at(0, 0)[0], 255);        // padded outside

    // Focal point halfway to the right edge: ratio 0 there, 255 on the circle either side.
    g.type = GradientType::Focal;
    g.focal = 0.5f;
    cv = paintRow(g, 64, 64);
    EXPECT_LE(cv.at(48, 32)[0], 12); // the pixel centre is 0.7 px from the focal point
    EXPECT_NEAR(cv.at(63, 32)[0], 255, 16);
    EXPECT_NEAR(cv.at(0, 32)[0], 255, 16);
    // Between focal point and the left edge the ratio grows linearly along the axis.
    EXPECT_NEAR(cv.at(24, 32)[0], 128, 6);
}

TEST(Paint, RunsAreShadedLikeLonePixels) {
    // Runs are shaded and blended several pixels at a time (SSE2, and AVX2 where the
    // processor has it: eight, then four, then one by one); a lone pixel takes the plain
    // code. Every kind and spread, turned and small enough to repeat across the row,
    // translucent over a background, must give the same pixels both ways. 61 pixels:
    // 7 x 8 + 4 + 1.
    const int w = 61, h = 5;
    const float k = 23.0f / (2 * kGradientSquareHalf);
    Rasterizer r;
    for (GradientType type : {GradientType::Linear, GradientType::Radial, GradientType::Focal}) {
        for (Spread spread : {Spread::Pad, Spread::Reflect, Spread::Repeat}) {
            SCOPED_TRACE(std::to_string(int(type)) + " " + std::to_string(int(spread)));
            Gradient g;
            g.type = type;
            g.spread = spread;
            g.focal = 0.6f;
            g.toDevice = Matrix::translate(17, 2) * Matrix{0.8f * k, 0.35f * k, -0.35f * k, 0.8f * k, 0, 0};
            g.addStop(0, {0, 40, 200, 255});
            g.addStop(90, {250, 10, 80, 120});
            g.addStop(255, {250, 200, 0, 200});
            expectRunsMatchLonePixels(r, Paint::fromGradient(g), w, h);
        }
    }
}

TEST(Paint, ColorTransform) {
    const ColorTransform half = ColorTransform::fromSwf(128, 256, 256, 128, 0, 0, 0, 0);
    EXPECT_EQ(half.apply({200, 100, 50, 255}), (Color{100, 100, 50, 128}));
    const ColorTransform add = ColorTransform::fromSwf(256, 256, 256, 256, 100, -100, 0, 0);
    EXPECT_EQ(add.apply({200, 50, 7, 9}), (Color{255, 0, 7, 9})); // clamped
    EXPECT_TRUE(ColorTransform{}.isIdentity());
    EXPECT_FALSE(half.isIdentity());
    // Composition equals applying one after the other while nothing clamps.
    const ColorTransform a{0.5f, 1, 2, 1, 10, 0, -20, 0}, b{2, 0.5f, 0.5f, 1, -5, 30, 10, 0};
    const Color c{100, 80, 60, 200};
    EXPECT_EQ((b * a).apply(c), b.apply(a.apply(c)));

    // Applied to a paint: the solid colour and every gradient stop.
    EXPECT_EQ(Paint::solid({200, 100, 50, 255}).transformed(half).color, (Color{100, 100, 50, 128}));
    Gradient g;
    g.addStop(0, {200, 0, 0, 255});
    g.addStop(255, {0, 0, 0, 255});
    const Paint p = Paint::fromGradient(g).transformed(add);
    EXPECT_EQ(p.gradient.stops[0].color, (Color{255, 0, 0, 255}));
    EXPECT_EQ(p.gradient.stops[1].color, (Color{100, 0, 0, 255}));
}

} // namespace
} // namespace vexlo::swf::render::raster::test
