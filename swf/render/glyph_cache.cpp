#include "swf/render/glyph_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "swf/render/raster/pixel.h"

namespace vexlo::swf::render {

namespace {

// Kept coverage beyond this is dropped, all of it, and built again as needed.
constexpr size_t kMaxBytes = size_t{16} << 20;

} // namespace

size_t GlyphCache::Hash::operator()(const Key& k) const {
    size_t h = std::hash<const void*>()(k.outline);
    for (uint32_t v : {std::bit_cast<uint32_t>(k.sx), std::bit_cast<uint32_t>(k.sy), uint32_t(k.fx),
                       uint32_t(k.fy), uint32_t(k.evenOdd)})
        h = (h ^ v) * 0x100000001b3ull;
    return h;
}

void GlyphCache::trim() {
    if (bytes_ > kMaxBytes)
        clear();
}

void GlyphCache::clear() {
    glyphs_.clear();
    bytes_ = 0;
}

const GlyphCache::Coverage* GlyphCache::get(raster::Rasterizer& rasterizer, const raster::CurvePath& outline,
                                            float sx, float sy, int fx, int fy, bool evenOdd) {
    const Key key{&outline, sx, sy, fx, fy, evenOdd};
    if (auto it = glyphs_.find(key); it != glyphs_.end())
        return &it->second;
    // The outline's box (control points included) at this size and offset.
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const raster::Point& p : outline.points()) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const float ox = float(fx) * 0.25f, oy = float(fy) * 0.25f;
    const float ax = std::min(sx * x0, sx * x1) + ox, bx = std::max(sx * x0, sx * x1) + ox;
    const float ay = std::min(sy * y0, sy * y1) + oy, by = std::max(sy * y0, sy * y1) + oy;
    Coverage c;
    if (!outline.points().empty()) {
        if (!(bx - ax <= kMaxSize && by - ay <= kMaxSize))
            return nullptr; // too large, or not finite
        c.x0 = int(std::floor(ax)) - 1;
        c.y0 = int(std::floor(ay)) - 1;
        c.w = int(std::ceil(bx)) + 1 - c.x0;
        c.h = int(std::ceil(by)) + 1 - c.y0;
        mask_.reset(c.w, c.h);
        path_.clear();
        // As finely as shapes are flattened, so that glyphs look the same either way.
        raster::flatten(outline, raster::Matrix{sx, 0, 0, sy, ox - float(c.x0), oy - float(c.y0)}, 0.05f,
                        path_);
        raster::FillOptions opt;
        opt.rule = evenOdd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero;
        rasterizer.fillMask(mask_, path_, opt);
        c.values.resize(size_t(c.w) * size_t(c.h));
        for (int y = 0; y < c.h; ++y)
            std::memcpy(&c.values[size_t(y) * size_t(c.w)], std::as_const(mask_).row(y), size_t(c.w));
    }
    bytes_ += c.values.size() + sizeof(Coverage);
    return &glyphs_.emplace(key, std::move(c)).first->second;
}

void GlyphCache::draw(const raster::Surface& dst, const Coverage& c, int x, int y, uint32_t color,
                      const raster::Mask* clip, std::vector<uint8_t>& row) {
    // Outside the clip mask nothing shows.
    const int left = std::max(0, x + c.x0), top = std::max(0, y + c.y0);
    const int right = std::min({dst.width, x + c.x0 + c.w, clip ? clip->width() : dst.width});
    const int bottom = std::min({dst.height, y + c.y0 + c.h, clip ? clip->height() : dst.height});
    if (right <= left)
        return;
    const bool opaque = (color >> 24) == 255;
    row.resize(size_t(right - left));
    for (int yy = top; yy < bottom; ++yy) {
        const uint8_t* cov = &c.values[size_t(yy - y - c.y0) * size_t(c.w) + size_t(left - x - c.x0)];
        if (clip) {
            const uint8_t* m = clip->row(yy) + left;
            for (int i = 0; i < right - left; ++i)
                row[size_t(i)] = raster::mul255(cov[i], m[i]);
            cov = row.data();
        }
        raster::blendColor(dst.row(yy) + std::ptrdiff_t{left} * 4, right - left, cov, color, opaque);
    }
}

} // namespace vexlo::swf::render
