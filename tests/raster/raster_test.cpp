#include "swf/render/raster/pixel.h"
#include "swf/render/raster/raster.h"
#include "tests/raster/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vexlo::swf::render::raster::test {
namespace {

struct PixelCheck {
    int x, y, alpha;
};

struct CoverageCase {
    std::string name;
    std::vector<Point> pts;
    double area;
    std::vector<PixelCheck> pixels;
};

TEST(Raster, AreaCoverageOfSimpleShapes) {
    const CoverageCase cases[] = {
        {"half-pixel-offset square",
         {{0.5f, 0.5f}, {2.5f, 0.5f}, {2.5f, 2.5f}, {0.5f, 2.5f}},
         4.0,
         {{0, 0, 64}, {1, 0, 128}, {0, 1, 128}, {1, 1, 255}, {2, 2, 64}, {3, 3, 0}}},
        {"same square, other orientation",
         {{0.5f, 0.5f}, {0.5f, 2.5f}, {2.5f, 2.5f}, {2.5f, 0.5f}},
         4.0,
         {{0, 0, 64}, {1, 1, 255}}},
        {"right triangle", {{0, 0}, {4, 0}, {0, 4}}, 8.0, {{0, 0, 255}, {1, 2, 128}, {3, 0, 128}, {3, 3, 0}}},
        {"thin sliver across many columns", {{0, 1}, {8, 1}, {8, 1.25f}}, 1.0, {{7, 1, 60}}},
        {"steep edge within one column",
         {{1.25f, 0}, {1.75f, 8}, {4, 8}, {4, 0}},
         20.0,
         {{1, 3, 135}, {1, 4, 120}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(10, 10);
        Rasterizer r;
        Path p;
        p.addPolygon(c.pts.data(), c.pts.size());
        r.fill(cv.surface(), p, Paint::solid(kWhite));
        EXPECT_NEAR(cv.area(), c.area, 0.02);
        for (const auto& px : c.pixels)
            EXPECT_NEAR(cv.alpha(px.x, px.y), px.alpha, 2) << "pixel " << px.x << "," << px.y;
    }
}

TEST(Raster, NonZeroAndEvenOddOnOverlaps) {
    // Two overlapping squares wound the same way, and a pentagram.
    Path squares = polygon({{1, 1}, {7, 1}, {7, 7}, {1, 7}});
    squares.append(polygon({{4, 4}, {10, 4}, {10, 10}, {4, 10}}));
    Path star;
    for (int i = 0; i < 5; ++i) {
        const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        star.lineTo({static_cast<float>(16 + 14 * std::cos(a)), static_cast<float>(16 + 14 * std::sin(a))});
    }
    struct Case {
        const Path* path;
        FillRule rule;
        double area;        // < 0: not checked
        int cx, cy, centre; // alpha of one pixel
    } cases[] = {
        {&squares, FillRule::NonZero, 36 + 36 - 9, 5, 5, 255},
        {&squares, FillRule::EvenOdd, 36 + 36 - 18, 5, 5, 0},
        {&star, FillRule::NonZero, -1, 16, 16, 255},
        {&star, FillRule::EvenOdd, -1, 16, 16, 0},
    };
    for (const auto& c : cases) {
        Canvas cv(32, 32);
        Rasterizer r;
        FillOptions opt;
        opt.rule = c.rule;
        r.fill(cv.surface(), *c.path, Paint::solid(kWhite), opt);
        if (c.area >= 0) {
            EXPECT_NEAR(cv.area(), c.area, 0.02);
        }
        EXPECT_EQ(cv.alpha(c.cx, c.cy), c.centre);
        // A star point is inside under both rules.
        if (c.path == &star) {
            EXPECT_EQ(cv.alpha(16, 5), 255);
        }
    }
}

TEST(Raster, AliasedModeSamplesPixelCentres) {
    struct Case {
        float lo, hi;
        int pixels;
    } cases[] = {{0.4f, 2.6f, 9}, {0.6f, 2.4f, 1}, {0.5f, 2.5f, 4}, {1.1f, 1.4f, 0}};
    for (const auto& c : cases) {
        Canvas cv(6, 6);
        Rasterizer r;
        FillOptions opt;
        opt.antiAlias = false;
        r.fill(cv.surface(), polygon({{c.lo, c.lo}, {c.hi, c.lo}, {c.hi, c.hi}, {c.lo, c.hi}}),
               Paint::solid(kWhite), opt);
        int full = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const int a = cv.alpha(x, y);
                EXPECT_TRUE(a == 0 || a == 255);
                full += a == 255;
            }
        EXPECT_EQ(full, c.pixels) << c.lo << ".." << c.hi;
    }
}

TEST(Raster, SourceOverPremultiplied) {
    Canvas cv(4, 1);
    clear(cv.surface(), {255, 255, 255, 255});
    Rasterizer r;
    // Half-transparent red over white, then over a half-covered pixel.
    r.fill(cv.surface(), polygon({{0, 0}, {2, 0}, {2, 1}, {0, 1}}), Paint::solid({255, 0, 0, 128}));
    const std::uint8_t* p = cv.at(0, 0);
    EXPECT_EQ(p[0], 255);
    EXPECT_NEAR(p[1], 127, 1);
    EXPECT_NEAR(p[2], 127, 1);
    EXPECT_EQ(p[3], 255);
    // On a transparent surface the stored colour is premultiplied.
    Canvas t(2, 1);
    r.fill(t.surface(), polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), Paint::solid({200, 100, 0, 128}));
    EXPECT_NEAR(t.at(0, 0)[0], 100, 1);
    EXPECT_NEAR(t.at(0, 0)[1], 50, 1);
    EXPECT_EQ(t.at(0, 0)[3], 128);
    EXPECT_EQ(t.at(1, 0)[3], 0);
}

TEST(Raster, ClipsToSurfaceAndHonoursStrideAndOffset) {
    // A 6x4 surface inside a wider buffer with a guard column.
    std::vector<std::uint8_t> buf(7 * 4 * 4, 0);
    Surface s{buf.data(), 6, 4, 7 * 4};
    Rasterizer r;
    const Path big = polygon({{-5, -5}, {50, -5}, {50, 50}, {-5, 50}});
    r.fill(s, big, Paint::solid(kWhite));
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(buf[(y * 7 + 5) * 4 + 3], 255);
        EXPECT_EQ(buf[(y * 7 + 6) * 4 + 3], 0) << "wrote past the row";
    }
    // A bottom-up buffer: the first row lies last in memory.
    std::vector<std::uint8_t> up(6 * 4 * 4, 0);
    const Surface flipped{up.data() + 3 * 6 * 4, 6, 4, -6 * 4};
    r.fill(flipped, polygon({{0, 0}, {6, 0}, {6, 1}, {0, 1}}), Paint::solid(kWhite));
    EXPECT_EQ(up[3 * 6 * 4 + 3], 255);
    EXPECT_EQ(up[3], 0);
    // The same flattened square drawn at another offset.
    Canvas cv(10, 10);
    const Path sq = polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    FillOptions opt;
    opt.dx = 5.5f;
    opt.dy = 3;
    r.fill(cv.surface(), sq, Paint::solid(kWhite), opt);
    EXPECT_NEAR(cv.area(), 4.0, 0.01);
    EXPECT_EQ(cv.alpha(6, 3), 255);
    EXPECT_EQ(cv.alpha(5, 4), 128);
    // Partly outside on the left and top.
    Canvas c2(10, 10);
    r.fill(c2.surface(), polygon({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}), Paint::solid(kWhite));
    EXPECT_NEAR(c2.area(), 25.0, 0.01);
}

