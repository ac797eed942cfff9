// Internal: bitmap sampling eight pixels at a time with AVX2, for processors that have
// it. The build targets any x86-64, so these functions carry their own target and
// bitmap_shader.cpp calls them only after asking the processor (pixel_avx2.h). Lane by
// lane they do the arithmetic of the scalar sampler there in the same order (float
// positions without fused multiply-add, 8-bit weights, the same rounding of each
// lerp), so either path gives the same pixels.
#pragma once

#include <cstdint>
#include <cstring>

#include "swf/render/raster/pixel_avx2.h"

#if defined(VEXLO_RASTER_AVX2)
namespace vexlo::swf::render::raster::avx2 {

// Positions beyond this are left to the scalar code: within it every float position is
// an exact integer after floor and a wrap by float division is off by at most one.
inline constexpr float kBitmapSpan = 8388608.0f;

// x mod n for lanes known to lie within +-kBitmapSpan, n > 0.
VEXLO_TARGET_AVX2 inline __m256i wrap8(__m256 xf, __m256i x, __m256 invN, __m256i n) {
    const __m256i q = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(xf, invN)));
    __m256i r = _mm256_sub_epi32(x, _mm256_mullo_epi32(q, n));
    r = _mm256_add_epi32(r, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), r), n));
    return _mm256_sub_epi32(r, _mm256_andnot_si256(_mm256_cmpgt_epi32(n, r), n));
}

// (p * (256 - w) + q * w) >> 8 per channel of 16-bit lanes, given w2 = 2w (w in 0..256),
// with one multiply: it equals p + floor((q - p) * w / 256), and (q - p) * 128 times w2
// fits the signed high half exactly.
VEXLO_TARGET_AVX2 inline __m256i lerp16(__m256i p, __m256i q, __m256i w2) {
    return _mm256_add_epi16(p, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q, p), 7), w2));
}

// Each pixel's doubled weight (from wx, 0..256 per 32-bit lane) in the four 16-bit lanes
// of its channels: pixels 0 1 4 5 in lo, 2 3 6 7 in hi.
VEXLO_TARGET_AVX2 inline void weights16(__m256i wx, __m256i& lo, __m256i& hi) {
    const __m256i w2 = _mm256_add_epi32(wx, wx);
    const __m256i both = _mm256_or_si256(w2, _mm256_slli_epi32(w2, 16));
    lo = _mm256_unpacklo_epi32(both, both);
    hi = _mm256_unpackhi_epi32(both, both);
}

// The pixel pairs (i, i + 1) and (j, j + 1), widened to 16-bit channels, one pair a
// 128-bit lane.
VEXLO_TARGET_AVX2 inline __m256i twoPairs(const std::uint32_t* pixels, std::uint32_t i, std::uint32_t j) {
    const __m128i p = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + i)));
    const __m128i q = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + j)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(p), q, 1);
}

// The pixel pairs (i, i + 1) at eight indices, widened to 16-bit channels: the first
// pixels and the second ones of pairs 0 1 4 5 (lo) and 2 3 6 7 (hi), the lane order of
// weights16. Loaded one by one: on the processors measured, gathers cost more.
VEXLO_TARGET_AVX2 inline void pairs8(const std::uint32_t* pixels, const std::uint32_t* ix, __m256i& firstLo,
                                     __m256i& secondLo, __m256i& firstHi, __m256i& secondHi) {
    const __m256i a = twoPairs(pixels, ix[0], ix[4]), b = twoPairs(pixels, ix[1], ix[5]);
    const __m256i c = twoPairs(pixels, ix[2], ix[6]), d = twoPairs(pixels, ix[3], ix[7]);
    firstLo = _mm256_unpacklo_epi64(a, b);
    secondLo = _mm256_unpackhi_epi64(a, b);
    firstHi = _mm256_unpacklo_epi64(c, d);
    secondHi = _mm256_unpackhi_epi64(c, d);
}

// The eight indices of v as unsigned integers in memory, for scalar addressing.
VEXLO_TARGET_AVX2 inline void indices8(__m256i v, std::uint32_t* ix) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(ix), v);
    // Kept in memory and read back with plain loads: otherwise the compiler pulls the
    // lanes out with extracts, which measured slower.
    asm volatile("" : : "r"(ix) : "memory");
}

// The eight pixels at the indices, widened to 16-bit channels in the lane order of weights16.
VEXLO_TARGET_AVX2 inline void widen8(__m256i p, __m256i& lo, __m256i& hi) {
    lo = _mm256_unpacklo_epi8(p, _mm256_setzero_si256());
    hi = _mm256_unpackhi_epi8(p, _mm256_setzero_si256());
}

