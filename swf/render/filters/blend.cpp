#include "swf/render/filters/blend.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "swf/render/raster/pixel.h"

namespace vexlo::swf::render::filters {

namespace {

// x / 255, rounded, for x up to 255 * 255 * 2.
inline int div255(int x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// One channel of a separable mode, premultiplied: s and d the colours, sa and da the
// alphas. Returns sa * da * B(straight colours) * 255.
template <BlendMode M> inline int mixed(int s, int d, int sa, int da) {
    if constexpr (M == BlendMode::Multiply) {
        return s * d;
    } else if constexpr (M == BlendMode::Screen) {
        return s * da + d * sa - s * d;
    } else if constexpr (M == BlendMode::Lighten) {
        return std::max(s * da, d * sa);
    } else if constexpr (M == BlendMode::Darken) {
        return std::min(s * da, d * sa);
    } else if constexpr (M == BlendMode::Difference) {
        return std::abs(s * da - d * sa);
    } else if constexpr (M == BlendMode::Overlay) {
        return 2 * d <= da ? 2 * s * d : sa * da - 2 * (da - d) * (sa - s);
    } else {
        static_assert(M == BlendMode::HardLight);
        return 2 * s <= sa ? 2 * s * d : sa * da - 2 * (da - d) * (sa - s);
    }
}

template <BlendMode M> void separable(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int n) {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
        int s[4] = {src[0], src[1], src[2], src[3]};
        if (coverage) {
            const int c = coverage[i];
            for (int& v : s)
                v = div255(v * c);
        }
        const int sa = s[3];
        if (sa == 0)
            continue;
        const int da = dst[3];
        for (int k = 0; k < 3; ++k) {
            const int d = dst[k];
            const int v = s[k] * (255 - da) + d * (255 - sa) + mixed<M>(s[k], d, sa, da);
            dst[k] = uint8_t(std::min(255, div255(v)));
        }
        dst[3] = uint8_t(sa + da - div255(sa * da));
    }
}

void normal(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int n) {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
        const int c = coverage ? coverage[i] : 255;
        const int sa = c == 255 ? src[3] : div255(src[3] * c);
        if (sa == 0)
            continue;
        for (int k = 0; k < 4; ++k) {
            const int s = c == 255 ? src[k] : div255(src[k] * c);
            dst[k] = uint8_t(std::min(255, s + div255(dst[k] * (255 - sa))));
        }
    }
}

// Add and subtract work on the premultiplied values as they are.
void addOrSubtract(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int n, bool add) {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
        const int c = coverage ? coverage[i] : 255;
        if (c == 0 || src[3] == 0)
            continue;
        for (int k = 0; k < 3; ++k) {
            const int v = c == 255 ? src[k] : div255(src[k] * c);
            dst[k] = uint8_t(add ? std::min(255, dst[k] + v) : std::max(0, dst[k] - v));
        }
        const int sa = c == 255 ? src[3] : div255(src[3] * c);
        dst[3] = uint8_t(sa + dst[3] - div255(sa * dst[3]));
    }
}

// Invert, alpha and erase use only the source's alpha.
void byAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int n, BlendMode mode) {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
        const int sa = coverage ? div255(src[3] * coverage[i]) : src[3];
        if (mode == BlendMode::Invert) {
            // The backdrop's premultiplied colour inverted (as if over black), laid on it
            // with the source's alpha.
            const int da = dst[3];
            for (int k = 0; k < 3; ++k)
                dst[k] = uint8_t(div255(dst[k] * (255 - sa) + (255 - dst[k]) * sa));
            dst[3] = uint8_t(sa + div255(da * (255 - sa)));
        } else {
            const int keep = mode == BlendMode::Alpha ? sa : 255 - sa;
            for (int k = 0; k < 4; ++k)
                dst[k] = uint8_t(div255(dst[k] * keep));
        }
    }
}

