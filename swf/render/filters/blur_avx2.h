// Internal: the box blur's 16-bit steps with AVX2, sixteen lanes at a time, for processors
// that have it. The build targets any x86-64, so these functions carry their own target
// and blur.cpp calls them only after asking the processor. Lane by lane they do the
// arithmetic of Box::divide16, so every variant gives the same bytes.
#pragma once

#include "swf/render/filters/blur_box.h"
#include "swf/render/raster/pixel_avx2.h"

#if defined(VEXLO_RASTER_AVX2)
#define VEXLO_BLUR_AVX2 1

namespace vexlo::swf::render::filters::avx2 {

using raster::avx2::available;

VEXLO_TARGET_AVX2 inline __m256i quotient(__m256i sum, __m256i edge, const detail::Box& box) {
    __m256i n = box.a == 1 ? sum : _mm256_mullo_epi16(sum, _mm256_set1_epi16(short(box.a)));
    if (box.b)
        n = _mm256_add_epi16(n, _mm256_mullo_epi16(edge, _mm256_set1_epi16(short(box.b))));
    return _mm256_srl_epi16(_mm256_mulhi_epu16(n, _mm256_set1_epi16(short(box.m))), _mm_cvtsi32_si128(box.s));
}

VEXLO_TARGET_AVX2 inline __m256i widen16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

VEXLO_TARGET_AVX2 inline __m256i load16(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Two vectors of sixteen 16-bit lanes as 32 bytes in lane order.
VEXLO_TARGET_AVX2 inline void store32(uint8_t* p, __m256i lo, __m256i hi) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
}

// Running sums of 4-channel pixels (four per vector) or of single bytes (sixteen): each
// vector's own sums first, so that only the carry from one vector to the next waits for
// the one before.
VEXLO_TARGET_AVX2 inline int prefix(const uint8_t* vp, uint16_t* qp, int n, int C) {
    __m256i carry = _mm256_setzero_si256();
    int t = 0;
    for (; t + 16 <= n; t += 16) {
        __m256i v = widen16(vp + t);
        __m256i low;
        if (C == 4) {
            v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
            low = _mm256_shuffle_epi32(_mm256_permute2x128_si256(v, v, 0x08), 0xEE);
        } else {
            v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
            v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
            v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
            low = _mm256_shuffle_epi32(_mm256_shufflehi_epi16(_mm256_permute2x128_si256(v, v, 0x08), 0xFF),
                                       0xFF);
        }
        v = _mm256_add_epi16(v, low); // the lower half's total on to the upper half
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(qp + t), _mm256_add_epi16(v, carry));
        const __m256i top = C == 4 ? v : _mm256_shuffle_epi32(_mm256_shufflehi_epi16(v, 0xFF), 0xFF);
        carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(top, 0xFF));
    }
    return t;
}

VEXLO_TARGET_AVX2 inline __m256i rowQuotient16(const detail::RowLanes& r, int t, const detail::Box& box) {
    const __m256i sum = _mm256_sub_epi16(load16(r.qp + t + r.span), load16(r.qp + t));
    const __m256i edge = box.b ? _mm256_add_epi16(widen16(r.vp + t), widen16(r.vp + t + r.across)) : sum;
    return quotient(sum, edge, box);
}

VEXLO_TARGET_AVX2 inline int row(const detail::RowLanes& r, uint8_t* out, int n, const detail::Box& box) {
    int t = 0;
    for (; t + 32 <= n; t += 32)
        store32(out + t, rowQuotient16(r, t, box), rowQuotient16(r, t + 16, box));
    return t;
}

VEXLO_TARGET_AVX2 inline int column(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n,
                                    const detail::Box& box) {
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i* s = reinterpret_cast<__m256i*>(sums + k);
        __m256i lo = _mm256_add_epi16(_mm256_loadu_si256(s), widen16(c.add + k));
        __m256i hi = _mm256_add_epi16(_mm256_loadu_si256(s + 1), widen16(c.add + k + 16));
        __m256i eLo = lo, eHi = hi;
        if (box.b) {
            eLo = _mm256_add_epi16(widen16(c.before + k), widen16(c.after + k));
            eHi = _mm256_add_epi16(widen16(c.before + k + 16), widen16(c.after + k + 16));
        }
        store32(out + k, quotient(lo, eLo, box), quotient(hi, eHi, box));
        _mm256_storeu_si256(s, _mm256_sub_epi16(lo, widen16(c.sub + k)));
        _mm256_storeu_si256(s + 1, _mm256_sub_epi16(hi, widen16(c.sub + k + 16)));
    }
    return k;
}

} // namespace vexlo::swf::render::filters::avx2
#endif
