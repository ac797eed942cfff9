#include "swf/render/filters/blur.h"

#include <algorithm>
#include <cstddef>

namespace vexlo::swf::render::filters {

namespace {

// One box pass over `count` pixels `step` bytes apart: out[i] = sum(in[i-r .. i+r]) / (2r+1).
// The line is copied first so the sum reads the unblurred values.
void blurLine(uint8_t* p, int count, int step, int r, std::vector<uint32_t>& line) {
    line.resize(size_t(count) * 4);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            line[size_t(i) * 4 + c] = p[std::ptrdiff_t(i) * step + c];
    const uint32_t window = uint32_t(2 * r + 1);
    // Division by the window as a multiply and shift; sums stay below 2^17, the product below 2^49.
    const uint64_t scale = (uint64_t{1} << 32) / window;
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < std::min(r, count); ++i)
        for (int c = 0; c < 4; ++c)
            sum[c] += line[size_t(i) * 4 + c];
    for (int i = 0; i < count; ++i) {
        const int enter = i + r, leave = i - r - 1;
        for (int c = 0; c < 4; ++c) {
            if (enter < count)
                sum[c] += line[size_t(enter) * 4 + c];
            if (leave >= 0)
                sum[c] -= line[size_t(leave) * 4 + c];
            p[std::ptrdiff_t(i) * step + c] = uint8_t((sum[c] * scale + (scale >> 1)) >> 32);
        }
    }
}

} // namespace

void boxBlur(uint8_t* rgba, int width, int height, int stride, int radiusX, int radiusY, int passes,
             std::vector<uint32_t>& scratch) {
    if (!rgba || width <= 0 || height <= 0)
        return;
    radiusX = std::clamp(radiusX, 0, kMaxBlurRadius);
    radiusY = std::clamp(radiusY, 0, kMaxBlurRadius);
    passes = std::clamp(passes, 0, kMaxBlurPasses);
    for (int pass = 0; pass < passes; ++pass) {
        if (radiusX > 0)
            for (int y = 0; y < height; ++y)
                blurLine(rgba + std::ptrdiff_t(y) * stride, width, 4, radiusX, scratch);
        if (radiusY > 0)
            for (int x = 0; x < width; ++x)
                blurLine(rgba + std::ptrdiff_t(x) * 4, height, stride, radiusY, scratch);
    }
}

} // namespace vexlo::swf::render::filters