// Vector variants of the commonest modes, lane for lane the arithmetic of the scalar code
// above (so every path gives the same pixels, channels above their alpha included). Each
// returns how many pixels it did; the scalar code finishes the rest. SSE2 is always there
// on x86-64; AVX2 is asked of the processor once (raster::avx2::available()).
#if defined(__SSE2__)
namespace sse2 {

using raster::simd::div255;
using raster::simd::load4;

// Every coverage byte of c4 once per channel of its pixel, as 16-bit lanes.
inline void spread4(std::uint32_t c4, __m128i& lo, __m128i& hi) {
    __m128i c = _mm_cvtsi32_si128(static_cast<int>(c4));
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c);
    lo = _mm_unpacklo_epi8(c, _mm_setzero_si128());
    hi = _mm_unpackhi_epi8(c, _mm_setzero_si128());
}

// a where mask is set, b elsewhere.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Source-over of four source pixels (16-bit lanes, already scaled by coverage) onto d;
// where a source alpha is zero the pixel is left as it was.
inline __m128i normalHalf(__m128i d16, __m128i s16) {
    const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
    const __m128i r =
        _mm_add_epi16(s16, div255(_mm_mullo_epi16(d16, _mm_sub_epi16(_mm_set1_epi16(255), sa))));
    return select(_mm_cmpeq_epi16(sa, _mm_setzero_si128()), d16, r);
}

inline int normal(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* coverage, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const std::uint32_t c4 = coverage ? load4(coverage + i) : 0xFFFFFFFFu;
        if (c4 == 0 || _mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF)
            continue;
        __m128i* q = reinterpret_cast<__m128i*>(dst + 4 * i);
        if (c4 == 0xFFFFFFFFu &&
            _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF) {
            _mm_storeu_si128(q, s);
            continue;
        }
        __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
        if (c4 != 0xFFFFFFFFu) {
            __m128i cLo, cHi;
            spread4(c4, cLo, cHi);
            sLo = div255(_mm_mullo_epi16(sLo, cLo));
            sHi = div255(_mm_mullo_epi16(sHi, cHi));
        }
        const __m128i d = _mm_loadu_si128(q);
        _mm_storeu_si128(q, _mm_packus_epi16(normalHalf(_mm_unpacklo_epi8(d, zero), sLo),
                                             normalHalf(_mm_unpackhi_epi8(d, zero), sHi)));
    }
    return i;
}

// Add or subtract on the colours (saturating), the alphas united; pixels whose source
// alpha is zero are left as they were.
inline int addOrSubtract(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* coverage, int n,
                         bool add) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const std::uint32_t c4 = coverage ? load4(coverage + i) : 0xFFFFFFFFu;
        if (c4 == 0 || _mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF)
            continue;
        const __m128i hidden = _mm_cmpeq_epi32(_mm_and_si128(s, alpha), zero);
        if (c4 != 0xFFFFFFFFu) {
            __m128i cLo, cHi;
            spread4(c4, cLo, cHi);
            s = _mm_packus_epi16(div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), cLo)),
                                 div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), cHi)));
        }
        __m128i* q = reinterpret_cast<__m128i*>(dst + 4 * i);
        const __m128i d = _mm_loadu_si128(q);
        const __m128i colour = add ? _mm_adds_epu8(d, s) : _mm_subs_epu8(d, s);
        const __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
        const __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
        const __m128i unitedLo = _mm_sub_epi16(_mm_add_epi16(sLo, dLo), div255(_mm_mullo_epi16(sLo, dLo)));
        const __m128i unitedHi = _mm_sub_epi16(_mm_add_epi16(sHi, dHi), div255(_mm_mullo_epi16(sHi, dHi)));
        const __m128i out = select(alpha, _mm_packus_epi16(unitedLo, unitedHi), colour);
        _mm_storeu_si128(q, select(hidden, d, out));
    }
    return i;
}

} // namespace sse2
#endif

#if defined(VEXLO_RASTER_AVX2)
namespace avx2 {

using raster::avx2::div255;
using raster::avx2::load8;

// The scalar div255 on signed 32-bit lanes.
VEXLO_TARGET_AVX2 inline __m256i div255x32(__m256i x) {
    x = _mm256_add_epi32(x, _mm256_set1_epi32(128));
    return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_srai_epi32(x, 8)), 8);
}

// Every coverage byte of c8 once per channel of its pixel, as 16-bit lanes.
VEXLO_TARGET_AVX2 inline void spread8(std::uint64_t c8, __m256i& lo, __m256i& hi) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5,
                                            5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    const __m256i c = _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(c8)), spread);
    lo = _mm256_unpacklo_epi8(c, _mm256_setzero_si256());
    hi = _mm256_unpackhi_epi8(c, _mm256_setzero_si256());
}

