// Coverage masks for clipping layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "swf/render/raster/surface.h"

namespace vexlo::swf::render::raster {

// An 8-bit coverage mask the size of a surface, for clipping layers (SWF clip depth):
// render the clip shapes into it with Rasterizer::fillMask, combine nested layers with
// intersect, and pass it in FillOptions::clip to fill through it. 0 hides, 255 shows.
class Mask {
public:
    // Resizes to w x h (negative counts as 0) and clears to 0 (everything hidden). At the
    // same size only the bounds are cleared, so a mask reused every frame costs no more
    // than what was drawn into it.
    void reset(int w, int h);
    // Sets every value to 255 (everything shown).
    void fillAll();
    // this = this * other / 255 on the common area; outside `other` becomes 0.
    void intersect(const Mask& other);

    int width() const { return w_; }
    int height() const { return h_; }
    // Writable row: the caller may set any value, so bounds() becomes the whole mask.
    std::uint8_t* row(int y) {
        bounds_ = {0, 0, w_, h_};
        return rowData(y);
    }
    const std::uint8_t* row(int y) const {
        return data_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
    }
    std::uint8_t at(int x, int y) const { return row(y)[x]; }
    // A rectangle outside which every value is 0 (may be larger than the exact one).
    IntRect bounds() const { return bounds_; }

private:
    friend class Rasterizer;
    std::uint8_t* rowData(int y) {
        return data_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
    }
    std::vector<std::uint8_t> data_;
    int w_ = 0, h_ = 0;
    IntRect bounds_;
};

} // namespace vexlo::swf::render::raster
