// The coverage sweep without a vector unit (see coverage.h): every cell goes through the
// scalar loop.
#pragma once

#include <cstdint>

namespace vexlo::swf::render::raster::simd {

template <bool EvenOdd> int coverageCells(float*, int x, int, float&, std::uint8_t*) {
    return x;
}

} // namespace vexlo::swf::render::raster::simd
