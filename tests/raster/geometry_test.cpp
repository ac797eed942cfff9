#include "swf/render/raster/geometry.h"
#include "tests/raster/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace vexlo::swf::render::raster::test {
namespace {

TEST(Geometry, MatrixComposeAndInvert) {
    const Matrix m{2, 0.5f, -1, 3, 10, -4};
    const Matrix t = Matrix::translate(5, 6);
    const Point p{1.5f, -2};
    const Point a = (t * m).apply(p), b = t.apply(m.apply(p));
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    Matrix inv;
    ASSERT_TRUE(m.invert(&inv));
    const Point back = inv.apply(m.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-5);
    EXPECT_NEAR(back.y, p.y, 1e-5);
    EXPECT_FALSE((Matrix{1, 2, 2, 4, 0, 0}).invert(&inv));
    EXPECT_FALSE((Matrix{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0}).invert(&inv));
}

// Distance from p to the curve's piece between parameters t0 and t1.
double distToQuad(Point p, Point p0, Point c, Point p2, double t0, double t1) {
    double best = 1e300;
    for (int i = 0; i <= 1000; ++i) {
        const double t = t0 + (t1 - t0) * i / 1000.0, u = 1 - t;
        const double x = u * u * p0.x + 2 * u * t * c.x + t * t * p2.x;
        const double y = u * u * p0.y + 2 * u * t * c.y + t * t * p2.y;
        best = std::min(best, std::hypot(x - p.x, y - p.y));
    }
    return best;
}

TEST(Geometry, FlatteningKeepsToleranceAndScalesWithTheCurve) {
    // The same curve in twips at two scales: chords stay within tolerance in device
    // pixels, and the larger scale needs more of them.
    CurvePath curve;
    curve.moveTo({0, 0});
    curve.quadTo({2000, 4000}, {4000, 0});
    curve.close();
    std::size_t previous = 0;
    for (float scale : {0.05f, 0.5f}) {
        Path out;
        flatten(curve, Matrix::scale(scale, scale), 0.25f, out);
        ASSERT_EQ(out.contours().size(), 1u);
        EXPECT_TRUE(out.contours()[0].closed);
        const auto& pts = out.points();
        const Point p0{0, 0}, c{2000 * scale, 4000 * scale}, p2{4000 * scale, 0};
        EXPECT_FLOAT_EQ(pts.back().x, p2.x);
        // Chord i spans parameters (i-1)/n .. i/n.
        const double n = static_cast<double>(pts.size() - 1);
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const Point mid{(pts[i - 1].x + pts[i].x) / 2, (pts[i - 1].y + pts[i].y) / 2};
            EXPECT_LE(distToQuad(mid, p0, c, p2, (i - 1) / n, i / n), 0.25 + 1e-3);
        }
        EXPECT_GT(pts.size(), previous);
        previous = pts.size();
    }
    // Hostile curves stay bounded.
    Path out;
    flattenQuad({0, 0}, {3e38f, 3e38f}, {-3e38f, 0}, 0.25f, out);
    flattenQuad({0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {1, 0}, 0.25f, out);
    flattenQuad({0, 0}, {5, 5}, {10, 0}, 0, out);
    EXPECT_LE(out.points().size(), 1000u);
}

TEST(Geometry, PathBuildsContours) {
    Path p;
    p.lineTo({1, 1}); // starts a contour
    p.lineTo({2, 1});
    p.close();
    p.lineTo({5, 5}); // continues from the closed contour's start
    p.moveTo({9, 9});
    ASSERT_EQ(p.contours().size(), 3u);
    EXPECT_EQ(p.contours()[0].count, 2u);
    EXPECT_TRUE(p.contours()[0].closed);
    EXPECT_EQ(p.contours()[1].count, 2u);
    EXPECT_FLOAT_EQ(p.points()[p.contours()[1].first].x, 1);
    const Rect b = p.bounds();
    EXPECT_FLOAT_EQ(b.x0, 1);
    EXPECT_FLOAT_EQ(b.y1, 9);
}

// The area a stroke covers, measured by filling it.
double strokeArea(const Path& line, const StrokeStyle& st) {
    Path poly;
    stroke(line, st, poly);
    Canvas cv(64, 64);
    Rasterizer r;
    r.fill(cv.surface(), poly, Paint::solid(kWhite));
    return cv.area();
}

TEST(Geometry, StrokeCapsAndJoins) {
    Path straight;
    straight.moveTo({10, 10});
    straight.lineTo({30, 10});
    Path corner; // a right angle, outer corner at the top right
    corner.moveTo({10, 10});
    corner.lineTo({30, 10});
    corner.lineTo({30, 30});
    Path dotPath;
    dotPath.moveTo({20, 20});
    dotPath.lineTo({20, 20});
    Path box;
    const Point sq[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    box.addPolygon(sq, 4, true);
    Path hair;
    hair.moveTo({2, 5.5f});
    hair.lineTo({12, 5.5f});

    const double pi = std::numbers::pi;
    // The corner: two 20x4 bars overlap in 2x2, the outer 2x2 corner square gets the join.
    const double cornerBase = 80 + 80 - 4;
    struct Case {
        std::string name;
        const Path* path;
        float width;
        Cap cap;
        Join join;
        float miterLimit;
        double area;
    } cases[] = {
        {"no caps", &straight, 4, Cap::None, Join::Round, 3, 80},
        {"square caps", &straight, 4, Cap::Square, Join::Round, 3, 96},
        {"round caps", &straight, 4, Cap::Round, Join::Round, 3, 80 + pi * 4},
        {"bevel join", &corner, 4, Cap::None, Join::Bevel, 3, cornerBase + 2},
        {"round join", &corner, 4, Cap::None, Join::Round, 3, cornerBase + pi},
        {"miter join", &corner, 4, Cap::None, Join::Miter, 3, cornerBase + 4},
        // Tip at 2*sqrt(2) from the corner, cut at 2: loses a triangle with legs 4 - 2*sqrt(2).
        {"miter cut by its limit", &corner, 4, Cap::None, Join::Miter, 1,
         cornerBase + 4 - std::pow(4 - 2 * std::sqrt(2), 2) / 2},
        {"closed outline", &box, 2, Cap::Round, Join::Miter, 3, 144 - 64},
        {"round dot", &dotPath, 4, Cap::Round, Join::Round, 3, pi * 4},
        {"square dot", &dotPath, 4, Cap::Square, Join::Round, 3, 16},
        {"no-cap dot", &dotPath, 4, Cap::None, Join::Round, 3, 0},
        {"hairline is one pixel", &hair, 0.1f, Cap::None, Join::Round, 3, 10},
        {"zero width is a hairline", &hair, 0, Cap::None, Join::Round, 3, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrokeStyle st;
        st.width = c.width;
        st.startCap = st.endCap = c.cap;
        st.join = c.join;
        st.miterLimit = c.miterLimit;
        st.tolerance = 0.005f;
        EXPECT_NEAR(strokeArea(*c.path, st), c.area, 0.02 * c.area + 0.05);
    }
}

Path circle(float r, int segments, bool closed, double sweep = 2 * std::numbers::pi) {
    Path p;
    const int n = closed ? segments : segments + 1;
    for (int i = 0; i < n; ++i) {
        const double a = sweep * i / segments;
        p.lineTo({static_cast<float>(32 + r * std::cos(a)), static_cast<float>(32 + r * std::sin(a))});
    }
    if (closed)
        p.close();
    return p;
}

TEST(Geometry, StrokeAlongFlattenedCurves) {
    // Gentle joints become one strip; every join style must give the same ring.
    const double pi = std::numbers::pi;
    const Path ring = circle(20, 96, true), arc = circle(20, 48, false, pi), small = circle(3, 40, true);
    struct Case {
        std::string name;
        const Path* path;
        float width;
        Join join;
        double area;
    } cases[] = {
        {"ring, round joins", &ring, 4, Join::Round, 2 * pi * 20 * 4},
        {"ring, miter joins", &ring, 4, Join::Miter, 2 * pi * 20 * 4},
        {"ring, bevel joins", &ring, 4, Join::Bevel, 2 * pi * 20 * 4},
        {"half ring with round caps", &arc, 4, Join::Round, pi * 20 * 4 + pi * 4},
        // Wider than the circle: the inner side folds over, the result is a disc.
        {"thick stroke on a small circle", &small, 8, Join::Round, pi * 7 * 7},
        {"thick miter stroke on a small circle", &small, 8, Join::Miter, pi * 7 * 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StrokeStyle st;
        st.width = c.width;
        st.join = c.join;
        st.tolerance = 0.05f;
        EXPECT_NEAR(strokeArea(*c.path, st), c.area, 0.005 * c.area);
    }
}

TEST(Geometry, ThinStrokeCornersDoNotOverlap) {
    // A staircase of 19 right-angle corners, 1.5 px wide, off the pixel grid. Pieces that
    // overlapped at corners would add their anti-aliased edges up and darken every corner.
    Path stairs;
    float x = 3.3f, y = 3.7f;
    stairs.moveTo({x, y});
    for (int i = 0; i < 20; ++i) {
        (i % 2 ? y : x) += 5;
        stairs.lineTo({x, y});
    }
    const double hw2 = 0.75 * 0.75, corners = 19;
    struct Case {
        Join join;
        double area; // length * width, less what each corner style cuts off the miter
    } cases[] = {
        {Join::Miter, 150},
        {Join::Round, 150 - corners * hw2 * (1 - std::numbers::pi / 4)},
        {Join::Bevel, 150 - corners * hw2 / 2},
    };
    for (const auto& c : cases) {
        StrokeStyle st;
        st.width = 1.5f;
        st.join = c.join;
        st.startCap = st.endCap = Cap::None;
        st.tolerance = 0.01f;
        EXPECT_NEAR(strokeArea(stairs, st), c.area, 0.3) << "join " << static_cast<int>(c.join);
    }
}

TEST(Geometry, StrokeSurvivesSharpTurnsAndHostileInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A U-turn and a spike: no cancellation holes, the result covers at least the bar.
    for (Join j : {Join::Round, Join::Bevel, Join::Miter}) {
        Path u;
        u.moveTo({10, 20});
        u.lineTo({40, 20});
        u.lineTo({10, 20.001f});
        StrokeStyle st;
        st.width = 6;
        st.join = j;
        st.startCap = st.endCap = Cap::None;
        Path poly;
        stroke(u, st, poly);
        Canvas cv(64, 64);
        Rasterizer r;
        r.fill(cv.surface(), poly, Paint::solid(kWhite));
        EXPECT_GE(cv.area(), 30 * 6 - 1);
        EXPECT_EQ(cv.alpha(25, 20), 255);
    }
    Path bad;
    bad.moveTo({0, 0});
    bad.lineTo({nan, 3});
    bad.lineTo({5, 5});
    bad.moveTo({1e30f, 1e30f});
    bad.lineTo({-1e30f, 1e30f});
    StrokeStyle st;
    st.width = std::numeric_limits<float>::infinity();
    Path poly;
    stroke(bad, st, poly);
    st.width = nan;
    st.tolerance = nan;
    stroke(bad, st, poly);
    Canvas cv(8, 8);
    Rasterizer r;
    r.fill(cv.surface(), poly, Paint::solid(kWhite));
    SUCCEED();
}

} // namespace
} // namespace vexlo::swf::render::raster::test
