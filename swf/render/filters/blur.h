// Box blur of 8-bit pixels (premultiplied RGBA, or one alpha channel), the building block
// of the blur, drop shadow, glow and bevel filters: `passes` box passes approach a
// Gaussian (3 is the high quality setting).
//
// A box `width` pixels wide averages the pixels whose centres lie within it: for a width
// of 5, the pixel and two either side; for 4, the pixel, one either side and half of the
// next ones. Each pass is a horizontal then a vertical running sum, so the cost per pixel
// is the same whatever the width; averages are truncated, as the filters' pictures were
// made. Widths are clamped to kMaxBlurWidth and passes to kMaxBlurPasses, so a hostile
// filter costs no more than the largest legal one.
//
// The passes stream through the rows together: each keeps only the rows its box spans, so
// the layer is read and written once and the work stays in the processor's caches. Where
// a box's sums fit 16 bits (widths up to about 250 pixels that are whole or end in a half
// or a quarter) SSE2, AVX2 or AVX-512 does sixteen, thirty-two or sixty-four lanes at once;
// the others take the scalar path. All give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlo::swf::render::filters {

inline constexpr float kMaxBlurWidth = 1023;
inline constexpr int kMaxBlurPasses = 15;

// Which arithmetic runs: the fastest the processor has, or one chosen (to compare them).
enum class BlurPath : uint8_t { Auto, Scalar, Sse2, Avx2, Avx512 };

struct BlurScratch {
    BlurPath path = BlurPath::Auto;
    std::vector<uint8_t> rings, rows, zeros, line;
    std::vector<uint16_t> prefix, sums16;
    std::vector<uint32_t> sums32;
};

// How far one pass of a box `width` wide reaches beyond a pixel, in whole pixels.
int blurReach(float width);

// Blurs `height` rows of `width` pixels of `channels` bytes each (4 or 1), `stride` bytes
// apart, in place. Pixels outside the buffer count as transparent. Widths of 1 or less
// leave that direction as it is.
void boxBlur(uint8_t* px, int width, int height, std::ptrdiff_t stride, int channels, float boxX, float boxY,
             int passes, BlurScratch& scratch);

} // namespace vexlo::swf::render::filters
