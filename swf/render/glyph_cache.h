// Glyphs of static text drawn from coverage kept between frames: a glyph at one size and
// one quarter-pixel offset is rasterized once, then each time only blended with its
// colour. Text whose matrix only scales and moves takes this road; the rest is filled as
// outlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "swf/render/raster/geometry.h"
#include "swf/render/raster/mask.h"
#include "swf/render/raster/raster.h"
#include "swf/render/raster/surface.h"

namespace vexlo::swf::render {

class GlyphCache {
public:
    // A glyph's coverage: w x h values whose first lies at (x0, y0) from the pixel
    // holding the glyph's origin.
    struct Coverage {
        int x0 = 0, y0 = 0, w = 0, h = 0;
        std::vector<uint8_t> values;
    };

    // Glyphs larger than this many pixels either way are better filled as outlines.
    static constexpr float kMaxSize = 160;
    // Drops everything kept once it passes its budget; call between uses of get's results.
    void trim();

    // The coverage of `outline` scaled by (sx, sy), its origin `fx`, `fy` quarters of a
    // pixel into its pixel; null when it is too large to keep. Valid until trim or clear.
    const Coverage* get(raster::Rasterizer& rasterizer, const raster::CurvePath& outline, float sx, float sy,
                        int fx, int fy, bool evenOdd);
    void clear();

    // Blends `c` (a premultiplied pixel) through the coverage placed at (x, y) of `dst`,
    // and through `clip` (the size of `dst`) when given.
    static void draw(const raster::Surface& dst, const Coverage& c, int x, int y, uint32_t color,
                     const raster::Mask* clip, std::vector<uint8_t>& row);

private:
    struct Key {
        const raster::CurvePath* outline;
        float sx, sy;
        int fx, fy;
        bool evenOdd;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, Coverage, Hash> glyphs_;
    size_t bytes_ = 0;
    raster::Mask mask_;
    raster::Path path_;
};

} // namespace vexlo::swf::render
