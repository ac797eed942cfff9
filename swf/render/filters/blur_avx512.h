// Internal: the box blur's 16-bit steps with AVX-512 (BW), thirty-two lanes at a time, for
// processors that have it; like blur_avx2.h they carry their own target and run only after
// asking the processor, and lane by lane they do the arithmetic of Box::divide16. Single
// channel rows take their running sums from the AVX2 code.
#pragma once

#include <cstddef>

#include "swf/render/filters/blur_avx2.h"
#include "swf/render/filters/blur_box.h"

#if defined(VEXLO_BLUR_AVX2)
#define VEXLO_BLUR_AVX512 1

#define VEXLO_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

namespace vexlo::swf::render::filters::avx512 {

// Also asks whether the system saves the wide registers.
inline bool available() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return yes;
}

// Every lane: the unmasked forms of some shuffles trip a false warning of GCC 12 about
// their undefined merge source.
inline constexpr __mmask16 kAll = 0xFFFF;
inline constexpr __mmask8 kAll64 = 0xFF;

struct Divider {
    __m512i a, b, m;
    __m128i s;
    bool scaled; // a != 1
};

VEXLO_TARGET_AVX512 inline Divider divider(const detail::Box& box) {
    return {_mm512_set1_epi16(short(box.a)), _mm512_set1_epi16(short(box.b)), _mm512_set1_epi16(short(box.m)),
            _mm_cvtsi32_si128(box.s), box.a != 1};
}

template <bool Partial>
VEXLO_TARGET_AVX512 inline __m512i quotient(__m512i sum, __m512i edge, const Divider& d) {
    __m512i n = sum;
    if constexpr (Partial) {
        if (d.scaled)
            n = _mm512_mullo_epi16(n, d.a);
        n = _mm512_add_epi16(n, _mm512_mullo_epi16(edge, d.b));
    }
    return _mm512_srl_epi16(_mm512_mulhi_epu16(n, d.m), d.s);
}

VEXLO_TARGET_AVX512 inline __m512i widen32(const uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

VEXLO_TARGET_AVX512 inline __m512i load32(const uint16_t* p) {
    return _mm512_loadu_si512(p);
}

// Two vectors of thirty-two 16-bit lanes as 64 bytes in lane order (the pack works within
// 128-bit quarters).
VEXLO_TARGET_AVX512 inline void store64(uint8_t* p, __m512i lo, __m512i hi) {
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    _mm512_storeu_si512(p, _mm512_maskz_permutexvar_epi64(kAll64, order, _mm512_packus_epi16(lo, hi)));
}

// Running sums of 4-channel pixels, sixteen per step. Widened within 128-bit quarters, lo
// holds pixels 0, 1 | 4, 5 | 8, 9 | 12, 13 and hi the two after each pair, so each group
// of four sums without crossing quarters; the groups' totals are then summed across them.
VEXLO_TARGET_AVX512 inline int prefix4(const uint8_t* vp, uint16_t* qp, int n) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    __m512i carry = zero;
    int t = 0;
    for (; t + 64 <= n; t += 64) {
        const __m512i v = _mm512_loadu_si512(vp + t);
        __m512i lo = _mm512_unpacklo_epi8(v, zero), hi = _mm512_unpackhi_epi8(v, zero);
        lo = _mm512_add_epi16(lo, _mm512_bslli_epi128(lo, 8));
        hi = _mm512_add_epi16(hi, _mm512_bslli_epi128(hi, 8));
        hi = _mm512_add_epi16(hi, _mm512_maskz_shuffle_epi32(kAll, lo, _MM_PERM_DCDC));
        // Each group's total in both halves of its quarter; their running sums, and those
        // of the groups before each one.
        const __m512i total = _mm512_maskz_shuffle_epi32(kAll, hi, _MM_PERM_DCDC);
        __m512i upto = _mm512_add_epi16(total, _mm512_maskz_alignr_epi64(kAll64, total, zero, 6));
        upto = _mm512_add_epi16(upto, _mm512_maskz_alignr_epi64(kAll64, upto, zero, 4));
        const __m512i base = _mm512_add_epi16(carry, _mm512_sub_epi16(upto, total));
        lo = _mm512_add_epi16(lo, base);
        hi = _mm512_add_epi16(hi, base);
        _mm512_storeu_si512(qp + t, _mm512_permutex2var_epi64(lo, first, hi));
        _mm512_storeu_si512(qp + t + 32, _mm512_permutex2var_epi64(lo, second, hi));
        carry = _mm512_add_epi16(carry, _mm512_maskz_shuffle_i64x2(kAll64, upto, upto, 0xFF));
    }
    return t;
}

