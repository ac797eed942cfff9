// Internal: the box blur's 16-bit steps with SSE2, which every x86-64 processor has.
#pragma once

#include "swf/render/filters/blur_box.h"

#if defined(__SSE2__)
#define VEXLO_BLUR_SSE2 1
#include <emmintrin.h>

namespace vexlo::swf::render::filters::sse2 {

// Lane by lane the arithmetic of Box::divide16.
inline __m128i quotient(__m128i sum, __m128i edge, const detail::Box& box) {
    __m128i n = box.a == 1 ? sum : _mm_mullo_epi16(sum, _mm_set1_epi16(short(box.a)));
    if (box.b)
        n = _mm_add_epi16(n, _mm_mullo_epi16(edge, _mm_set1_epi16(short(box.b))));
    return _mm_srl_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16(short(box.m))), _mm_cvtsi32_si128(box.s));
}

inline __m128i widen8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Running sums of 4-channel pixels (two per vector) or of single bytes (eight per vector):
// each vector's own sums first, so that only the carry waits for the vector before.
inline int prefix(const uint8_t* vp, uint16_t* qp, int n, int C) {
    __m128i carry = _mm_setzero_si128();
    int t = 0;
    for (; t + 8 <= n; t += 8) {
        __m128i v = widen8(vp + t), top;
        if (C == 4) {
            v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
            top = _mm_shuffle_epi32(v, 0xEE);
        } else {
            v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
            v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
            v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
            top = _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(qp + t), _mm_add_epi16(v, carry));
        carry = _mm_add_epi16(carry, top);
    }
    return t;
}

inline __m128i rowQuotient8(const detail::RowLanes& r, int t, const detail::Box& box) {
    const __m128i sum = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.qp + t + r.span)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.qp + t)));
    const __m128i edge = box.b ? _mm_add_epi16(widen8(r.vp + t), widen8(r.vp + t + r.across)) : sum;
    return quotient(sum, edge, box);
}

inline int row(const detail::RowLanes& r, uint8_t* out, int n, const detail::Box& box) {
    int t = 0;
    for (; t + 16 <= n; t += 16) {
        const __m128i q = _mm_packus_epi16(rowQuotient8(r, t, box), rowQuotient8(r, t + 8, box));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), q);
    }
    return t;
}

inline int column(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n, const detail::Box& box) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        __m128i* s = reinterpret_cast<__m128i*>(sums + k);
        const __m128i add = load(c.add + k);
        __m128i lo = _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(add, zero));
        __m128i hi = _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(add, zero));
        __m128i eLo = lo, eHi = hi;
        if (box.b) {
            const __m128i before = load(c.before + k), after = load(c.after + k);
            eLo = _mm_add_epi16(_mm_unpacklo_epi8(before, zero), _mm_unpacklo_epi8(after, zero));
            eHi = _mm_add_epi16(_mm_unpackhi_epi8(before, zero), _mm_unpackhi_epi8(after, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi16(quotient(lo, eLo, box), quotient(hi, eHi, box)));
        const __m128i sub = load(c.sub + k);
        _mm_storeu_si128(s, _mm_sub_epi16(lo, _mm_unpacklo_epi8(sub, zero)));
        _mm_storeu_si128(s + 1, _mm_sub_epi16(hi, _mm_unpackhi_epi8(sub, zero)));
    }
    return k;
}

} // namespace vexlo::swf::render::filters::sse2
#endif
