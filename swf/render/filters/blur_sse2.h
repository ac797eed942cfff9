// Internal: the box blur's 16-bit steps with SSE2, which every x86-64 processor has.
#pragma once

#include <cstddef>

#include "swf/render/filters/blur_box.h"

#if defined(__SSE2__)
// Defined only when the compiler targets SSE2, so the steps below exist just where these
// intrinsics do.
#define VEXLO_BLUR_SSE2 1
#include <emmintrin.h>

namespace vexlo::swf::render::filters::sse2 {

// Box::divide16 in registers, read before each loop: the stores go through byte pointers,
// so the compiler would otherwise read the box again for every vector.
struct Divider {
    // The first three hold the Box's a, b and m in each of the eight 16-bit lanes; s holds the
    // shift count in the low bits, the form that _mm_srl_epi16 takes its count in.
    __m128i a, b, m, s;
    bool scaled; // a != 1
};

// Copies the Box's 16-bit form (a, b, m, s), not its 64-bit mul and shift, so the results match
// Box::divide16 rather than Box::divide.
inline Divider divider(const detail::Box& box) {
    return {_mm_set1_epi16(short(box.a)), _mm_set1_epi16(short(box.b)), _mm_set1_epi16(short(box.m)),
            _mm_cvtsi32_si128(box.s), box.a != 1};
}

// Lane by lane the arithmetic of Box::divide16; `edge` counts only where the box has partial pixels.
template <bool Partial> inline __m128i quotient(__m128i sum, __m128i edge, const Divider& d) {
    __m128i n = sum;
    // Without partial pixels frac is 0, so the Box reduces to a = 1 and b = 0 and the sum alone is
    // the numerator.
    if constexpr (Partial) {
        if (d.scaled)
            n = _mm_mullo_epi16(n, d.a);
        n = _mm_add_epi16(n, _mm_mullo_epi16(edge, d.b));
    }
    // mulhi keeps the top 16 bits of n * m, and the shift by s completes the shift by 16 + s. For
    // example, a box with full = 1 and frac = 0 gets m = 43691 and s = 1, so a sum of 300 gives
    // 13107300 >> 16 = 200, then >> 1 = 100.
    return _mm_srl_epi16(_mm_mulhi_epu16(n, d.m), d.s);
}

// Reads eight bytes and zero-extends them into eight 16-bit lanes.
inline __m128i widen8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Running sums of 4-channel pixels (two per vector) or of single bytes (eight per vector):
// each vector's own sums first, so that only the carry waits for the vector before.
inline int prefix(const uint8_t* vp, uint16_t* qp, int n, int C) {
    __m128i carry = _mm_setzero_si128();
    int t = 0;
    // Eight lanes per step; the returned t is where prefixScalar16 goes on, and any C other than 4
    // is summed as one channel.
    for (; t + 8 <= n; t += 8) {
        __m128i v = widen8(vp + t), top;
        if (C == 4) {
            // Shifting by eight bytes moves pixel 0 onto pixel 1, channel by channel; the upper
            // half then holds both pixels' totals, copied to both halves as the carry.
            v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
            top = _mm_shuffle_epi32(v, 0xEE);
        } else {
            // Shifts of one, two and four lanes give each lane the sum of itself and every lane
            // before it; lane 7, broadcast, is the vector's total.
            v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
            v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
            v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
            top = _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
        }
        // The sums may wrap at 2^16; only their differences are read, and those stay exact.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(qp + t), _mm_add_epi16(v, carry));
        carry = _mm_add_epi16(carry, top);
    }
    return t;
}

template <bool Partial>
inline __m128i rowQuotient8(const uint16_t* lo, const uint16_t* hi, const uint8_t* vp, std::ptrdiff_t across,
                            int t, const Divider& d) {
    // The sum of the span lanes ending at t + span, exact despite any wrap of the running sums.
    const __m128i sum = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + t)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + t)));
    __m128i edge = sum;
    if constexpr (Partial)
        edge = _mm_add_epi16(widen8(vp + t), widen8(vp + t + across));
    return quotient<Partial>(sum, edge, d);
}

template <bool Partial> inline int rowLoop(const detail::RowLanes& r, uint8_t* out, int n, const Divider& d) {
    const uint16_t* const lo = r.qp;
    const uint16_t* const hi = r.qp + r.span;
    const uint8_t* const vp = r.vp;
    const std::ptrdiff_t across = r.across;
    int t = 0;
    for (; t + 16 <= n; t += 16) {
        // The quotients are below 256, so the saturating pack only narrows them.
        const __m128i q = _mm_packus_epi16(rowQuotient8<Partial>(lo, hi, vp, across, t, d),
                                           rowQuotient8<Partial>(lo, hi, vp, across, t + 8, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), q);
    }
    return t;
}

inline int row(const detail::RowLanes& r, uint8_t* out, int n, const detail::Box& box) {
    const Divider d = divider(box);
    return box.b ? rowLoop<true>(r, out, n, d) : rowLoop<false>(r, out, n, d);
}

template <bool Partial>
inline int columnLoop(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n, const Divider& d) {
    const uint8_t* const add = c.add;
    const uint8_t* const sub = c.sub;
    const uint8_t* const before = c.before;
    const uint8_t* const after = c.after;
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    int k = 0;
    // Sixteen columns per step, their sums kept as two vectors of eight; the returned k is where
    // columnScalar16 goes on.
    for (; k + 16 <= n; k += 16) {
        __m128i* s = reinterpret_cast<__m128i*>(sums + k);
        const __m128i in = load(add + k);
        const __m128i lo = _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(in, zero));
        const __m128i hi = _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(in, zero));
        __m128i eLo = lo, eHi = hi;
        if constexpr (Partial) {
            const __m128i b = load(before + k), a = load(after + k);
            eLo = _mm_add_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(a, zero));
            eHi = _mm_add_epi16(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(a, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi16(quotient<Partial>(lo, eLo, d), quotient<Partial>(hi, eHi, d)));
        // The leaving row is taken out only after the store, so it still counts in this output, as
        // in columnScalar16.
        const __m128i leaving = load(sub + k);
        _mm_storeu_si128(s, _mm_sub_epi16(lo, _mm_unpacklo_epi8(leaving, zero)));
        _mm_storeu_si128(s + 1, _mm_sub_epi16(hi, _mm_unpackhi_epi8(leaving, zero)));
    }
    return k;
}

inline int column(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n, const detail::Box& box) {
    const Divider d = divider(box);
    return box.b ? columnLoop<true>(sums, c, out, n, d) : columnLoop<false>(sums, c, out, n, d);
}

} // namespace vexlo::swf::render::filters::sse2
#endif