VEXLO_TARGET_AVX512 inline int prefix(const uint8_t* vp, uint16_t* qp, int n, int C) {
    return C == 4 ? prefix4(vp, qp, n) : avx2::prefix(vp, qp, n, C);
}

template <bool Partial>
VEXLO_TARGET_AVX512 inline __m512i rowLanes32(const uint16_t* lo, const uint16_t* hi, const uint8_t* vp,
                                              std::ptrdiff_t across, int t, const Divider& d) {
    const __m512i sum = _mm512_sub_epi16(load32(hi + t), load32(lo + t));
    __m512i edge = sum;
    if constexpr (Partial)
        edge = _mm512_add_epi16(widen32(vp + t), widen32(vp + t + across));
    return quotient<Partial>(sum, edge, d);
}

template <bool Partial>
VEXLO_TARGET_AVX512 inline int rowLoop(const detail::RowLanes& r, uint8_t* out, int n, const Divider& d) {
    const uint16_t* const lo = r.qp;
    const uint16_t* const hi = r.qp + r.span;
    const uint8_t* const vp = r.vp;
    const std::ptrdiff_t across = r.across;
    int t = 0;
    for (; t + 64 <= n; t += 64)
        store64(out + t, rowLanes32<Partial>(lo, hi, vp, across, t, d),
                rowLanes32<Partial>(lo, hi, vp, across, t + 32, d));
    return t;
}

VEXLO_TARGET_AVX512 inline int row(const detail::RowLanes& r, uint8_t* out, int n, const detail::Box& box) {
    const Divider d = divider(box);
    return box.b ? rowLoop<true>(r, out, n, d) : rowLoop<false>(r, out, n, d);
}

template <bool Partial>
VEXLO_TARGET_AVX512 inline int columnLoop(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n,
                                          const Divider& d) {
    const uint8_t* const add = c.add;
    const uint8_t* const sub = c.sub;
    const uint8_t* const before = c.before;
    const uint8_t* const after = c.after;
    int k = 0;
    for (; k + 64 <= n; k += 64) {
        uint16_t* s = sums + k;
        const __m512i lo = _mm512_add_epi16(load32(s), widen32(add + k));
        const __m512i hi = _mm512_add_epi16(load32(s + 32), widen32(add + k + 32));
        __m512i eLo = lo, eHi = hi;
        if constexpr (Partial) {
            eLo = _mm512_add_epi16(widen32(before + k), widen32(after + k));
            eHi = _mm512_add_epi16(widen32(before + k + 32), widen32(after + k + 32));
        }
        store64(out + k, quotient<Partial>(lo, eLo, d), quotient<Partial>(hi, eHi, d));
        _mm512_storeu_si512(s, _mm512_sub_epi16(lo, widen32(sub + k)));
        _mm512_storeu_si512(s + 32, _mm512_sub_epi16(hi, widen32(sub + k + 32)));
    }
    return k;
}

VEXLO_TARGET_AVX512 inline int column(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n,
                                      const detail::Box& box) {
    const Divider d = divider(box);
    return box.b ? columnLoop<true>(sums, c, out, n, d) : columnLoop<false>(sums, c, out, n, d);
}

} // namespace vexlo::swf::render::filters::avx512
#endif
