#include "swf/render/raster/mask.h"

#include <algorithm>
#include <cstring>

#include "swf/render/raster/pixel.h"

namespace vexlo::swf::render::raster {

void Mask::reset(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == 0 || h == 0)
        w = h = 0;
    if (w == w_ && h == h_) {
        // Outside the bounds everything is 0 already.
        for (int y = bounds_.y0; y < bounds_.y1; ++y)
            std::memset(rowData(y) + bounds_.x0, 0, static_cast<std::size_t>(bounds_.x1 - bounds_.x0));
    } else {
        w_ = w;
        h_ = h;
        data_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), 0);
    }
    bounds_ = {};
}

void Mask::fillAll() {
    std::fill(data_.begin(), data_.end(), std::uint8_t{255});
    bounds_ = {0, 0, w_, h_};
}

void Mask::intersect(const Mask& other) {
    IntRect nb{std::max(bounds_.x0, other.bounds_.x0), std::max(bounds_.y0, other.bounds_.y0),
               std::min(bounds_.x1, other.bounds_.x1), std::min(bounds_.y1, other.bounds_.y1)};
    if (nb.empty())
        nb = {};
    // Only the old bounds can hold non-zero values; clear what falls outside the new ones.
    for (int y = bounds_.y0; y < bounds_.y1; ++y) {
        std::uint8_t* p = rowData(y);
        if (y < nb.y0 || y >= nb.y1) {
            std::memset(p + bounds_.x0, 0, static_cast<std::size_t>(bounds_.x1 - bounds_.x0));
            continue;
        }
        const std::uint8_t* q = other.row(y);
        for (int x = bounds_.x0; x < bounds_.x1; ++x)
            p[x] = (x >= nb.x0 && x < nb.x1) ? mul255(p[x], q[x]) : 0;
    }
    bounds_ = nb;
}

} // namespace vexlo::swf::render::raster
