// Internal: the box blur's 16-bit steps with AVX2, sixteen lanes at a time, for processors
// that have it. The build targets any x86-64, so these functions carry their own target
// and blur.cpp calls them only after asking the processor. Lane by lane they do the
// arithmetic of Box::divide16, so every variant gives the same bytes.
//
// The box's factors are read into registers before each loop and the loops are compiled
// once with partial pixels and once without: the stores go through byte pointers, so the
// compiler would otherwise read the box again and test its fraction for every vector.
#pragma once

#include <cstddef>

#include "swf/render/filters/blur_box.h"
#include "swf/render/raster/pixel_avx2.h"

#if defined(VEXLO_RASTER_AVX2)
#define VEXLO_BLUR_AVX2 1

namespace vexlo::swf::render::filters::avx2 {

using raster::avx2::available;

// Box::divide16 in registers.
struct Divider {
    __m256i a, b, m;
    __m128i s;
    bool scaled; // a != 1
};

VEXLO_TARGET_AVX2 inline Divider divider(const detail::Box& box) {
    return {_mm256_set1_epi16(short(box.a)), _mm256_set1_epi16(short(box.b)), _mm256_set1_epi16(short(box.m)),
            _mm_cvtsi32_si128(box.s), box.a != 1};
}

// Lane by lane the arithmetic of Box::divide16; `edge` counts only where the box has partial pixels.
template <bool Partial>
VEXLO_TARGET_AVX2 inline __m256i quotient(__m256i sum, __m256i edge, const Divider& d) {
    __m256i n = sum;
    if constexpr (Partial) {
        // Without partial pixels a is 1; with them it may be too.
        if (d.scaled)
            n = _mm256_mullo_epi16(n, d.a);
        n = _mm256_add_epi16(n, _mm256_mullo_epi16(edge, d.b));
    }
    return _mm256_srl_epi16(_mm256_mulhi_epu16(n, d.m), d.s);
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

// Running sums of 4-channel pixels (eight per step) or of single bytes (sixteen): each
// step's own sums first, so that only the carry from one step to the next waits for the
// one before.
VEXLO_TARGET_AVX2 inline int prefix(const uint8_t* vp, uint16_t* qp, int n, int C) {
    __m256i carry = _mm256_setzero_si256();
    int t = 0;
    if (C == 4) {
        // Pixels 0-7 widened within the 128-bit halves: lo holds pixels 0, 1 | 4, 5 and hi
        // 2, 3 | 6, 7, so the sums of each group of four need no lane crossing.
        const __m256i zero = _mm256_setzero_si256();
        for (; t + 32 <= n; t += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vp + t));
            __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
            lo = _mm256_add_epi16(lo, _mm256_slli_si256(lo, 8));
            hi = _mm256_add_epi16(hi, _mm256_slli_si256(hi, 8));
            hi = _mm256_add_epi16(hi, _mm256_shuffle_epi32(lo, 0xEE));
            // Back in pixel order; the second four also take the first four's total.
            const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20);
            const __m256i second = _mm256_permute2x128_si256(lo, hi, 0x31);
            const __m256i mid = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(hi, 0x55));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(qp + t), _mm256_add_epi16(first, carry));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(qp + t + 16), _mm256_add_epi16(second, mid));
            carry = _mm256_add_epi16(mid, _mm256_permute4x64_epi64(hi, 0xFF));
        }
        return t;
    }
    for (; t + 16 <= n; t += 16) {
        __m256i v = widen16(vp + t);
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
        const __m256i low =
            _mm256_shuffle_epi32(_mm256_shufflehi_epi16(_mm256_permute2x128_si256(v, v, 0x08), 0xFF), 0xFF);
        v = _mm256_add_epi16(v, low); // the lower half's total on to the upper half
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(qp + t), _mm256_add_epi16(v, carry));
        const __m256i top = _mm256_shuffle_epi32(_mm256_shufflehi_epi16(v, 0xFF), 0xFF);
        carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(top, 0xFF));
    }
    return t;
}

template <bool Partial>
VEXLO_TARGET_AVX2 inline __m256i rowLanes16(const uint16_t* lo, const uint16_t* hi, const uint8_t* vp,
                                            std::ptrdiff_t across, int t, const Divider& d) {
    const __m256i sum = _mm256_sub_epi16(load16(hi + t), load16(lo + t));
    __m256i edge = sum;
    if constexpr (Partial)
        edge = _mm256_add_epi16(widen16(vp + t), widen16(vp + t + across));
    return quotient<Partial>(sum, edge, d);
}

template <bool Partial>
VEXLO_TARGET_AVX2 inline int rowLoop(const detail::RowLanes& r, uint8_t* out, int n, const Divider& d) {
    const uint16_t* const lo = r.qp;
    const uint16_t* const hi = r.qp + r.span;
    const uint8_t* const vp = r.vp;
    const std::ptrdiff_t across = r.across;
    int t = 0;
    for (; t + 32 <= n; t += 32)
        store32(out + t, rowLanes16<Partial>(lo, hi, vp, across, t, d),
                rowLanes16<Partial>(lo, hi, vp, across, t + 16, d));
    return t;
}

VEXLO_TARGET_AVX2 inline int row(const detail::RowLanes& r, uint8_t* out, int n, const detail::Box& box) {
    const Divider d = divider(box);
    return box.b ? rowLoop<true>(r, out, n, d) : rowLoop<false>(r, out, n, d);
}

template <bool Partial>
VEXLO_TARGET_AVX2 inline int columnLoop(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n,
                                        const Divider& d) {
    const uint8_t* const add = c.add;
    const uint8_t* const sub = c.sub;
    const uint8_t* const before = c.before;
    const uint8_t* const after = c.after;
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i* s = reinterpret_cast<__m256i*>(sums + k);
        const __m256i lo = _mm256_add_epi16(_mm256_loadu_si256(s), widen16(add + k));
        const __m256i hi = _mm256_add_epi16(_mm256_loadu_si256(s + 1), widen16(add + k + 16));
        __m256i eLo = lo, eHi = hi;
        if constexpr (Partial) {
            eLo = _mm256_add_epi16(widen16(before + k), widen16(after + k));
            eHi = _mm256_add_epi16(widen16(before + k + 16), widen16(after + k + 16));
        }
        store32(out + k, quotient<Partial>(lo, eLo, d), quotient<Partial>(hi, eHi, d));
        _mm256_storeu_si256(s, _mm256_sub_epi16(lo, widen16(sub + k)));
        _mm256_storeu_si256(s + 1, _mm256_sub_epi16(hi, widen16(sub + k + 16)));
    }
    return k;
}

VEXLO_TARGET_AVX2 inline int column(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n,
                                    const detail::Box& box) {
    const Divider d = divider(box);
    return box.b ? columnLoop<true>(sums, c, out, n, d) : columnLoop<false>(sums, c, out, n, d);
}

} // namespace vexlo::swf::render::filters::avx2
#endif
