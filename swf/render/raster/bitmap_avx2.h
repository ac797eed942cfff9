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

// (p * (256 - w) + q * w) >> 8 per channel of 16-bit lanes, w in 0..256.
VEXLO_TARGET_AVX2 inline __m256i lerp16(__m256i p, __m256i q, __m256i w) {
    const __m256i iw = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p, iw), _mm256_mullo_epi16(q, w)), 8);
}

// Bilinear blend of eight pixels' four neighbours, weights wx, wy (0..256) per 32-bit lane.
VEXLO_TARGET_AVX2 inline __m256i bilerp8(__m256i p00, __m256i p10, __m256i p01, __m256i p11, __m256i wx,
                                         __m256i wy) {
    const __m256i zero = _mm256_setzero_si256();
    // Each pixel's weight in the four 16-bit lanes of its channels.
    const __m256i wx2 = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));
    const __m256i wy2 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
    const __m256i wxLo = _mm256_unpacklo_epi32(wx2, wx2), wxHi = _mm256_unpackhi_epi32(wx2, wx2);
    const __m256i wyLo = _mm256_unpacklo_epi32(wy2, wy2), wyHi = _mm256_unpackhi_epi32(wy2, wy2);
    const __m256i topLo = lerp16(_mm256_unpacklo_epi8(p00, zero), _mm256_unpacklo_epi8(p10, zero), wxLo);
    const __m256i topHi = lerp16(_mm256_unpackhi_epi8(p00, zero), _mm256_unpackhi_epi8(p10, zero), wxHi);
    const __m256i botLo = lerp16(_mm256_unpacklo_epi8(p01, zero), _mm256_unpacklo_epi8(p11, zero), wxLo);
    const __m256i botHi = lerp16(_mm256_unpackhi_epi8(p01, zero), _mm256_unpackhi_epi8(p11, zero), wxHi);
    return _mm256_packus_epi16(lerp16(topLo, botLo, wyLo), lerp16(topHi, botHi, wyHi));
}

// The pixel pairs (i, i + 1) at eight indices, as the first pixels and the second ones.
// Loaded one by one: on the processors measured, eight-lane gathers cost more than
// eight loads.
VEXLO_TARGET_AVX2 inline void pairs8(const std::uint32_t* pixels, __m256i idx, __m256i& first,
                                     __m256i& second) {
    alignas(32) int ix[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ix), idx);
    auto at = [pixels](int i) {
        long long v;
        std::memcpy(&v, pixels + i, 8);
        return v;
    };
    const __m256i lo = _mm256_set_epi64x(at(ix[3]), at(ix[2]), at(ix[1]), at(ix[0]));
    const __m256i hi = _mm256_set_epi64x(at(ix[7]), at(ix[6]), at(ix[5]), at(ix[4]));
    // Lanes of pixels 0 1 4 5 | 2 3 6 7, put back in order.
    first = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), 0x88)), 0xD8);
    second = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), 0xDD)), 0xD8);
}

// Samples the first multiple of eight of the n pixels whose first position in the bitmap
// is (ux, uy), each next one (a, b) further (already offset by half a pixel when smooth);
// returns how many it did, fewer where positions leave kBitmapSpan. w * h < 2^31.
template <bool Repeat, bool Smooth>
VEXLO_TARGET_AVX2 int sampleBitmap(const std::uint32_t* pixels, int w, int h, float ux, float uy, float a,
                                   float b, int n, std::uint32_t* out) {
    const __m256 ma = _mm256_set1_ps(a), mb = _mm256_set1_ps(b);
    const __m256 vux = _mm256_set1_ps(ux), vuy = _mm256_set1_ps(uy);
    const __m256 lanes = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 span = _mm256_set1_ps(kBitmapSpan), negSpan = _mm256_set1_ps(-kBitmapSpan);
    const __m256i vw = _mm256_set1_epi32(w), vh = _mm256_set1_epi32(h);
    const __m256i wLast = _mm256_set1_epi32(w - 1), hLast = _mm256_set1_epi32(h - 1);
    const __m256i wPair = _mm256_set1_epi32(w - 2);
    const __m256 invW = _mm256_set1_ps(1.0f / static_cast<float>(w));
    const __m256 invH = _mm256_set1_ps(1.0f / static_cast<float>(h));
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), k256 = _mm256_set1_epi32(256);
    const int* table = reinterpret_cast<const int*>(pixels);
    int i = 0;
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
            const __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(y0, vw), x0);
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
            const __m256i r0 = _mm256_mullo_epi32(y0, vw), r1 = _mm256_mullo_epi32(y1, vw);
            __m256i p00, p10, p01, p11;
            if (paired) {
                // Neighbouring columns are neighbouring pixels: one 64-bit load each.
                pairs8(pixels, _mm256_add_epi32(r0, x0), p00, p10);
                pairs8(pixels, _mm256_add_epi32(r1, x0), p01, p11);
            } else {
                p00 = _mm256_i32gather_epi32(table, _mm256_add_epi32(r0, x0), 4);
                p10 = _mm256_i32gather_epi32(table, _mm256_add_epi32(r0, x1), 4);
                p01 = _mm256_i32gather_epi32(table, _mm256_add_epi32(r1, x0), 4);
                p11 = _mm256_i32gather_epi32(table, _mm256_add_epi32(r1, x1), 4);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bilerp8(p00, p10, p01, p11, wx, wy));
        }
    }
    return i;
}

} // namespace vexlo::swf::render::raster::avx2
#endif