TEST(Raster, HostileInputIsSafe) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = 3e38f;
    struct Case {
        std::string name;
        std::vector<Point> pts;
        double area; // < 0: anything goes, as long as nothing breaks
    } cases[] = {
        {"NaN point drops the contour", {{0, 0}, {nan, 5}, {8, 8}}, 0},
        {"infinite point drops the contour", {{0, 0}, {inf, 5}, {8, 8}}, 0},
        {"huge triangle covers all", {{-1e20f, -1}, {1e20f, -1}, {0, 1e20f}}, 100},
        {"near float max", {{-big, -big}, {big, -big}, {big, big}, {-big, big}}, 100},
        {"huge thin sliver", {{-1e30f, 5}, {1e30f, 5.5f}, {1e30f, 5}}, -1},
        {"entirely left", {{-1e9f, 0}, {-1e8f, 0}, {-1e8f, 10}}, 0},
        {"entirely right", {{20, 0}, {1e9f, 0}, {1e9f, 10}}, 0},
        {"degenerate", {{3, 3}, {3, 3}, {3, 3}}, 0},
        {"single point", {{3, 3}}, 0},
    };
    Rasterizer r;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool aa : {true, false}) {
            Canvas cv(10, 10);
            Path p;
            p.addPolygon(c.pts.data(), c.pts.size());
            FillOptions opt;
            opt.antiAlias = aa;
            r.fill(cv.surface(), p, Paint::solid(kWhite), opt);
            if (c.area >= 0) {
                EXPECT_NEAR(cv.area(), c.area, 0.05);
            }
            Mask m;
            m.reset(10, 10);
            r.fillMask(m, p, opt);
        }
    }
    // Empty and zero-size targets, hostile offsets.
    const Path sq = polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    std::uint8_t one[4] = {};
    r.fill({nullptr, 10, 10, 40}, sq, Paint::solid(kWhite));
    r.fill({one, 0, 0, 0}, sq, Paint::solid(kWhite));
    r.fill({one, -5, -5, 4}, sq, Paint::solid(kWhite));
    r.fill({one, 1, 1, 4}, Path{}, Paint::solid(kWhite));
    FillOptions far;
    far.dx = nan;
    r.fill({one, 1, 1, 4}, sq, Paint::solid(kWhite), far);
    far.dx = inf;
    r.fill({one, 1, 1, 4}, sq, Paint::solid(kWhite), far);
    EXPECT_EQ(one[3], 0);
    Mask empty;
    empty.reset(-3, 7);
    r.fillMask(empty, sq);
    FillOptions clipped;
    clipped.clip = &empty;
    r.fill({one, 1, 1, 4}, sq, Paint::solid(kWhite), clipped);
    EXPECT_EQ(one[3], 0);
}

