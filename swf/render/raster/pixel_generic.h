// The row operations without a vector unit (see pixel.h): they leave every pixel to the
// scalar loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlo::swf::render::raster::simd {

inline int storeRun(std::uint8_t*, int, std::uint32_t) {
    return 0;
}
inline int overColor(std::uint8_t*, int, std::uint32_t) {
    return 0;
}
inline int overPixels(std::uint8_t*, int, const std::uint32_t*) {
    return 0;
}
inline int uniteRow(std::uint8_t*, const std::uint8_t*, int) {
    return 0;
}
inline int mulRow(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int) {
    return 0;
}
inline int blendColor(std::uint8_t*, int, const std::uint8_t*, std::uint32_t, bool) {
    return 0;
}
inline int blendPixels(std::uint8_t*, int, const std::uint32_t*, const std::uint8_t*, unsigned) {
    return 0;
}
inline int compositeSums(std::uint8_t*, int, const std::uint32_t*, const std::uint8_t*) {
    return 0;
}
inline void prefetch(const std::uint8_t*, std::ptrdiff_t) {}

} // namespace vexlo::swf::render::raster::simd