// Bilinear samples of eight positions (u, v) whose four pixels all lie inside the bitmap
// (0 <= u < w - 1, 0 <= v < h - 1): no edge to clamp or wrap. There floor and the 8-bit
// weights both come from one conversion of the position times 512 (exact in floats), so
// the pixels are those of the general path.
VEXLO_TARGET_AVX2 __attribute__((always_inline)) inline __m256i
bilinearInside8(const std::uint32_t* pixels, int stride, __m256 u, __m256 v) {
    const __m256 k512 = _mm256_set1_ps(512.0f);
    const __m256i fu = _mm256_cvttps_epi32(_mm256_mul_ps(u, k512));
    const __m256i fv = _mm256_cvttps_epi32(_mm256_mul_ps(v, k512));
    const __m256i x0 = _mm256_srai_epi32(fu, 9), y0 = _mm256_srai_epi32(fv, 9);
    const __m256i even = _mm256_set1_epi32(0x1FE);
    const __m256i wx2 = _mm256_and_si256(fu, even), wy2 = _mm256_and_si256(fv, even);
    // Each pixel's doubled weight in the four 16-bit lanes of its channels, in the lane
    // order of pairs8.
    const __m256i spreadLo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0,
                                              1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i spreadHi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8,
                                              9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    const __m256i wxLo = _mm256_shuffle_epi8(wx2, spreadLo), wxHi = _mm256_shuffle_epi8(wx2, spreadHi);
    const __m256i wyLo = _mm256_shuffle_epi8(wy2, spreadLo), wyHi = _mm256_shuffle_epi8(wy2, spreadHi);
    alignas(32) std::uint32_t ix[8];
    indices8(_mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(stride)), x0), ix);
    __m256i p00Lo, p10Lo, p00Hi, p10Hi, p01Lo, p11Lo, p01Hi, p11Hi;
    pairs8(pixels, ix, p00Lo, p10Lo, p00Hi, p10Hi);
    pairs8(pixels + stride, ix, p01Lo, p11Lo, p01Hi, p11Hi);
    const __m256i lo = lerp16(lerp16(p00Lo, p10Lo, wxLo), lerp16(p01Lo, p11Lo, wxLo), wyLo);
    const __m256i hi = lerp16(lerp16(p00Hi, p10Hi, wxHi), lerp16(p01Hi, p11Hi, wxHi), wyHi);
    return _mm256_packus_epi16(lo, hi);
}