// Eight source pixels scaled by their coverage bytes.
VEXLO_TARGET_AVX2 inline __m256i scaled(__m256i s, std::uint64_t c8) {
    if (c8 == ~std::uint64_t{0})
        return s;
    const __m256i zero = _mm256_setzero_si256();
    __m256i cLo, cHi;
    spread8(c8, cLo, cHi);
    return _mm256_packus_epi16(div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), cLo)),
                               div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), cHi)));
}

VEXLO_TARGET_AVX2 inline bool allZero(__m256i v) {
    return _mm256_testz_si256(v, v) != 0;
}

VEXLO_TARGET_AVX2 inline __m256i normalHalf(__m256i d16, __m256i s16) {
    const __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
    const __m256i r =
        _mm256_add_epi16(s16, div255(_mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(255), sa))));
    return _mm256_blendv_epi8(r, d16, _mm256_cmpeq_epi16(sa, _mm256_setzero_si256()));
}

VEXLO_TARGET_AVX2 inline int normal(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* coverage,
                                    int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const std::uint64_t c8 = coverage ? load8(coverage + i) : ~std::uint64_t{0};
        if (c8 == 0 || allZero(s))
            continue;
        __m256i* q = reinterpret_cast<__m256i*>(dst + 4 * i);
        if (c8 == ~std::uint64_t{0} &&
            _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alpha), alpha)) == -1) {
            _mm256_storeu_si256(q, s);
            continue;
        }
        __m256i sLo = _mm256_unpacklo_epi8(s, zero), sHi = _mm256_unpackhi_epi8(s, zero);
        if (c8 != ~std::uint64_t{0}) {
            __m256i cLo, cHi;
            spread8(c8, cLo, cHi);
            sLo = div255(_mm256_mullo_epi16(sLo, cLo));
            sHi = div255(_mm256_mullo_epi16(sHi, cHi));
        }
        const __m256i d = _mm256_loadu_si256(q);
        _mm256_storeu_si256(q, _mm256_packus_epi16(normalHalf(_mm256_unpacklo_epi8(d, zero), sLo),
                                                   normalHalf(_mm256_unpackhi_epi8(d, zero), sHi)));
    }
    return i;
}

VEXLO_TARGET_AVX2 inline int addOrSubtract(std::uint8_t* dst, const std::uint8_t* src,
                                           const std::uint8_t* coverage, int n, bool add) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const std::uint64_t c8 = coverage ? load8(coverage + i) : ~std::uint64_t{0};
        if (c8 == 0 || allZero(raw))
            continue;
        const __m256i hidden = _mm256_cmpeq_epi32(_mm256_and_si256(raw, alpha), zero);
        const __m256i s = scaled(raw, c8);
        __m256i* q = reinterpret_cast<__m256i*>(dst + 4 * i);
        const __m256i d = _mm256_loadu_si256(q);
        const __m256i colour = add ? _mm256_adds_epu8(d, s) : _mm256_subs_epu8(d, s);
        const __m256i sLo = _mm256_unpacklo_epi8(s, zero), sHi = _mm256_unpackhi_epi8(s, zero);
        const __m256i dLo = _mm256_unpacklo_epi8(d, zero), dHi = _mm256_unpackhi_epi8(d, zero);
        const __m256i unitedLo =
            _mm256_sub_epi16(_mm256_add_epi16(sLo, dLo), div255(_mm256_mullo_epi16(sLo, dLo)));
        const __m256i unitedHi =
            _mm256_sub_epi16(_mm256_add_epi16(sHi, dHi), div255(_mm256_mullo_epi16(sHi, dHi)));
        const __m256i out = _mm256_blendv_epi8(colour, _mm256_packus_epi16(unitedLo, unitedHi), alpha);
        _mm256_storeu_si256(q, _mm256_blendv_epi8(out, d, hidden));
    }
    return i;
}

