// Internal to the box blur: the arithmetic of one box, and the 16-bit row and column steps
// that the SIMD variants (blur_sse2.h, blur_avx2.h) speed up. Each variant does the lanes
// it can and returns how many; the scalar code here finishes the rest with the same
// arithmetic, so every variant gives the same bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vexlo::swf::render::filters::detail {

// One pass of a box: `full` pixels either side count wholly, the next one on each side
// by frac/256; the sum is divided by the box's width, truncated:
//   out = (256 * S + frac * E) / (256 * (2 * full + 1) + 2 * frac)
// with S the sum of the whole pixels and E the two partial ones.
struct Box {
    int full = 0;
    uint32_t frac = 0;
    // The exact division of any numerator below 2^26 as a multiply and shift.
    uint64_t mul = 0;
    int shift = 0;
    // The same quotient in 16-bit lanes where it fits: (a * S + b * E) * m >> (16 + s),
    // the fraction reduced so that the largest numerator stays below 2^16.
    bool fits16 = false;
    uint16_t a = 0, b = 0, m = 0;
    int s = 0;

    explicit Box(float width) {
        // Pixels within width/2 of the centre count; the half-open edge rounds to 1/256.
        const float half = width * 0.5f + 0.5f;
        full = std::max(0, int(std::floor(half)) - 1);
        frac = uint32_t(std::lround((half - float(full + 1)) * 256));
        if (frac >= 256) {
            ++full;
            frac = 0;
        }
        const uint64_t divisor = uint64_t(2 * full + 1) * 256 + 2 * frac;
        const int bits = int(std::bit_width(divisor - 1));
        shift = 26 + bits;
        mul = ((uint64_t{1} << shift) + divisor - 1) / divisor;

        const uint32_t g = frac == 0 ? 256 : uint32_t(1) << std::countr_zero(frac | 256);
        const uint64_t a64 = 256 / g, b64 = frac / g, d = a64 * uint64_t(2 * full + 1) + 2 * b64;
        const uint64_t most = a64 * 255 * uint64_t(2 * full + 1) + b64 * 510;
        if (most < 65536) {
            // The rounding up of m errs by e = m * d - 2^k; the quotient is exact while most * e < 2^k.
            for (int ss = 15; ss >= 0 && !fits16; --ss) {
                const uint64_t k = uint64_t(1) << (16 + ss), mm = (k + d - 1) / d;
                if (mm < 65536 && most * (mm * d - k) < k) {
                    fits16 = true;
                    a = uint16_t(a64);
                    b = uint16_t(b64);
                    m = uint16_t(mm);
                    s = ss;
                }
            }
        }
    }
    uint8_t divide(uint32_t n) const { return uint8_t((n * mul) >> shift); }
    uint8_t divide16(uint32_t sum, uint32_t edge) const {
        return uint8_t((uint32_t(uint16_t(a * sum + b * edge)) * m) >> (16 + s));
    }
};

// Row step over `n` lanes: qp holds the running sums per channel of the row with full+1
// transparent pixels each side (wrapping at 2^16; their differences are exact), and vp
// that row itself where the box has partial pixels (null otherwise); `span` lanes is the
// box's whole pixels, so lane t sums qp[t + span] - qp[t].
struct RowLanes {
    const uint8_t* vp;
    const uint16_t* qp;
    int span;   // (2 * full + 1) * channels
    int across; // (2 * full + 2) * channels: from one partial pixel to the other
};

inline void rowScalar16(const RowLanes& r, uint8_t* out, int from, int n, const Box& box) {
    for (int t = from; t < n; ++t)
        out[t] = box.divide16(uint16_t(r.qp[t + r.span] - r.qp[t]),
                              box.b ? uint32_t(r.vp[t]) + r.vp[t + r.across] : 0);
}

// Running sums of `n` lanes of v, per channel of C, from lane `from` on.
inline void prefixScalar16(const uint8_t* v, uint16_t* qp, int from, int n, int C) {
    for (int t = from; t < n; ++t)
        qp[t] = uint16_t(v[t] + (t >= C ? qp[t - C] : 0));
}

// Column step: sums += add; out = quotient; sums -= sub. Rows outside the layer are zeros.
struct ColumnRows {
    const uint8_t* add;
    const uint8_t* sub;
    const uint8_t* before; // the partial rows either side
    const uint8_t* after;
};

inline void columnScalar16(uint16_t* sums, const ColumnRows& c, uint8_t* out, int from, int n,
                           const Box& box) {
    for (int k = from; k < n; ++k) {
        const uint16_t sum = uint16_t(sums[k] + c.add[k]);
        out[k] = box.divide16(sum, uint32_t(c.before[k]) + c.after[k]);
        sums[k] = uint16_t(sum - c.sub[k]);
    }
}

} // namespace vexlo::swf::render::filters::detail
