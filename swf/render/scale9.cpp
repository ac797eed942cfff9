#include "swf/render/scale9.h"

#include <algorithm>
#include <cmath>

#include "swf/reader.h"

namespace vexlo::swf::render {

std::map<uint16_t, swf::Rect> readScalingGrids(const swf::Movie& movie) {
    std::map<uint16_t, swf::Rect> grids;
    for (const swf::TagRecord& t : movie.tags) {
        if (t.code != swf::tag::DefineScalingGrid)
            continue;
        swf::Reader r(t.body);
        const uint16_t id = r.u16();
        const swf::Rect grid = r.rect();
        if (r.ok() && grid.xMax > grid.xMin && grid.yMax > grid.yMin)
            grids.try_emplace(id, grid);
    }
    return grids;
}

bool GridWarp::Axis::set(float lo, float hi, float gLo, float gHi, float scale) {
    b0 = lo;
    b1 = hi;
    g0 = std::clamp(gLo, lo, hi);
    g1 = std::clamp(gHi, lo, hi);
    corner = middle = 1;
    mid0 = g0;
    const float left = g0 - b0, right = b1 - g1, mid = g1 - g0, target = (b1 - b0) * scale;
    if (!(mid > 0) || !(scale > 0) || !std::isfinite(target) || std::fabs(scale - 1) < 1e-4f)
        return false;
    if (left + right <= target) {
        // The corners as they were; the middle takes what is left.
        corner = 1 / scale;
        middle = (target - left - right) / (scale * mid);
    } else {
        // Narrower than its corners: they shrink together and the middle vanishes.
        corner = target / (left + right) / scale;
        middle = 0;
    }
    mid0 = b0 + left * corner;
    return true;
}

float GridWarp::Axis::map(float v) const {
    if (v < g0)
        return b0 + (v - b0) * corner;
    if (v > g1)
        return b1 - (b1 - v) * corner;
    return mid0 + (v - g0) * middle;
}

bool GridWarp::set(const raster::Rect& bounds, const swf::Rect& grid, float scaleX, float scaleY) {
    const bool bendX = x_.set(bounds.x0, bounds.x1, float(grid.xMin), float(grid.xMax), scaleX);
    const bool bendY = y_.set(bounds.y0, bounds.y1, float(grid.yMin), float(grid.yMax), scaleY);
    return bendX || bendY;
}

namespace {

raster::CurvePath warpPath(const raster::CurvePath& in, const raster::Matrix& child, const GridWarp& warp) {
    raster::CurvePath out;
    const auto& pts = in.points();
    size_t i = 0;
    auto next = [&] { return i < pts.size() ? warp.apply(child.apply(pts[i++])) : raster::Point{}; };
    for (raster::CurvePath::Verb v : in.verbs()) {
        switch (v) {
        case raster::CurvePath::Verb::Move:
            out.moveTo(next());
            break;
        case raster::CurvePath::Verb::Line:
            out.lineTo(next());
            break;
        case raster::CurvePath::Verb::Quad: {
            const raster::Point c = next();
            out.quadTo(c, next());
            break;
        }
        case raster::CurvePath::Verb::Close:
            out.close();
            break;
        }
    }
    return out;
}

void placeFill(FillStyle& fill, const raster::Matrix& child) {
    fill.gradient.toDevice = child * fill.gradient.toDevice;
    fill.bitmapMatrix = child * fill.bitmapMatrix;
}

} // namespace

Shape warpShape(const Shape& shape, const raster::Matrix& child, const GridWarp& warp) {
    Shape out;
    out.id = shape.id;
    out.version = shape.version;
    out.bounds = shape.bounds;
    out.nonZero = shape.nonZero;
    out.layers.reserve(shape.layers.size());
    const float widthScale = std::sqrt(std::fabs(child.a * child.d - child.b * child.c));
    for (const ShapeLayer& layer : shape.layers) {
        ShapeLayer& l = out.layers.emplace_back();
        l.isStroke = layer.isStroke;
        l.group = layer.group;
        l.fill = layer.fill;
        l.line = layer.line;
        placeFill(l.fill, child);
        placeFill(l.line.fill, child);
        l.line.width *= widthScale;
        l.path = warpPath(layer.path, child, warp);
    }
    return out;
}

} // namespace vexlo::swf::render