// One channel of a separable mode on eight pixels at once, in signed 32-bit lanes: the
// scalar code's sums, which may leave 16 bits for pixels whose colour exceeds their alpha.
template <BlendMode M>
VEXLO_TARGET_AVX2 inline __m256i channel(__m256i s, __m256i d, __m256i sa, __m256i da, __m256i isa,
                                         __m256i ida) {
    __m256i m;
    if constexpr (M == BlendMode::Multiply) {
        m = _mm256_mullo_epi32(s, d);
    } else if constexpr (M == BlendMode::Screen) {
        m = _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, da), _mm256_mullo_epi32(d, sa)),
                             _mm256_mullo_epi32(s, d));
    } else if constexpr (M == BlendMode::Lighten) {
        m = _mm256_max_epi32(_mm256_mullo_epi32(s, da), _mm256_mullo_epi32(d, sa));
    } else if constexpr (M == BlendMode::Darken) {
        m = _mm256_min_epi32(_mm256_mullo_epi32(s, da), _mm256_mullo_epi32(d, sa));
    } else if constexpr (M == BlendMode::Difference) {
        m = _mm256_abs_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(s, da), _mm256_mullo_epi32(d, sa)));
    } else {
        static_assert(M == BlendMode::Overlay || M == BlendMode::HardLight);
        const __m256i twice = _mm256_slli_epi32(_mm256_mullo_epi32(s, d), 1);
        const __m256i other = _mm256_sub_epi32(
            _mm256_mullo_epi32(sa, da),
            _mm256_slli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(da, d), _mm256_sub_epi32(sa, s)), 1));
        // Overlay chooses by the backdrop, hard light by the source.
        const __m256i high = M == BlendMode::Overlay ? _mm256_cmpgt_epi32(_mm256_slli_epi32(d, 1), da)
                                                     : _mm256_cmpgt_epi32(_mm256_slli_epi32(s, 1), sa);
        m = _mm256_blendv_epi8(twice, other, high);
    }
    const __m256i v =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, ida), _mm256_mullo_epi32(d, isa)), m);
    // min(255, v / 255) kept to its low byte, as the scalar code's cast does.
    return _mm256_and_si256(_mm256_min_epi32(div255x32(v), _mm256_set1_epi32(255)), _mm256_set1_epi32(255));
}

template <BlendMode M>
VEXLO_TARGET_AVX2 int separable(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* coverage,
                                int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i byte = _mm256_set1_epi32(255);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const std::uint64_t c8 = coverage ? load8(coverage + i) : ~std::uint64_t{0};
        if (c8 == 0 || allZero(raw))
            continue;
        const __m256i s = scaled(raw, c8);
        __m256i* q = reinterpret_cast<__m256i*>(dst + 4 * i);
        const __m256i d = _mm256_loadu_si256(q);
        const __m256i sa = _mm256_srli_epi32(s, 24), da = _mm256_srli_epi32(d, 24);
        const __m256i isa = _mm256_sub_epi32(byte, sa), ida = _mm256_sub_epi32(byte, da);
        __m256i out = _mm256_sub_epi32(_mm256_add_epi32(sa, da), div255x32(_mm256_mullo_epi32(sa, da)));
        out = _mm256_slli_epi32(_mm256_and_si256(out, byte), 24);
        const __m256i r = channel<M>(_mm256_and_si256(s, byte), _mm256_and_si256(d, byte), sa, da, isa, ida);
        const __m256i g = channel<M>(_mm256_and_si256(_mm256_srli_epi32(s, 8), byte),
                                     _mm256_and_si256(_mm256_srli_epi32(d, 8), byte), sa, da, isa, ida);
        const __m256i b = channel<M>(_mm256_and_si256(_mm256_srli_epi32(s, 16), byte),
                                     _mm256_and_si256(_mm256_srli_epi32(d, 16), byte), sa, da, isa, ida);
        out = _mm256_or_si256(
            out, _mm256_or_si256(r, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(b, 16))));
        _mm256_storeu_si256(q, _mm256_blendv_epi8(out, d, _mm256_cmpeq_epi32(sa, zero)));
    }
    return i;
}

} // namespace avx2
#endif

