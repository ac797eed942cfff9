// A small RGBA surface for the rasterizer tests.
#pragma once

#include "swf/render/raster/raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vexlo::swf::render::raster::test {

struct Canvas {
    int w, h;
    std::vector<std::uint8_t> px;
    Canvas(int width, int height)
        : w(width), h(height), px(static_cast<std::size_t>(width) * height * 4, 0) {}
    Surface surface() { return {px.data(), w, h, static_cast<std::ptrdiff_t>(w) * 4}; }
    const std::uint8_t* at(int x, int y) const {
        return px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
    }
    int alpha(int x, int y) const { return at(x, y)[3]; }
    // Sum of alpha in pixels: the covered area when white was painted on transparent.
    double area() const {
        double s = 0;
        for (std::size_t i = 3; i < px.size(); i += 4)
            s += px[i];
        return s / 255.0;
    }
};

inline Path polygon(std::initializer_list<Point> pts) {
    Path p;
    p.addPolygon(pts.begin(), pts.size(), true);
    return p;
}

inline const Color kWhite{255, 255, 255, 255};

// Fills a w x h canvas with `paint` once as whole runs and once pixel by pixel, over the same
// translucent ground: paints with a run path must colour each pixel as the lone-pixel path does.
inline void expectRunsMatchLonePixels(Rasterizer& r, const Paint& paint, int w, int h) {
    const Path all = polygon({{0, 0}, {float(w), 0}, {float(w), float(h)}, {0, float(h)}});
    Canvas runs(w, h), lone(w, h);
    for (Canvas* cv : {&runs, &lone})
        r.fill(cv->surface(), all, Paint::solid({30, 160, 90, 170}));
    r.fill(runs.surface(), all, paint);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.fill(lone.surface(),
                   polygon({{float(x), float(y)},
                            {float(x + 1), float(y)},
                            {float(x + 1), float(y + 1)},
                            {float(x), float(y + 1)}}),
                   paint);
    EXPECT_EQ(runs.px, lone.px);
}

} // namespace vexlo::swf::render::raster::test
