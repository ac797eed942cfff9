// The pixel buffer the rasterizer draws into, and integer pixel rectangles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "swf/render/raster/paint.h"

namespace vexlo::swf::render::raster {

// A caller-owned pixel buffer: rows of `width` pixels, 4 bytes each in memory order
// R, G, B, A, PREMULTIPLIED alpha. `stride` is the distance between rows in bytes, at
// least width * 4 in size; negative for bottom-up buffers, with `pixels` at the top row.
// Compositing is source-over. The frame renderer clears it first (e.g. to an opaque
// background with `clear`).
struct Surface {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    std::uint8_t* row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
};

// Sets every pixel of `s` to `c` (straight alpha; stored premultiplied).
void clear(const Surface& s, Color c);

// Integer pixel rectangle [x0, x1) x [y0, y1).
struct IntRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

} // namespace vexlo::swf::render::raster
