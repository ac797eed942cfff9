// The SSE2 variant of the rasterizer's row operations (see pixel.h): each takes four
// pixels (or sixteen coverage bytes) at a time and returns how many it did; pixel.h
// finishes the rest.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexlo::swf::render::raster::simd {

// x / 255, rounded, for 16-bit lanes holding products of two bytes.
inline __m128i div255(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Source-over of four premultiplied pixels s, each scaled by its coverage byte in c4,
// onto four pixels d.
inline __m128i blend4(__m128i d, __m128i s, std::uint32_t c4) {
    const __m128i zero = _mm_setzero_si128();
    __m128i c = _mm_cvtsi32_si128(static_cast<int>(c4));
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c); // every coverage byte four times, once per channel
    const __m128i cLo = _mm_unpacklo_epi8(c, zero), cHi = _mm_unpackhi_epi8(c, zero);
    const __m128i sLo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), cLo));
    const __m128i sHi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), cHi));
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i iaLo = _mm_sub_epi16(k255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xFF), 0xFF));
    const __m128i iaHi = _mm_sub_epi16(k255, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xFF), 0xFF));
    const __m128i dLo = _mm_add_epi16(sLo, div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), iaLo)));
    const __m128i dHi = _mm_add_epi16(sHi, div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), iaHi)));
    return _mm_packus_epi16(dLo, dHi);
}

// Source-over of one premultiplied pixel s (already scaled by coverage) onto four pixels.
inline __m128i over4(__m128i d, __m128i s16, __m128i inv16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i dLo = _mm_add_epi16(s16, div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inv16)));
    const __m128i dHi = _mm_add_epi16(s16, div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inv16)));
    return _mm_packus_epi16(dLo, dHi);
}

inline std::uint32_t load4(const std::uint8_t* c) {
    std::uint32_t v;
    std::memcpy(&v, c, 4);
    return v;
}

// True when all four pixels of v are opaque.
inline bool opaque4(__m128i v) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) == 0xFFFF;
}

inline int storeRun(std::uint8_t* p, int len, std::uint32_t v) {
    int i = 0;
    const __m128i v4 = _mm_set1_epi32(static_cast<int>(v));
    for (; i + 4 <= len; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), v4);
    return i;
}

inline int overColor(std::uint8_t* p, int len, std::uint32_t s) {
    int i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(s)), zero);
    const __m128i inv16 = _mm_set1_epi16(static_cast<short>(255 - (s >> 24)));
    for (; i + 4 <= len; i += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        _mm_storeu_si128(q, over4(_mm_loadu_si128(q), s16, inv16));
    }
    return i;
}

inline int overPixels(std::uint8_t* p, int n, const std::uint32_t* src) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        if (opaque4(s))
            _mm_storeu_si128(q, s);
        else
            _mm_storeu_si128(q, blend4(_mm_loadu_si128(q), s, 0xFFFFFFFFu));
    }
    return i;
}

inline int uniteRow(std::uint8_t* m, const std::uint8_t* c, int n) {
    int i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i vm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        const __m128i mLo = _mm_unpacklo_epi8(vm, zero), mHi = _mm_unpackhi_epi8(vm, zero);
        const __m128i cLo = _mm_unpacklo_epi8(vc, zero), cHi = _mm_unpackhi_epi8(vc, zero);
        const __m128i lo = _mm_sub_epi16(_mm_add_epi16(mLo, cLo), div255(_mm_mullo_epi16(mLo, cLo)));
        const __m128i hi = _mm_sub_epi16(_mm_add_epi16(mHi, cHi), div255(_mm_mullo_epi16(mHi, cHi)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

inline int mulRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int n) {
    int i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)));
        const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

inline int blendColor(std::uint8_t* p, int len, const std::uint8_t* cov, std::uint32_t s, bool opaque) {
    int i = 0;
    const __m128i src = _mm_set1_epi32(static_cast<int>(s));
    for (; i + 4 <= len; i += 4) {
        const std::uint32_t c4 = load4(cov + i);
        if (c4 == 0)
            continue;
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        if (c4 == 0xFFFFFFFFu && opaque)
            _mm_storeu_si128(q, src);
        else
            _mm_storeu_si128(q, blend4(_mm_loadu_si128(q), src, c4));
    }
    return i;
}

inline int blendPixels(std::uint8_t* p, int n, const std::uint32_t* src, const std::uint8_t* cov,
                       unsigned c) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t c4 = cov ? load4(cov + i) : c * 0x01010101u;
        if (c4 == 0)
            continue;
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (c4 == 0xFFFFFFFFu && opaque4(s))
            _mm_storeu_si128(q, s); // fully covered and opaque
        else
            _mm_storeu_si128(q, blend4(_mm_loadu_si128(q), s, c4));
    }
    return i;
}

inline int compositeSums(std::uint8_t* p, int n, const std::uint32_t* s, const std::uint8_t* m) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF)
            continue;
        const std::uint32_t c4 = m ? load4(m + i) : 0xFFFFFFFFu;
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        if (c4 == 0xFFFFFFFFu && opaque4(v))
            _mm_storeu_si128(q, v);
        else if (c4 != 0)
            _mm_storeu_si128(q, blend4(_mm_loadu_si128(q), v, c4));
    }
    return i;
}

inline void prefetch(const std::uint8_t* p, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; i += 64)
        _mm_prefetch(reinterpret_cast<const char*>(p + i), _MM_HINT_T0);
}

} // namespace vexlo::swf::render::raster::simd