// Samples the first multiple of eight of the n pixels whose first position in the bitmap
// is (ux, uy), each next one (a, b) further (already offset by half a pixel when smooth);
// returns how many it did, fewer where positions leave kBitmapSpan. Rows start `stride`
// pixels apart; stride * h < 2^31.
template <bool Repeat, bool Smooth>
VEXLO_TARGET_AVX2 int sampleBitmap(const std::uint32_t* pixels, int w, int h, int stride, float ux, float uy,
                                   float a, float b, int n, std::uint32_t* out) {
    const __m256 ma = _mm256_set1_ps(a), mb = _mm256_set1_ps(b);
    const __m256 vux = _mm256_set1_ps(ux), vuy = _mm256_set1_ps(uy);
    const __m256 lanes = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 span = _mm256_set1_ps(kBitmapSpan), negSpan = _mm256_set1_ps(-kBitmapSpan);
    const __m256i vw = _mm256_set1_epi32(w), vh = _mm256_set1_epi32(h), vs = _mm256_set1_epi32(stride);
    const __m256i wLast = _mm256_set1_epi32(w - 1), hLast = _mm256_set1_epi32(h - 1);
    const __m256i wPair = _mm256_set1_epi32(w - 2);
    const __m256 invW = _mm256_set1_ps(1.0f / static_cast<float>(w));
    const __m256 invH = _mm256_set1_ps(1.0f / static_cast<float>(h));
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), k256 = _mm256_set1_epi32(256);
    const int* table = reinterpret_cast<const int*>(pixels);
    const __m256 zeroF = _mm256_setzero_ps();
    const __m256 uEnd = _mm256_set1_ps(static_cast<float>(w - 1)),
                 vEnd = _mm256_set1_ps(static_cast<float>(h - 1));
    int i = 0;
    if constexpr (Smooth) {
        // Positions change monotonically along a run: when its first and last lie inside
        // (as the vector lanes compute them), so do all between.
        const int last = (n & ~7) - 1;
        const float u0 = ux, v0 = uy, u1 = ux + a * static_cast<float>(last),
                    v1 = uy + b * static_cast<float>(last);
        auto in = [](float p, int size) { return p >= 0.0f && p < static_cast<float>(size - 1); };
        if (last > 0 && in(u0, w) && in(u1, w) && in(v0, h) && in(v1, h)) {
            __m256 fi = lanes;
            const __m256 eight = _mm256_set1_ps(8.0f);
            for (; i + 8 <= n; i += 8) {
                const __m256 u = _mm256_add_ps(vux, _mm256_mul_ps(ma, fi));
                const __m256 v = _mm256_add_ps(vuy, _mm256_mul_ps(mb, fi));
                fi = _mm256_add_ps(fi, eight);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                    bilinearInside8(pixels, stride, u, v));
            }
            return i;
        }
    }
    for (; i + 8 <= n; i += 8) {
        const __m256 fi = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(i)), lanes);
        __m256 u = _mm256_add_ps(vux, _mm256_mul_ps(ma, fi));
        __m256 v = _mm256_add_ps(vuy, _mm256_mul_ps(mb, fi));
        // NaN, infinite or far positions: the scalar code bounds them.
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(u, negSpan, _CMP_GT_OQ), _mm256_cmp_ps(u, span, _CMP_LT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(v, negSpan, _CMP_GT_OQ), _mm256_cmp_ps(v, span, _CMP_LT_OQ)));
        if (_mm256_movemask_ps(inside) != 0xFF)
            break;
        if constexpr (Smooth) {
            const __m256 within = _mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(u, zeroF, _CMP_GE_OQ), _mm256_cmp_ps(u, uEnd, _CMP_LT_OQ)),
                _mm256_and_ps(_mm256_cmp_ps(v, zeroF, _CMP_GE_OQ), _mm256_cmp_ps(v, vEnd, _CMP_LT_OQ)));
            if (_mm256_movemask_ps(within) == 0xFF) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                    bilinearInside8(pixels, stride, u, v));
                continue;
            }
        }
        const __m256 fu = _mm256_floor_ps(u), fv = _mm256_floor_ps(v);
        __m256i x0 = _mm256_cvttps_epi32(fu), y0 = _mm256_cvttps_epi32(fv);
        if constexpr (!Smooth) {
            if constexpr (Repeat) {
                x0 = wrap8(fu, x0, invW, vw);
                y0 = wrap8(fv, y0, invH, vh);
            } else {
                x0 = _mm256_min_epi32(_mm256_max_epi32(x0, zero), wLast);
                y0 = _mm256_min_epi32(_mm256_max_epi32(y0, zero), hLast);
            }
            const __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(y0, vs), x0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_i32gather_epi32(table, idx, 4));
        } else {
            const __m256 k = _mm256_set1_ps(256.0f);
            __m256i wx = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(u, fu), k)), k256);
            const __m256i wy =
                _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(v, fv), k)), k256);
            __m256i x1 = zero, y1;
            bool paired;
            if constexpr (Repeat) {
                x0 = wrap8(fu, x0, invW, vw);
                y0 = wrap8(fv, y0, invH, vh);
                y1 = _mm256_add_epi32(y0, one);
                y1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(y1, vh), y1);
                // Unless a column wraps from the last to the first.
                paired = _mm256_movemask_epi8(_mm256_cmpeq_epi32(x0, wLast)) == 0;
                x1 = _mm256_add_epi32(x0, one);
                x1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(x1, vw), x1);
            } else {
                y1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(y0, one), zero), hLast);
                y0 = _mm256_min_epi32(_mm256_max_epi32(y0, zero), hLast);
                paired = w >= 2;
                if (paired) {
                    // Before the first column the pair (0, 1) weighs all on 0, past the
                    // last (w - 2, w - 1) all on w - 1: the pixels clamping gives.
                    const __m256i before = _mm256_cmpgt_epi32(zero, x0);
                    const __m256i past = _mm256_cmpgt_epi32(x0, wPair);
                    wx = _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(before, past), wx),
                                         _mm256_and_si256(past, k256));
                    x0 = _mm256_min_epi32(_mm256_max_epi32(x0, zero), wPair);
                } else {
                    x1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x0, one), zero), wLast);
                    x0 = _mm256_min_epi32(_mm256_max_epi32(x0, zero), wLast);
                }
            }
            const __m256i r0 = _mm256_mullo_epi32(y0, vs), r1 = _mm256_mullo_epi32(y1, vs);
            __m256i wxLo, wxHi, wyLo, wyHi;
            weights16(wx, wxLo, wxHi);
            weights16(wy, wyLo, wyHi);
            __m256i p00Lo, p10Lo, p00Hi, p10Hi, p01Lo, p11Lo, p01Hi, p11Hi;
            if (paired) {
                // Neighbouring columns are neighbouring pixels: one 64-bit load each.
                alignas(32) std::uint32_t ix[16];
                indices8(_mm256_add_epi32(r0, x0), ix);
                indices8(_mm256_add_epi32(r1, x0), ix + 8);
                pairs8(pixels, ix, p00Lo, p10Lo, p00Hi, p10Hi);
                pairs8(pixels, ix + 8, p01Lo, p11Lo, p01Hi, p11Hi);
            } else {
                widen8(_mm256_i32gather_epi32(table, _mm256_add_epi32(r0, x0), 4), p00Lo, p00Hi);
                widen8(_mm256_i32gather_epi32(table, _mm256_add_epi32(r0, x1), 4), p10Lo, p10Hi);
                widen8(_mm256_i32gather_epi32(table, _mm256_add_epi32(r1, x0), 4), p01Lo, p01Hi);
                widen8(_mm256_i32gather_epi32(table, _mm256_add_epi32(r1, x1), 4), p11Lo, p11Hi);
            }
            const __m256i lo = lerp16(lerp16(p00Lo, p10Lo, wxLo), lerp16(p01Lo, p11Lo, wxLo), wyLo);
            const __m256i hi = lerp16(lerp16(p00Hi, p10Hi, wxHi), lerp16(p01Hi, p11Hi, wxHi), wyHi);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
        }
    }
    return i;
}

} // namespace vexlo::swf::render::raster::avx2
#endif
