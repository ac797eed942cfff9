// The SSE2 variant of the coverage sweep (see coverage.h).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vexlo::swf::render::raster::simd {

// The running sum and anti-aliased coverage of cells [x, end) four at a time, clearing
// them, into out[0..]; returns where it stopped (the rest is left to the scalar loop).
template <bool EvenOdd> int coverageCells(float* a, int x, int end, float& s, std::uint8_t* out) {
    __m128 sum = _mm_set1_ps(s);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), k255 = _mm_set1_ps(255.0f),
                 half = _mm_set1_ps(0.5f);
    int i = x;
    for (; i + 4 <= end; i += 4) {
        __m128 v = _mm_loadu_ps(a + i);
        _mm_storeu_ps(a + i, _mm_setzero_ps());
        v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
        v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
        v = _mm_add_ps(v, sum);
        sum = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
        __m128 c = _mm_and_ps(v, absMask);
        if constexpr (EvenOdd) {
            // Fold onto [0, 1]: c mod 2, mirrored above 1 (bounded first so the integer
            // conversion cannot overflow).
            c = _mm_min_ps(c, _mm_set1_ps(1048576.0f));
            const __m128 pairs = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(c, half)));
            c = _mm_sub_ps(c, _mm_mul_ps(pairs, two));
            c = _mm_min_ps(c, _mm_sub_ps(two, c));
        }
        c = _mm_min_ps(c, one);
        __m128i ci = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k255), half));
        ci = _mm_packs_epi32(ci, ci);
        ci = _mm_packus_epi16(ci, ci);
        const int packed = _mm_cvtsi128_si32(ci);
        std::memcpy(out + (i - x), &packed, 4);
    }
    s = _mm_cvtss_f32(sum);
    return i;
}
} // namespace vexlo::swf::render::raster::simd