TEST(Raster, MasksClipIntersectAndUnite) {
    Rasterizer r;
    Mask left, top;
    left.reset(8, 8);
    top.reset(8, 8);
    r.fillMask(left, polygon({{0, 0}, {4, 0}, {4, 8}, {0, 8}}));
    r.fillMask(top, polygon({{0, 0}, {8, 0}, {8, 4}, {0, 4}}));
    // Union of two shapes sharing an anti-aliased edge is solid.
    Mask u;
    u.reset(8, 8);
    r.fillMask(u, polygon({{0, 0}, {3.5f, 0}, {3.5f, 8}, {0, 8}}));
    r.fillMask(u, polygon({{3.5f, 0}, {8, 0}, {8, 8}, {3.5f, 8}}));
    EXPECT_GE(u.at(3, 3), 190); // 0.5 + 0.5 - 0.25
    EXPECT_EQ(u.at(0, 0), 255);

    // Reset at the same size clears whatever was drawn or written, intersected or not.
    for (int round = 0; round < 3; ++round) {
        if (round == 1)
            u.row(7)[6] = 200; // written directly, outside anything drawn
        if (round == 2) {
            r.fillMask(u, polygon({{1, 1}, {6.5f, 1}, {6.5f, 6}}));
            u.intersect(top);
        }
        u.reset(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(u.at(x, y), 0) << "round " << round << " at " << x << "," << y;
        EXPECT_TRUE(u.bounds().empty());
    }

    left.intersect(top);
    Canvas cv(8, 8);
    FillOptions opt;
    opt.clip = &left;
    r.fill(cv.surface(), polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}}), Paint::solid(kWhite), opt);
    EXPECT_NEAR(cv.area(), 16.0, 0.01);
    EXPECT_EQ(cv.alpha(1, 1), 255);
    EXPECT_EQ(cv.alpha(5, 1), 0);
    EXPECT_EQ(cv.alpha(1, 5), 0);

    // Partial mask times partial paint coverage, wide enough for whole vector steps.
    Mask half;
    half.reset(40, 1);
    r.fillMask(half, polygon({{0, 0}, {20.5f, 0}, {20.5f, 1}, {0, 1}}));
    Canvas c2(40, 1);
    opt.clip = &half;
    r.fill(c2.surface(), polygon({{3.5f, 0}, {40, 0}, {40, 1}, {3.5f, 1}}),
           Paint::solid({255, 255, 255, 200}), opt);
    EXPECT_EQ(c2.alpha(2, 0), 0);
    EXPECT_EQ(c2.alpha(3, 0), 100); // paint half, mask full
    EXPECT_EQ(c2.alpha(10, 0), 200);
    EXPECT_EQ(c2.alpha(19, 0), 200);
    EXPECT_EQ(c2.alpha(20, 0), 100); // mask half, paint full
    EXPECT_EQ(c2.alpha(21, 0), 0);
    // A smaller mask hides everything outside itself.
    Canvas c3(50, 8);
    r.fill(c3.surface(), polygon({{0, 0}, {50, 0}, {50, 8}, {0, 8}}), Paint::solid(kWhite), opt);
    EXPECT_NEAR(c3.area(), 20.5, 0.01);
}