// The vector part of a row in `mode`: how many pixels it did.
int blendVector(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int n, BlendMode mode) {
#if defined(VEXLO_RASTER_AVX2)
    if (raster::avx2::available()) {
        switch (mode) {
        case BlendMode::Normal:
        case BlendMode::Layer:
            return avx2::normal(dst, src, coverage, n);
        case BlendMode::Add:
        case BlendMode::Subtract:
            return avx2::addOrSubtract(dst, src, coverage, n, mode == BlendMode::Add);
        case BlendMode::Multiply:
            return avx2::separable<BlendMode::Multiply>(dst, src, coverage, n);
        case BlendMode::Screen:
            return avx2::separable<BlendMode::Screen>(dst, src, coverage, n);
        case BlendMode::Lighten:
            return avx2::separable<BlendMode::Lighten>(dst, src, coverage, n);
        case BlendMode::Darken:
            return avx2::separable<BlendMode::Darken>(dst, src, coverage, n);
        case BlendMode::Difference:
            return avx2::separable<BlendMode::Difference>(dst, src, coverage, n);
        case BlendMode::Overlay:
            return avx2::separable<BlendMode::Overlay>(dst, src, coverage, n);
        case BlendMode::HardLight:
            return avx2::separable<BlendMode::HardLight>(dst, src, coverage, n);
        default:
            return 0;
        }
    }
#endif
#if defined(__SSE2__)
    if (mode == BlendMode::Normal || mode == BlendMode::Layer)
        return sse2::normal(dst, src, coverage, n);
    if (mode == BlendMode::Add || mode == BlendMode::Subtract)
        return sse2::addOrSubtract(dst, src, coverage, n, mode == BlendMode::Add);
#endif
    (void)dst;
    (void)src;
    (void)coverage;
    (void)n;
    (void)mode;
    return 0;
}

} // namespace

BlendMode blendModeOf(uint8_t stored, bool* known) {
    const bool ok = stored <= uint8_t(BlendMode::HardLight);
    if (known)
        *known = ok;
    return ok && stored > 0 ? BlendMode(stored) : BlendMode::Normal;
}

void blendRow(uint8_t* dst, const uint8_t* src, const uint8_t* coverage, int n, BlendMode mode) {
    if (const int done = blendVector(dst, src, coverage, n, mode); done > 0) {
        dst += std::ptrdiff_t{done} * 4;
        src += std::ptrdiff_t{done} * 4;
        if (coverage)
            coverage += done;
        n -= done;
    }
    switch (mode) {
    case BlendMode::Normal:
    case BlendMode::Layer:
        return normal(dst, src, coverage, n);
    case BlendMode::Multiply:
        return separable<BlendMode::Multiply>(dst, src, coverage, n);
    case BlendMode::Screen:
        return separable<BlendMode::Screen>(dst, src, coverage, n);
    case BlendMode::Lighten:
        return separable<BlendMode::Lighten>(dst, src, coverage, n);
    case BlendMode::Darken:
        return separable<BlendMode::Darken>(dst, src, coverage, n);
    case BlendMode::Difference:
        return separable<BlendMode::Difference>(dst, src, coverage, n);
    case BlendMode::Add:
    case BlendMode::Subtract:
        return addOrSubtract(dst, src, coverage, n, mode == BlendMode::Add);
    case BlendMode::Overlay:
        return separable<BlendMode::Overlay>(dst, src, coverage, n);
    case BlendMode::HardLight:
        return separable<BlendMode::HardLight>(dst, src, coverage, n);
    case BlendMode::Invert:
    case BlendMode::Alpha:
    case BlendMode::Erase:
        return byAlpha(dst, src, coverage, n, mode);
    }
}

void transformRow(uint8_t* px, int n, const raster::ColorTransform& cx) {
    for (int i = 0; i < n; ++i, px += 4) {
        const int a = px[3];
        if (a == 0)
            continue; // nothing drawn here: an add term does not make it show
        auto straight = [a](int v) { return uint8_t(std::min(255, (v * 255 + a / 2) / a)); };
        raster::Color c = cx.apply({straight(px[0]), straight(px[1]), straight(px[2]), uint8_t(a)});
        px[0] = uint8_t(div255(c.r * c.a));
        px[1] = uint8_t(div255(c.g * c.a));
        px[2] = uint8_t(div255(c.b * c.a));
        px[3] = c.a;
    }
}

} // namespace vexlo::swf::render::filters
