#include "swf/render/raster/surface.h"

#include "swf/render/raster/pixel.h"

namespace vexlo::swf::render::raster {

void clear(const Surface& s, Color c) {
    if (!s.pixels || s.width <= 0 || s.height <= 0)
        return;
    const std::uint32_t v = premultiply(c.r, c.g, c.b, c.a);
    // Local copies: the byte stores below could alias the surface's own fields.
    const int w = s.width, h = s.height;
    for (int y = 0; y < h; ++y) {
        storeRun(s.row(y), w, v);
    }
}

} // namespace vexlo::swf::render::raster