// Random paths, many of them hostile, through every mode. Catches writes outside the
// surface (a guard band around it must stay untouched) and state left behind in the
// rasterizer's scratch buffers (a known square must still come out exact afterwards).
TEST(Raster, RandomPathsStayInsideAndLeaveNoTrace) {
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto coord = [&](int limit) -> float {
        switch (next() % 8) {
        case 0:
            return static_cast<float>(next() % 2000) * 1e7f - 1e10f; // far away
        case 1:
            return next() % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : -3.5f;
        default:
            return static_cast<float>(next() % (limit * 64)) / 32.0f - static_cast<float>(limit) / 2;
        }
    };
    const int w = 37, h = 23, guard = 8, stride = (w + 2 * guard) * 4;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(stride) * (h + 2 * guard), 0xAB);
    const Surface s{buf.data() + guard * stride + guard * 4, w, h, stride};
    Rasterizer r;
    Mask clip;
    clip.reset(w - 5, h + 3);
    r.fillMask(clip, polygon({{2, 2}, {30, 4}, {20, 25}}));
    Gradient g;
    g.type = GradientType::Focal;
    g.focal = 0.7f;
    g.spread = Spread::Reflect;
    g.toDevice = Matrix{0.001f, 0.0003f, -0.0002f, 0.001f, 10, 10};
    g.addStop(0, {255, 0, 0, 128});
    g.addStop(255, {0, 0, 255, 255});
    const Paint paints[] = {Paint::solid({10, 200, 30, 255}), Paint::solid({10, 200, 30, 100}),
                            Paint::fromGradient(g)};
    Path p, strokeOut;
    for (int iter = 0; iter < 300; ++iter) {
        p.clear();
        const int contours = 1 + static_cast<int>(next() % 3);
        for (int c = 0; c < contours; ++c) {
            const int n = 1 + static_cast<int>(next() % 12);
            for (int i = 0; i < n; ++i)
                p.lineTo({coord(w * 2), coord(h * 2)});
            p.close();
        }
        if (next() % 4 == 0) {
            strokeOut.clear();
            StrokeStyle st;
            st.width = static_cast<float>(next() % 40) / 4;
            st.join = static_cast<Join>(next() % 3);
            st.startCap = static_cast<Cap>(next() % 3);
            stroke(p, st, strokeOut);
            std::swap(p, strokeOut);
        }
        FillOptions opt;
        opt.rule = next() % 2 ? FillRule::NonZero : FillRule::EvenOdd;
        opt.antiAlias = next() % 3 != 0;
        opt.clip = next() % 3 == 0 ? &clip : nullptr;
        opt.dx = next() % 5 == 0 ? coord(w) : 0;
        r.fill(s, p, paints[next() % 3], opt);
        Mask m;
        m.reset(w, h);
        r.fillMask(m, p, opt);

        Canvas check(w, h);
        r.fill(check.surface(), polygon({{1, 1}, {4, 1}, {4, 4}, {1, 4}}), Paint::solid(kWhite));
        ASSERT_EQ(check.area(), 9.0) << "iteration " << iter;
    }
    for (int y = 0; y < h + 2 * guard; ++y)
        for (int x = 0; x < stride; ++x) {
            const bool inside = y >= guard && y < guard + h && x >= guard * 4 && x < (guard + w) * 4;
            if (!inside) {
                ASSERT_EQ(buf[static_cast<std::size_t>(y) * stride + x], 0xAB)
                    << "byte " << x << " of row " << y;
            }
        }
}

