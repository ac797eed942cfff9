// Box blur of premultiplied RGBA pixels, the building block of the blur, drop shadow,
// glow and bevel filters: `passes` box passes approach a Gaussian (3 is the high
// quality setting).
//
// Each pass is a horizontal then a vertical running sum, so the cost per pixel is the
// same whatever the radius. Radii are clamped to kMaxBlurRadius and passes to
// kMaxBlurPasses, so a hostile filter costs no more than the largest legal one.
#pragma once

#include <cstdint>
#include <vector>

namespace vexlo::swf::render::filters {

inline constexpr int kMaxBlurRadius = 255;
inline constexpr int kMaxBlurPasses = 15;

// Blurs `height` rows of `width` pixels (`stride` bytes apart) in place. radiusX and
// radiusY are half the box width minus a half pixel: a radius of r averages 2r+1 pixels.
// Pixels outside the buffer count as transparent. `scratch` is reused between calls.
void boxBlur(uint8_t* rgba, int width, int height, int stride, int radiusX, int radiusY, int passes,
             std::vector<uint32_t>& scratch);

} // namespace vexlo::swf::render::filters
