// The scaling grid (DefineScalingGrid) of a sprite or button: when the instance is
// stretched, the grid's four corners keep their size, its edges stretch along one axis
// and its middle along both. The container's own shapes are bent to match; what it holds
// inside further containers is only scaled.
#pragma once

#include <cstdint>
#include <map>

#include "swf/movie.h"
#include "swf/render/raster/geometry.h"
#include "swf/render/shape.h"

namespace vexlo::swf::render {

// The grids of a movie's characters (twips, in the character's coordinates), by id; the
// first for an id counts, and one with no area is left out.
std::map<uint16_t, swf::Rect> readScalingGrids(const swf::Movie& movie);

// How the container's coordinates bend, one axis at a time: corners drawn at 1/scale so
// that the instance's scale leaves them as they were.
class GridWarp {
public:
    // bounds: the container's content; scaleX, scaleY: its own scale (absolute).
    // False when the grid changes nothing (no stretch, or a grid outside the bounds).
    bool set(const raster::Rect& bounds, const swf::Rect& grid, float scaleX, float scaleY);
    raster::Point apply(raster::Point p) const { return {x_.map(p.x), y_.map(p.y)}; }

private:
    struct Axis {
        float b0 = 0, b1 = 0, g0 = 0, g1 = 0;
        float corner = 1, middle = 1; // factors for the corners and the middle
        float mid0 = 0;               // where the middle starts after the bend
        bool set(float lo, float hi, float gLo, float gHi, float scale);
        float map(float v) const;
    };
    Axis x_, y_;
};

// `shape` (in a child's twips) placed by `child` into the container and bent by `warp`;
// fills keep the child's matrix.
Shape warpShape(const Shape& shape, const raster::Matrix& child, const GridWarp& warp);

} // namespace vexlo::swf::render