// Fills of one picture that meet edge to edge, drawn together: their coverages add up, so
// the shared edge is as solid as the interiors, and where they overlap the later is on top.
TEST(Raster, FillsDrawnTogetherLeaveNoSeam) {
    const Color red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // A 40 x 30 rectangle split along its diagonal, on a transparent surface: every pixel
    // inside is fully covered, red and blue summing to the whole.
    const Path upper = polygon({{4, 4}, {44, 4}, {44, 34}});
    const Path lower = polygon({{4, 4}, {44, 34}, {4, 34}});
    Rasterizer r;
    for (bool antiAlias : {true, false}) {
        SCOPED_TRACE(antiAlias ? "anti-aliased" : "aliased");
        Canvas cv(48, 38);
        const Rasterizer::Fill both[] = {{&upper, Paint::solid(red)}, {&lower, Paint::solid(blue)}};
        FillOptions opt;
        opt.antiAlias = antiAlias;
        r.fillTogether(cv.surface(), both, opt);
        EXPECT_NEAR(cv.area(), 40.0 * 30.0, 0.5);
        for (int y = 4; y < 34; ++y) {
            for (int x = 4; x < 44; ++x) {
                const std::uint8_t* p = cv.at(x, y);
                ASSERT_EQ(p[3], 255) << x << "," << y;
                ASSERT_GE(p[0] + p[2], 253) << x << "," << y;
            }
        }
        EXPECT_EQ(cv.alpha(3, 20), 0);
        EXPECT_EQ(cv.alpha(44, 20), 0);

        // The mask of the same two is solid along the diagonal too.
        Mask m;
        m.reset(48, 38);
        const Path* paths[] = {&upper, &lower};
        r.fillMaskTogether(m, paths, opt);
        for (int y = 4; y < 34; ++y)
            for (int x = 4; x < 44; ++x)
                ASSERT_EQ(m.at(x, y), 255) << x << "," << y;
        EXPECT_EQ(m.at(2, 2), 0);
    }

    // Overlaps: the later fill lies on top, translucent or not, with a gradient as well.
    const Path square = polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    const Path inner = polygon({{2.5f, 2.5f}, {6, 2.5f}, {6, 6}, {2.5f, 6}});
    Gradient g;
    g.addStop(0, {0, 255, 0, 255});
    g.addStop(255, {0, 255, 0, 255});
    const struct {
        const char* name;
        Paint top;
        std::uint8_t expect[4]; // at (4, 4), over opaque red
    } overlaps[] = {
        {"opaque", Paint::solid(blue), {0, 0, 255, 255}},
        {"translucent", Paint::solid({0, 0, 255, 128}), {127, 0, 128, 255}},
        {"gradient", Paint::fromGradient(g), {0, 255, 0, 255}},
    };
    for (const auto& c : overlaps) {
        SCOPED_TRACE(c.name);
        Canvas cv(8, 8);
        const Rasterizer::Fill fills[] = {{&square, Paint::solid(red)}, {&inner, c.top}};
        r.fillTogether(cv.surface(), fills);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(cv.at(4, 4)[k], c.expect[k], 1);
        EXPECT_EQ(cv.at(0, 0)[0], 255);
        EXPECT_EQ(cv.alpha(2, 2), 255); // the inner square's anti-aliased corner over red
    }

    // Fills that do not touch come out exactly as drawn one by one, clipped or not.
    Mask clip;
    clip.reset(20, 10);
    r.fillMask(clip, polygon({{0, 0}, {12.5f, 0}, {12.5f, 10}, {0, 10}}));
    const Path a = polygon({{1.25f, 1.5f}, {7.5f, 2}, {5, 8.75f}});
    const Path b = polygon({{10.5f, 1}, {18, 1.25f}, {18, 9}, {11, 7.5f}});
    const Mask* const clips[] = {nullptr, &clip};
    for (const Mask* m : clips) {
        Canvas one(20, 10), together(20, 10);
        clear(one.surface(), {30, 60, 90, 255});
        clear(together.surface(), {30, 60, 90, 255});
        FillOptions opt;
        opt.clip = m;
        r.fill(one.surface(), a, Paint::solid({200, 100, 50, 200}), opt);
        r.fill(one.surface(), b, Paint::fromGradient(g), opt);
        const Rasterizer::Fill fills[] = {{&a, Paint::solid({200, 100, 50, 200})},
                                          {&b, Paint::fromGradient(g)}};
        r.fillTogether(together.surface(), fills, opt);
        for (std::size_t i = 0; i < one.px.size(); ++i)
            ASSERT_NEAR(one.px[i], together.px[i], 1) << "byte " << i << (m ? " clipped" : "");
    }
}

