#include "swf/render/raster/raster.h"

namespace vexlo::raster {

struct Rasterizer::Impl {};

void clear(const Surface&, Color) {}
void Mask::reset(int w, int h) {
    w_ = w < 0 ? 0 : w;
    h_ = h < 0 ? 0 : h;
    data_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), 0);
    bounds_ = {};
}
void Mask::fillAll() {}
void Mask::intersect(const Mask&) {}
Rasterizer::Rasterizer() : impl_(std::make_unique<Impl>()) {}
Rasterizer::~Rasterizer() = default;
void Rasterizer::fill(const Surface&, const Path&, const Paint&, const FillOptions&) {}
void Rasterizer::fillMask(Mask&, const Path&, const FillOptions&) {}

} // namespace vexlo::raster