// Fills drawn together come out as their coverages summed pixel by pixel (each fill's
// coverage taken on its own), the sum composited once; the order of rounding may differ
// by 1 from that. A disc cut into wedges around an off-grid centre has shared edges in
// every direction; a translucent square lies over part of it, and an opaque one under.
TEST(Raster, FillsTogetherMatchTheirSummedCoverages) {
    std::vector<Path> paths;
    std::vector<Color> colors;
    paths.push_back(polygon({{3.3f, 4.6f}, {20.2f, 4.1f}, {19.8f, 30.7f}}));
    colors.push_back({10, 200, 30, 255});
    const float cx = 23.37f, cy = 19.61f, radius = 15.3f;
    const int wedges = 7, steps = 63;
    for (int k = 0; k < wedges; ++k) {
        Path wedge;
        std::vector<Point> pts{{cx, cy}};
        for (int j = steps * k / wedges; j <= steps * (k + 1) / wedges; ++j) {
            const float a = static_cast<float>(j) * 2 * std::numbers::pi_v<float> / steps;
            pts.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
        }
        wedge.addPolygon(pts.data(), pts.size(), true);
        paths.push_back(wedge);
        colors.push_back({static_cast<std::uint8_t>(40 * k), static_cast<std::uint8_t>(255 - 30 * k), 90,
                          static_cast<std::uint8_t>(k % 3 == 1 ? 140 : 255)});
    }
    paths.push_back(polygon({{14.5f, 12.25f}, {30.75f, 13.5f}, {29.5f, 26.2f}, {15.1f, 25.5f}}));
    colors.push_back({250, 250, 20, 100});

    Mask clip;
    clip.reset(48, 40);
    Rasterizer r;
    r.fillMask(clip, polygon({{0, 0}, {40.5f, 2.3f}, {36.2f, 38.7f}, {2, 33.4f}}));
    for (const Mask* m : {static_cast<const Mask*>(nullptr), static_cast<const Mask*>(&clip)}) {
        SCOPED_TRACE(m ? "clipped" : "unclipped");
        FillOptions opt;
        opt.clip = m;
        Canvas cv(48, 40);
        clear(cv.surface(), {60, 70, 80, 255});
        std::vector<Rasterizer::Fill> fills;
        for (std::size_t k = 0; k < paths.size(); ++k)
            fills.push_back({&paths[k], Paint::solid(colors[k])});
        r.fillTogether(cv.surface(), fills, opt);

        // Each fill's own coverage, then the sums by hand.
        std::vector<Mask> covs(paths.size());
        for (std::size_t k = 0; k < paths.size(); ++k) {
            covs[k].reset(48, 40);
            r.fillMask(covs[k], paths[k]);
        }
        int shared = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 48; ++x) {
                std::uint32_t sum = 0;
                unsigned used = 0;
                int partial = 0;
                for (std::size_t k = 0; k < paths.size(); ++k) {
                    const unsigned c = covs[k].at(x, y);
                    if (c == 0)
                        continue;
                    partial += c < 255;
                    const Color col = colors[k];
                    const std::uint32_t s = premultiply(col.r, col.g, col.b, col.a);
                    const unsigned pa = s >> 24;
                    if (c == 255) {
                        sum = pa == 255 || used == 0 ? s : addBytesSat(s, mulBytes(sum, 255u - pa));
                        used = 255;
                    } else if (used + c <= 255) {
                        sum = addBytesSat(sum, mulBytes(s, c));
                        used += c;
                    } else {
                        const unsigned keep = 255u - ((used + c - 255) * pa + used / 2) / used;
                        sum = addBytesSat(mulBytes(s, c), mulBytes(sum, keep));
                        used = 255;
                    }
                }
                shared += partial > 1;
                if (m)
                    sum = mulBytes(sum, m->at(x, y));
                const std::uint32_t bg = 60 | (70 << 8) | (80 << 16) | (255u << 24);
                const std::uint32_t want = addBytesSat(sum, mulBytes(bg, 255u - (sum >> 24)));
                for (int ch = 0; ch < 4; ++ch) {
                    const int d = std::abs(int(cv.at(x, y)[ch]) - int((want >> (8 * ch)) & 255));
                    ASSERT_LE(d, 1) << x << "," << y << " channel " << ch;
                }
            }
        }
        EXPECT_GT(shared, 60); // the case has many pixels on shared edges
    }
}

TEST(Raster, ManyFillsTogetherOnAWideSurface) {
    // More fills than one sweep's accumulators hold on a row this wide: they are swept in
    // groups, and every one of them is drawn. A damaged path among them is skipped.
    const int n = 1500;
    Canvas cv(4 * n + 10, 3);
    std::vector<Path> paths;
    for (int i = 0; i < n; ++i)
        paths.push_back(polygon({{4.0f * i, 0}, {4.0f * i + 4, 0}, {4.0f * i + 4, 3}, {4.0f * i, 3}}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    paths.push_back(polygon({{0, 0}, {nan, 1}, {5, 2}}));
    std::vector<Rasterizer::Fill> fills;
    for (const Path& p : paths)
        fills.push_back({&p, Paint::solid(kWhite)});
    Rasterizer r;
    r.fillTogether(cv.surface(), fills);
    EXPECT_NEAR(cv.area(), 4.0 * n * 3, 0.01);
    EXPECT_EQ(cv.alpha(4 * n - 1, 2), 255);
    EXPECT_EQ(cv.alpha(4 * n, 0), 0);
}

TEST(Raster, LargeSurfacesAreFilledInBands) {
    // Taller than one band of the accumulator: the triangle must come out whole and exact.
    Canvas cv(3000, 2000);
    Rasterizer r;
    r.fill(cv.surface(), polygon({{0.5f, 0.5f}, {2999.5f, 0.5f}, {0.5f, 1999.5f}}), Paint::solid(kWhite));
    EXPECT_NEAR(cv.area(), 2999.0 * 1999.0 / 2, 20.0); // a lost or doubled row would be ~1500 off
    EXPECT_EQ(cv.alpha(10, 1990), 255);
    EXPECT_EQ(cv.alpha(2990, 10), 0);

    // Fills swept together, in bands too: the two halves of the rectangle leave no gap.
    Canvas both(3000, 2000);
    const Path lower = polygon({{0.5f, 0.5f}, {2999.5f, 1999.5f}, {0.5f, 1999.5f}});
    const Path upper = polygon({{0.5f, 0.5f}, {2999.5f, 0.5f}, {2999.5f, 1999.5f}});
    const Rasterizer::Fill fills[] = {{&lower, Paint::solid(kWhite)}, {&upper, Paint::solid(kWhite)}};
    r.fillTogether(both.surface(), fills);
    EXPECT_NEAR(both.area(), 2999.0 * 1999.0, 20.0);
    for (int y = 1; y < 1999; y += 7)
        ASSERT_EQ(both.alpha(y * 3 / 2, y), 255) << "on the diagonal at row " << y;
}

} // namespace
} // namespace vexlo::swf::render::raster::test
