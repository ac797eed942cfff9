#include "swf/render/raster/raster.h"

#include "swf/render/raster/gradient_lut.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEXLO_RASTER_SSE2 1
#endif

namespace vexlo::swf::render::raster {

static_assert(std::endian::native == std::endian::little, "pixels are handled as little-endian words");

namespace {

// Pixels are handled as 32-bit words: R in the low byte, A in the high byte.
inline std::uint32_t load(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Every byte of x times f / 255, rounded; two channels per multiply.
inline std::uint32_t mulBytes(std::uint32_t x, std::uint32_t f) {
    std::uint32_t rb = (x & 0x00FF00FFu) * f + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t ag = ((x >> 8) & 0x00FF00FFu) * f + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// Source-over of premultiplied s onto d.
inline std::uint32_t over(std::uint32_t d, std::uint32_t s) {
    return s + mulBytes(d, 255u - (s >> 24));
}

#if VEXLO_RASTER_SSE2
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
#endif

// Asks for the cache lines of n bytes from p ahead of use: the rows of a shape lie a whole
// frame row apart, which hardware prefetchers do not follow.
inline void prefetchBytes(const std::uint8_t* p, std::ptrdiff_t n) {
#if VEXLO_RASTER_SSE2
    for (std::ptrdiff_t i = 0; i < n; i += 64)
        _mm_prefetch(reinterpret_cast<const char*>(p + i), _MM_HINT_T0);
#else
    (void)p;
    (void)n;
#endif
}

inline std::uint8_t mul255(unsigned a, unsigned b) {
    unsigned t = a * b + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// v limited to [0, hi], NaN to 0: every float that becomes a cell index goes through here.
inline float clampF(float v, float hi) {
    if (!(v > 0.0f))
        return 0.0f;
    return v < hi ? v : hi;
}

constexpr int kBlockShift = 4; // runs of 16 pixels no edge touched are handled as one span

enum class Rule { AaNonZero, AaEvenOdd, AliasNonZero, AliasEvenOdd };

template <Rule R> inline unsigned coverage(float s) {
    if constexpr (R == Rule::AaNonZero) {
        const float a = std::fabs(s);
        return a >= 1.0f ? 255u : static_cast<unsigned>(a * 255.0f + 0.5f);
    } else if constexpr (R == Rule::AaEvenOdd) {
        float a = std::fabs(s);
        a -= 2.0f * std::floor(a * 0.5f);
        if (a > 1.0f)
            a = 2.0f - a;
        return static_cast<unsigned>(a * 255.0f + 0.5f);
    } else if constexpr (R == Rule::AliasNonZero) {
        return std::fabs(s) >= 0.5f ? 255u : 0u;
    } else {
        const long w = std::lround(s);
        return (w & 1) ? 255u : 0u;
    }
}

#if VEXLO_RASTER_SSE2
// The running sum and anti-aliased coverage of cells [x, end) four at a time, clearing
// them, into out[0..]; returns where it stopped (the rest is left to the scalar loop).
template <bool EvenOdd> int coverage4(float* a, int x, int end, float& s, std::uint8_t* out) {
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
#endif

// Writes the pixel v to the len pixels at p.
inline void storeRun(std::uint8_t* p, int len, std::uint32_t v) {
    int i = 0;
#if VEXLO_RASTER_SSE2
    const __m128i v4 = _mm_set1_epi32(static_cast<int>(v));
    for (; i + 4 <= len; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), v4);
#endif
    for (; i < len; ++i)
        store(p + 4 * i, v);
}

// Source-over of the premultiplied colour s onto the len pixels at p.
inline void overColor(std::uint8_t* p, int len, std::uint32_t s) {
    int i = 0;
    if ((s >> 24) == 255) {
        storeRun(p, len, s);
        return;
    }
    if (s == 0)
        return;
#if VEXLO_RASTER_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(s)), zero);
    const __m128i inv16 = _mm_set1_epi16(static_cast<short>(255 - (s >> 24)));
    for (; i + 4 <= len; i += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        _mm_storeu_si128(q, over4(_mm_loadu_si128(q), s16, inv16));
    }
#endif
    for (; i < len; ++i)
        store(p + 4 * i, over(load(p + 4 * i), s));
}

// Source-over of the n premultiplied pixels src onto the pixels at p.
inline void overPixels(std::uint8_t* p, int n, const std::uint32_t* src) {
    int i = 0;
#if VEXLO_RASTER_SSE2
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF)
            _mm_storeu_si128(q, s);
        else
            _mm_storeu_si128(q, blend4(_mm_loadu_si128(q), s, 0xFFFFFFFFu));
    }
#endif
    for (; i < n; ++i)
        store(p + 4 * i, over(load(p + 4 * i), src[i]));
}

// Sinks receive the coverage of one row as runs: span() for a run of equal coverage,
// cells() for per-pixel coverage (which they may overwrite). x is relative to the fill's
// box; beginRow() gives the row in device pixels.

struct SolidSink {
    const Surface* dst;
    int ox;
    std::uint32_t color; // premultiplied
    std::uint8_t* row = nullptr;

    void beginRow(int y) { row = dst->row(y) + static_cast<std::ptrdiff_t>(ox) * 4; }
    void prefetch(int y, int w) {
        prefetchBytes(dst->row(y) + static_cast<std::ptrdiff_t>(ox) * 4, std::ptrdiff_t{w} * 4);
    }
    void span(int x, int len, unsigned cov) {
        overColor(row + static_cast<std::ptrdiff_t>(x) * 4, len, cov == 255 ? color : mulBytes(color, cov));
    }
    void cells(int x, int len, std::uint8_t* cov) {
        std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
        const bool opaque = (color >> 24) == 255;
        int i = 0;
#if VEXLO_RASTER_SSE2
        const __m128i src = _mm_set1_epi32(static_cast<int>(color));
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
#endif
        for (; i < len; ++i) {
            const unsigned c = cov[i];
            if (c == 0)
                continue;
            if (c == 255 && opaque)
                store(p + 4 * i, color);
            else
                store(p + 4 * i, over(load(p + 4 * i), mulBytes(color, c)));
        }
    }
};

struct GradientSink {
    const Surface* dst;
    int ox;
    const GradientLut* lut;
    std::uint8_t* row = nullptr;
    int y = 0;

    void prefetch(int yy, int w) {
        prefetchBytes(dst->row(yy) + static_cast<std::ptrdiff_t>(ox) * 4, std::ptrdiff_t{w} * 4);
    }
    void beginRow(int yy) {
        y = yy;
        row = dst->row(yy) + static_cast<std::ptrdiff_t>(ox) * 4;
    }
    // Shades n <= 256 pixels and composites them with coverage cov (or the constant c).
    void blendRun(std::uint8_t* p, int x, int n, const std::uint8_t* cov, unsigned c) {
        alignas(16) std::uint32_t buf[256];
        lut->shade(ox + x, y, n, buf);
        int i = 0;
#if VEXLO_RASTER_SSE2
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= n; i += 4) {
            const std::uint32_t c4 = cov ? load4(cov + i) : c * 0x01010101u;
            if (c4 == 0)
                continue;
            __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
            const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(buf + i));
            if (c4 == 0xFFFFFFFFu &&
                _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF)
                _mm_storeu_si128(q, s); // fully covered and opaque
            else
                _mm_storeu_si128(q, blend4(_mm_loadu_si128(q), s, c4));
        }
#endif
        for (; i < n; ++i) {
            const unsigned ci = cov ? cov[i] : c;
            if (ci == 0)
                continue;
            const std::uint32_t s = ci == 255 ? buf[i] : mulBytes(buf[i], ci);
            store(p + 4 * i, over(load(p + 4 * i), s));
        }
    }
    void span(int x, int len, unsigned cov) {
        std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
        for (int done = 0; done < len; done += 256)
            blendRun(p + 4 * done, x + done, std::min(256, len - done), nullptr, cov);
    }
    void cells(int x, int len, std::uint8_t* cov) {
        std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
        for (int done = 0; done < len; done += 256)
            blendRun(p + 4 * done, x + done, std::min(256, len - done), cov + done, 0);
    }
};

// m[i] = m[i] + c[i] - m[i] * c[i] / 255: the union of two coverages.
inline void uniteRow(std::uint8_t* m, const std::uint8_t* c, int n) {
    int i = 0;
#if VEXLO_RASTER_SSE2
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
#endif
    for (; i < n; ++i)
        m[i] = static_cast<std::uint8_t>(m[i] + c[i] - mul255(m[i], c[i]));
}

// Union into a mask.
struct MaskSink {
    std::uint8_t* data; // the mask's first row
    std::size_t pitch;  // its width
    int ox;
    std::uint8_t* scratch;
    std::uint8_t* row = nullptr;

    void beginRow(int y) { row = data + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(ox); }
    void prefetch(int, int) {}
    void span(int x, int len, unsigned cov) {
        std::uint8_t* p = row + x;
        if (cov == 255) {
            std::memset(p, 255, static_cast<std::size_t>(len));
            return;
        }
        std::memset(scratch, static_cast<int>(cov), static_cast<std::size_t>(len));
        uniteRow(p, scratch, len);
    }
    void cells(int x, int len, std::uint8_t* cov) { uniteRow(row + x, cov, len); }
};

// Multiplies coverage by a clip mask before passing it on.
// out[i] = a[i] * b[i] / 255.
inline void mulRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int n) {
    int i = 0;
#if VEXLO_RASTER_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)));
        const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i)
        out[i] = mul255(a[i], b[i]);
}

// Multiplies coverage by a clip mask before passing it on.
template <class Inner> struct ClipSink {
    Inner inner;
    const Mask* clip;
    int ox;
    std::uint8_t* scratch;
    const std::uint8_t* crow = nullptr;

    void prefetch(int y, int w) { inner.prefetch(y, w); }
    void beginRow(int y) {
        crow = clip->row(y) + ox;
        inner.beginRow(y);
    }
    void span(int x, int len, unsigned cov) {
        const std::uint8_t* m = crow + x;
        if (cov == 255) {
            std::memcpy(scratch, m, static_cast<std::size_t>(len));
        } else {
            std::memset(scratch, static_cast<int>(cov), static_cast<std::size_t>(len));
            mulRow(scratch, m, scratch, len);
        }
        inner.cells(x, len, scratch);
    }
    void cells(int x, int len, std::uint8_t* cov) {
        mulRow(cov, crow + x, cov, len);
        inner.cells(x, len, cov);
    }
};

// Every byte of a + b, saturating at 255.
inline std::uint32_t addBytesSat(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t low = (a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu);
    const std::uint32_t sum = low ^ ((a ^ b) & 0x80808080u);
    const std::uint32_t carry = ((a & b) | ((a | b) & ~sum)) & 0x80808080u;
    return sum | ((carry >> 7) * 255u);
}

// One row of fills swept together: per pixel the sum of their premultiplied contributions
// and of their coverages, both zero outside the blocks of 16 pixels marked dirty.
struct RowSum {
    std::uint32_t* sum = nullptr;
    std::uint8_t* cov = nullptr;
    std::uint64_t* dirty = nullptr; // one bit per block
    int width = 0;
    std::uint8_t* dst = nullptr; // the destination row for direct(); null when not allowed

    int words() const { return ((width + 15) / 16 + 63) / 64; }
    void touch(int i) { dirty[i >> 10] |= std::uint64_t{1} << ((i >> 4) & 63); }
    // Calls f(x0, x1) for every run of dirty blocks, as pixels, and clears the marks.
    template <class F> void eachDirtyRun(const F& f) {
        const int nw = words();
        for (int wi = 0; wi < nw; ++wi) {
            std::uint64_t b = dirty[wi];
            dirty[wi] = 0;
            while (b) {
                const int first = std::countr_zero(b);
                const std::uint64_t rest = ~(b >> first);
                const int len = std::countr_zero(rest);
                const int blk = wi * 64 + first;
                f(blk * 16, std::min(width, (blk + len) * 16));
                b = first + len >= 64 ? 0 : b & (~std::uint64_t{0} << (first + len));
            }
        }
    }
    // The next dirty block from k on, or past `last` when none is left up to it.
    int nextDirty(int k, int last) const {
        while (k <= last) {
            const std::uint64_t b = dirty[k >> 6] >> (k & 63);
            if (b)
                return k + std::countr_zero(b);
            k = (k | 63) + 1;
        }
        return k;
    }
    // Adds s, a premultiplied colour of alpha pa scaled by its coverage c (1..255), at
    // pixel i.
    void add(int i, std::uint32_t s, unsigned c, unsigned pa) {
        touch(i);
        const unsigned used = cov[i];
        if (used + c <= 255) {
            sum[i] = addBytesSat(sum[i], s);
            cov[i] = static_cast<std::uint8_t>(used + c);
            return;
        }
        // Overlapping fills: in the overlap the later one is composited over the earlier
        // ones, which keep the rest of their share.
        const unsigned overlap = used + c - 255;
        const unsigned keep = 255u - (overlap * pa + used / 2) / used;
        sum[i] = addBytesSat(s, mulBytes(sum[i], keep));
        cov[i] = 255;
    }
    // Full coverage: over whatever earlier fills put there.
    void set(int i, std::uint32_t s) {
        touch(i);
        const unsigned sa = s >> 24;
        sum[i] = sa == 255 || cov[i] == 0 ? s : addBytesSat(s, mulBytes(sum[i], 255u - sa));
        cov[i] = 255;
    }
    // Colours covering pixels [x, x + n) fully (src, or `color` for all when src is null).
    // Over the sums there, this is the same as first compositing the sums onto the row
    // and then the colours over it; later fills then add sums over them again. So the
    // colours go straight to the destination row, without a pass through the sums.
    void direct(int x, int n, const std::uint32_t* src, std::uint32_t color) {
        const int last = (x + n - 1) >> 4;
        for (int k = nextDirty(x >> 4, last); k <= last; k = nextDirty(k + 1, last)) {
            const int a = std::max(x, k * 16), b = std::min(x + n, k * 16 + 16);
            composite(dst, nullptr, a, b);
            clear(a, b);
        }
        std::uint8_t* p = dst + static_cast<std::ptrdiff_t>(x) * 4;
        if (src)
            overPixels(p, n, src);
        else
            overColor(p, n, color);
    }
    // Composites the row's sums source-over onto the row `out` (scaled by the clip row when
    // given) and clears them.
    void flush(std::uint8_t* out, const std::uint8_t* clip) {
        eachDirtyRun([&](int lo, int hi) {
            composite(out, clip, lo, hi);
            clear(lo, hi);
        });
    }
    void composite(std::uint8_t* out, const std::uint8_t* clip, int lo, int hi) const {
        std::uint8_t* p = out + static_cast<std::ptrdiff_t>(lo) * 4;
        const std::uint32_t* s = sum + lo;
        const std::uint8_t* m = clip ? clip + lo : nullptr;
        const int n = hi - lo;
        int i = 0;
#if VEXLO_RASTER_SSE2
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= n; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF)
                continue;
            const std::uint32_t c4 = m ? load4(m + i) : 0xFFFFFFFFu;
            __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
            if (c4 == 0xFFFFFFFFu &&
                _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) == 0xFFFF)
                _mm_storeu_si128(q, v);
            else if (c4 != 0)
                _mm_storeu_si128(q, blend4(_mm_loadu_si128(q), v, c4));
        }
#endif
        for (; i < n; ++i) {
            std::uint32_t v = s[i];
            if (m)
                v = mulBytes(v, m[i]);
            if (v == 0)
                continue;
            std::uint8_t* q = p + 4 * i;
            // Saturating: rounding may leave a channel of the sum a little above its alpha.
            store(q, (v >> 24) == 255 ? v : addBytesSat(v, mulBytes(load(q), 255u - (v >> 24))));
        }
    }
    // Unites the row's coverage sums with a mask row (scaled by the clip row when given)
    // and clears them.
    void flushMask(std::uint8_t* mrow, const std::uint8_t* clip) {
        eachDirtyRun([&](int lo, int hi) {
            if (clip)
                mulRow(cov + lo, clip + lo, cov + lo, hi - lo);
            uniteRow(mrow + lo, cov + lo, hi - lo);
            clear(lo, hi);
        });
    }
    void clear(int lo, int hi) {
        std::memset(sum + lo, 0, static_cast<std::size_t>(hi - lo) * 4);
        std::memset(cov + lo, 0, static_cast<std::size_t>(hi - lo));
    }
};

// One of the fills swept together, adding into the row sums.
struct SumSink {
    RowSum* rs;
    int ox;
    std::uint32_t color;    // premultiplied, for solid paints
    const GradientLut* lut; // gradient paints, null for solid ones
    int off = 0;            // where the fill's own box starts in the row
    int y = 0;

    void beginRow(int yy) { y = yy; }
    void prefetch(int, int) {}
    void span(int x, int len, unsigned c) {
        x += off;
        if (!lut) {
            if (c == 255 && rs->dst) {
                rs->direct(x, len, nullptr, color);
                return;
            }
            const std::uint32_t s = c == 255 ? color : mulBytes(color, c);
            for (int i = x; i < x + len; ++i) {
                if (c == 255)
                    rs->set(i, s);
                else
                    rs->add(i, s, c, color >> 24);
            }
            return;
        }
        alignas(16) std::uint32_t buf[256];
        for (int done = 0; done < len; done += 256) {
            const int n = std::min(256, len - done);
            lut->shade(ox + x + done, y, n, buf);
            if (c == 255) {
                shaded(x + done, n, buf, nullptr);
                continue;
            }
            for (int i = 0; i < n; ++i)
                rs->add(x + done + i, mulBytes(buf[i], c), c, buf[i] >> 24);
        }
    }
    void cells(int x, int len, std::uint8_t* cov) {
        x += off;
        if (!lut) {
            const bool direct = rs->dst != nullptr;
            int i = 0;
            while (i < len) {
                if (i + 4 <= len) {
                    const std::uint32_t c4 = load(cov + i);
                    if (c4 == 0) {
                        i += 4;
                        continue;
                    }
                    if (direct && c4 == 0xFFFFFFFFu) {
                        int e = i + 4;
                        while (e + 4 <= len && load(cov + e) == 0xFFFFFFFFu)
                            e += 4;
                        rs->direct(x + i, e - i, nullptr, color);
                        i = e;
                        continue;
                    }
                }
                const unsigned c = cov[i];
                if (c == 255)
                    rs->set(x + i, color);
                else if (c != 0)
                    rs->add(x + i, mulBytes(color, c), c, color >> 24);
                ++i;
            }
            return;
        }
        alignas(16) std::uint32_t buf[256];
        for (int done = 0; done < len; done += 256) {
            const int n = std::min(256, len - done);
            lut->shade(ox + x + done, y, n, buf);
            shaded(x + done, n, buf, cov + done);
        }
    }
    // Shaded pixels at [x, x + n) with their coverage (all full when cov is null).
    void shaded(int x, int n, const std::uint32_t* buf, const std::uint8_t* cov) {
        auto full4 = [&](int i) { return !cov || load(cov + i) == 0xFFFFFFFFu; };
        int i = 0;
        while (i < n) {
            if (rs->dst && i + 4 <= n && full4(i)) {
                int e = i + 4;
                while (e + 4 <= n && full4(e))
                    e += 4;
                rs->direct(x + i, e - i, buf + i, 0);
                i = e;
                continue;
            }
            const unsigned c = cov ? cov[i] : 255u;
            if (c == 255)
                rs->set(x + i, buf[i]);
            else if (c != 0)
                rs->add(x + i, mulBytes(buf[i], c), c, buf[i] >> 24);
            ++i;
        }
    }
};

} // namespace

struct Rasterizer::Impl {
    // Signed area per cell for the fill's box, (w + 2) columns per row: an edge at the box's
    // right side writes up to two columns past it. The sweep leaves every cell zero again.
    std::vector<float> acc;
    // One bit per block of 16 cells per row: set when an edge wrote into the block.
    std::vector<std::uint64_t> bits;
    std::vector<std::uint8_t> cov;
    GradientLut lut;
    int w = 0, h = 0, stride = 0, words = 0;
    float fw = 0, fh = 0;
    float* accBase = nullptr;
    std::uint64_t* bitsBase = nullptr;

    // Prepares an empty accumulator for a w x h box.
    void begin(int bw, int bh) {
        Plane p;
        p.w = bw;
        p.h = bh;
        layout(&p, 1);
        setPlane(p);
    }

    // The accumulator of one box among several laid out together (fills swept together):
    // where its cells and bits start.
    struct Plane {
        int x0 = 0, w = 0, r0 = 0, h = 0; // box: columns [x0, x0 + w), rows [r0, r0 + h)
        int stride = 0, words = 0;
        std::size_t cells = 0, bitWords = 0;
    };

    // Sizes the accumulators for planes [0, n), one after the other, all cells zero.
    void layout(Plane* list, int n) {
        std::size_t cells = 0, bitWords = 0;
        int maxStride = 0;
        for (int k = 0; k < n; ++k) {
            Plane& p = list[k];
            p.stride = p.w + 2;
            const int blocks = (p.stride + (1 << kBlockShift) - 1) >> kBlockShift;
            p.words = (blocks + 63) / 64;
            p.cells = cells;
            p.bitWords = bitWords;
            cells += static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.h);
            bitWords += static_cast<std::size_t>(p.words) * static_cast<std::size_t>(p.h);
            maxStride = std::max(maxStride, p.stride);
        }
        if (acc.size() < cells)
            acc.resize(cells, 0.0f);
        if (bits.size() < bitWords)
            bits.resize(bitWords, 0);
        if (cov.size() < static_cast<std::size_t>(maxStride))
            cov.resize(static_cast<std::size_t>(maxStride));
    }

    // Edges and sweeps work on plane p's box from now on.
    void setPlane(const Plane& p) {
        w = p.w;
        h = p.h;
        stride = p.stride;
        words = p.words;
        fw = static_cast<float>(w);
        fh = static_cast<float>(h);
        accBase = acc.data() + p.cells;
        bitsBase = bits.data() + p.bitWords;
    }

    void mark(std::uint64_t* b, int x0, int x1) {
        for (int k = x0 >> kBlockShift, e = x1 >> kBlockShift; k <= e; ++k)
            b[k >> 6] |= std::uint64_t{1} << (k & 63);
    }

    // Area of a piece of edge inside one row: from xa to xb (any order, both in [0, w]),
    // spanning height h (signed by direction).
    void rowArea(int y, float xa, float xb, float hgt) {
        float* a = accBase + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint64_t* b = bitsBase + static_cast<std::size_t>(y) * static_cast<std::size_t>(words);
        if (xa > xb)
            std::swap(xa, xb);
        const int i0 = static_cast<int>(xa), i1 = static_cast<int>(xb);
        if (i0 == i1) {
            // Within one column: the part right of the edge's mean x is covered.
            const float mid = 0.5f * (xa + xb) - static_cast<float>(i0);
            a[i0] += hgt * (1.0f - mid);
            a[i0 + 1] += hgt * mid;
            mark(b, i0, i0 + 1);
            return;
        }
        // Across columns: the height is spread evenly over x.
        const float slope = hgt / (xb - xa);
        const float w0 = static_cast<float>(i0 + 1) - xa;
        const float h0 = slope * w0;
        a[i0] += 0.5f * h0 * w0;
        float carry = h0 - 0.5f * h0 * w0;
        const float half = 0.5f * slope;
        for (int k = i0 + 1; k < i1; ++k) {
            a[k] += carry + half;
            carry = half;
        }
        const float w1 = xb - static_cast<float>(i1);
        const float h1 = slope * w1;
        a[i1] += carry + h1 * (1.0f - 0.5f * w1);
        a[i1 + 1] += 0.5f * h1 * w1;
        mark(b, i0, i1 + 1);
    }

    // An edge already inside the box, y0 < y1, dir = +1 downwards, -1 upwards.
    void edgeAa(float x0, float y0, float x1, float y1, float dir) {
        const float dxdy = (x1 - x0) / (y1 - y0);
        const int r0 = static_cast<int>(y0);
        const int r1 = std::min(h - 1, static_cast<int>(std::ceil(y1)) - 1);
        float xa = x0;
        for (int r = r0; r <= r1; ++r) {
            const float ya = std::max(static_cast<float>(r), y0);
            const float yb = std::min(static_cast<float>(r + 1), y1);
            if (yb <= ya)
                continue;
            float xb = yb >= y1 ? x1 : x0 + (yb - y0) * dxdy;
            xb = clampF(xb, fw);
            rowArea(r, xa, xb, (yb - ya) * dir);
            xa = xb;
        }
    }

    // Aliased: the edge toggles the winding of the first pixel whose centre is right of it,
    // on every row whose centre line it crosses.
    void edgeAlias(float x0, float y0, float x1, float y1, float dir) {
        const float dxdy = (x1 - x0) / (y1 - y0);
        const int r0 = std::max(0, static_cast<int>(std::ceil(y0 - 0.5f)));
        const int r1 = std::min(h - 1, static_cast<int>(std::ceil(y1 - 0.5f)) - 1);
        for (int r = r0; r <= r1; ++r) {
            const float x = x0 + (static_cast<float>(r) + 0.5f - y0) * dxdy;
            const int xi = static_cast<int>(std::ceil(clampF(x - 0.5f, fw)));
            accBase[static_cast<std::size_t>(r) * static_cast<std::size_t>(stride) +
                    static_cast<std::size_t>(xi)] += dir;
            mark(bitsBase + static_cast<std::size_t>(r) * static_cast<std::size_t>(words), xi, xi);
        }
    }

    void edgeInside(double x0, double y0, double x1, double y1, float dir, bool aa) {
        const float fx0 = clampF(static_cast<float>(x0), fw);
        const float fx1 = clampF(static_cast<float>(x1), fw);
        const float fy0 = clampF(static_cast<float>(y0), fh);
        const float fy1 = clampF(static_cast<float>(y1), fh);
        if (!(fy1 > fy0))
            return;
        if (aa)
            edgeAa(fx0, fy0, fx1, fy1, dir);
        else
            edgeAlias(fx0, fy0, fx1, fy1, dir);
    }

    // Any finite edge in box coordinates: clipped to rows [0, h]; the part left of the box
    // runs along its left side, the part right of it is dropped (it covers nothing inside).
    void edge(double x0, double y0, double x1, double y1, bool aa) {
        if (y0 == y1)
            return;
        const double W0 = w, H0 = h;
        if (x0 >= 0 && x0 <= W0 && x1 >= 0 && x1 <= W0 && y0 >= 0 && y0 <= H0 && y1 >= 0 && y1 <= H0) {
            // Inside the box, the common case: no clipping.
            const float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
            const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
            if (fy0 < fy1) {
                if (aa)
                    edgeAa(fx0, fy0, fx1, fy1, 1);
                else
                    edgeAlias(fx0, fy0, fx1, fy1, 1);
            } else if (fy1 < fy0) {
                if (aa)
                    edgeAa(fx1, fy1, fx0, fy0, -1);
                else
                    edgeAlias(fx1, fy1, fx0, fy0, -1);
            }
            return;
        }
        float dir = 1;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1;
        }
        const double H = h, W = w;
        if (y1 <= 0 || y0 >= H)
            return;
        if (y0 < 0) {
            x0 += (x1 - x0) * (0 - y0) / (y1 - y0);
            y0 = 0;
        }
        if (y1 > H) {
            x1 = x0 + (x1 - x0) * (H - y0) / (y1 - y0);
            y1 = H;
        }
        if (x0 >= W && x1 >= W)
            return;
        if (x0 <= 0 && x1 <= 0) {
            edgeInside(0, y0, 0, y1, dir, aa);
            return;
        }
        // Split where the edge crosses x = 0 and x = W; a piece's y range decides its rows.
        double ys[4] = {y0, 0, 0, y1};
        int n = 1;
        const double tx0 = (0 - x0) / (x1 - x0), tW = (W - x0) / (x1 - x0);
        double t1 = std::min(tx0, tW), t2 = std::max(tx0, tW);
        if (t1 > 0 && t1 < 1)
            ys[n++] = y0 + (y1 - y0) * t1;
        if (t2 > 0 && t2 < 1)
            ys[n++] = y0 + (y1 - y0) * t2;
        ys[n] = y1;
        for (int i = 0; i < n; ++i) {
            const double ya = ys[i], yb = ys[i + 1];
            if (!(yb > ya))
                continue;
            const double xa = x0 + (x1 - x0) * ((ya - y0) / (y1 - y0));
            const double xb = x0 + (x1 - x0) * ((yb - y0) / (y1 - y0));
            const double xm = 0.5 * (xa + xb);
            if (xm >= W)
                continue;
            if (xm <= 0)
                edgeInside(0, ya, 0, yb, dir, aa);
            else
                edgeInside(xa, ya, xb, yb, dir, aa);
        }
    }

    // Adds every contour of `path`, shifted by (dx, dy), to the accumulator of the box at
    // (bx, by).
    // With `ranges` (from contourRanges), contours wholly above or below the box are skipped.
    void addPath(const Path& path, double dx, double dy, bool aa, const float* ranges = nullptr) {
        const auto& pts = path.points();
        for (const Path::Contour& c : path.contours()) {
            if (ranges) {
                const double top = ranges[0] + dy, bottom = ranges[1] + dy;
                ranges += 2;
                if (bottom <= 0 || top >= h)
                    continue;
            }
            if (c.count < 2)
                continue;
            const Point* p = pts.data() + c.first;
            bool finite = true;
            for (std::uint32_t i = 0; i < c.count && finite; ++i)
                finite = std::isfinite(p[i].x) && std::isfinite(p[i].y);
            if (!finite)
                continue;
            double px = p[c.count - 1].x + dx, py = p[c.count - 1].y + dy;
            for (std::uint32_t i = 0; i < c.count; ++i) {
                const double qx = p[i].x + dx, qy = p[i].y + dy;
                edge(px, py, qx, qy, aa);
                px = qx;
                py = qy;
            }
        }
    }

    // Turns row r of the current accumulator into coverage runs for the sink (its row must
    // have been begun), leaving the row's cells and bits zero. False when no edge touched
    // the row: with closed contours nothing on it is covered.
    template <Rule R, class Sink> bool sweepRow(int r, Sink& sink, bool begin, int oy) {
        float* a = accBase + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
        std::uint64_t* b = bitsBase + static_cast<std::size_t>(r) * static_cast<std::size_t>(words);
        bool any = false;
        for (int k = 0; k < words; ++k)
            any |= b[k] != 0;
        if (!any)
            return false;
        if (begin) {
            // Narrow boxes only: wide rows are streamed well by the hardware, and a long
            // prefetch loop just stalls on the memory system.
            if (w <= 256 && r + 2 < h)
                sink.prefetch(oy + r + 2, w);
            sink.beginRow(oy + r);
        }
        std::uint8_t* cv = cov.data();
        float s = 0;
        int x = 0;
        auto isSet = [b](int blk) { return (b[blk >> 6] >> (blk & 63)) & 1; };
        while (x < w) {
            int blk = x >> kBlockShift;
            if (isSet(blk)) {
                while (blk + 1 <= (w - 1) >> kBlockShift && isSet(blk + 1))
                    ++blk;
                const int end = std::min(w, (blk + 1) << kBlockShift);
                int i = x;
#if VEXLO_RASTER_SSE2
                if constexpr (R == Rule::AaNonZero || R == Rule::AaEvenOdd)
                    i = coverage4<R == Rule::AaEvenOdd>(a, x, end, s, cv);
#endif
                for (; i < end; ++i) {
                    s += a[i];
                    a[i] = 0;
                    cv[i - x] = static_cast<std::uint8_t>(coverage<R>(s));
                }
                sink.cells(x, end - x, cv);
                x = end;
            } else {
                while (blk + 1 <= (w - 1) >> kBlockShift && !isSet(blk + 1))
                    ++blk;
                const int end = std::min(w, (blk + 1) << kBlockShift);
                const unsigned c = coverage<R>(s);
                if (c != 0)
                    sink.span(x, end - x, c);
                x = end;
            }
        }
        a[w] = 0;
        a[w + 1] = 0;
        for (int k = 0; k < words; ++k)
            b[k] = 0;
        return true;
    }

    template <Rule R, class Sink> void sweep(Sink& sink, int oy) {
        for (int r = 0; r < h; ++r)
            sweepRow<R>(r, sink, true, oy);
    }

    template <class Sink> void sweepRule(Sink& sink, int oy, const FillOptions& opt) {
        if (opt.antiAlias) {
            if (opt.rule == FillRule::NonZero)
                sweep<Rule::AaNonZero>(sink, oy);
            else
                sweep<Rule::AaEvenOdd>(sink, oy);
        } else {
            if (opt.rule == FillRule::NonZero)
                sweep<Rule::AliasNonZero>(sink, oy);
            else
                sweep<Rule::AliasEvenOdd>(sink, oy);
        }
    }

    // The lowest and highest y of every contour of `path`, appended to `out`.
    static void contourRanges(const Path& path, std::vector<float>& out) {
        const auto& pts = path.points();
        for (const Path::Contour& c : path.contours()) {
            float top = std::numeric_limits<float>::infinity(), bottom = -top;
            for (std::uint32_t i = 0; i < c.count; ++i) {
                const float y = pts[c.first + i].y;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
            out.push_back(top);
            out.push_back(bottom);
        }
    }
    std::vector<float> contourY;

    // Fills `box` in bands short enough that the accumulator stays within kMaxCells: small
    // enough to stay in the cache between the edges written and the sweep reading them,
    // and memory does not grow with the surface. Each band skips the contours outside it.
    static constexpr std::size_t kMaxCells = std::size_t{1} << 16;
    template <class Sink>
    void rasterize(const IntRect& box, const Path& path, const FillOptions& opt, Sink& sink) {
        const int bw = box.x1 - box.x0;
        const int band =
            static_cast<int>(std::max<std::size_t>(1, kMaxCells / static_cast<std::size_t>(bw + 2)));
        const float* r = nullptr;
        if (band < box.y1 - box.y0) {
            contourY.clear();
            contourRanges(path, contourY);
            r = contourY.data();
        }
        for (int y = box.y0; y < box.y1; y += std::min(band, box.y1 - y)) {
            begin(bw, std::min(band, box.y1 - y));
            addPath(path, static_cast<double>(opt.dx) - box.x0, static_cast<double>(opt.dy) - y,
                    opt.antiAlias, r);
            run(sink, y, opt);
        }
    }

    template <class Sink> void run(Sink& sink, int oy, const FillOptions& opt) {
        if (opt.clip) {
            // The clip sink needs a scratch row apart from the coverage row.
            if (clipScratch.size() < cov.size())
                clipScratch.resize(cov.size());
            ClipSink<Sink> cs{sink, opt.clip, sink.ox, clipScratch.data()};
            sweepRule(cs, oy, opt);
        } else {
            sweepRule(sink, oy, opt);
        }
    }
    std::vector<std::uint8_t> clipScratch;
    std::vector<std::uint8_t> maskScratch;

    // Fills swept together: one accumulator per fill over the fill's own box, swept row by
    // row into the row sums, which `flush(y, rowSum)` then composites.
    std::vector<std::uint32_t> sumRow;
    std::vector<std::uint8_t> sumCov;
    std::vector<std::uint64_t> sumDirty;
    std::vector<GradientLut> luts;
    std::vector<const Path*> togetherPaths;
    std::vector<SumSink> togetherSinks;
    std::vector<const Rasterizer::Fill*> togetherSources;
    std::vector<Plane> planes;
    std::vector<int> planeFill;          // the fill of each plane in the current band
    std::vector<std::size_t> rangeStart; // where each fill's contour ranges start
    // Fills swept together share at most this many cells even when a band is one row.
    static constexpr std::size_t kMaxTogetherCells = std::size_t{1} << 22;

    template <Rule R, class Start, class Flush>
    void sweepTogether(SumSink* sinks, int bandRows, int oy, RowSum& rs, const Start& start,
                       const Flush& flush) {
        const int n = static_cast<int>(planeFill.size());
        for (int r = 0; r < bandRows; ++r) {
            start(oy + r, rs);
            bool any = false;
            for (int k = 0; k < n; ++k) {
                const Plane& p = planes[static_cast<std::size_t>(k)];
                if (r < p.r0 || r >= p.r0 + p.h)
                    continue;
                setPlane(p);
                SumSink& sink = sinks[planeFill[static_cast<std::size_t>(k)]];
                sink.off = p.x0;
                any |= sweepRow<R>(r - p.r0, sink, true, oy + p.r0);
            }
            if (any)
                flush(oy + r, rs);
        }
    }

    // The box of a fill's path (shifted by dx, dy) within columns [0, bw) and rows [0, bh);
    // all of it when the bounds are not numbers. False when it is empty.
    static bool planeBox(const Path& path, double dx, double dy, int bw, int bh, Plane& p) {
        const Rect b = path.bounds();
        if (path.empty() || b.x1 < b.x0 || b.y1 < b.y0)
            return false;
        auto clampi = [](double v, int hi) {
            if (!(v > 0))
                return 0;
            return v < hi ? static_cast<int>(v) : hi;
        };
        auto clampHi = [](double v, int hi) {
            if (!(v < hi))
                return hi;
            return v > 0 ? static_cast<int>(v) : 0;
        };
        p.x0 = clampi(std::floor(b.x0 + dx), bw);
        p.w = clampHi(std::ceil(b.x1 + dx), bw) - p.x0;
        p.r0 = clampi(std::floor(b.y0 + dy), bh);
        p.h = clampHi(std::ceil(b.y1 + dy), bh) - p.r0;
        return p.w > 0 && p.h > 0;
    }

    template <class Start, class Flush>
    void rasterizeTogether(const IntRect& box, const Path* const* paths, SumSink* sinks, int n,
                           const FillOptions& opt, const Start& start, const Flush& flush) {
        const int bw = box.x1 - box.x0;
        if (sumRow.size() < static_cast<std::size_t>(bw)) {
            sumRow.assign(static_cast<std::size_t>(bw), 0);
            sumCov.assign(static_cast<std::size_t>(bw), 0);
        }
        RowSum rs;
        rs.width = bw;
        if (sumDirty.size() < static_cast<std::size_t>(rs.words()))
            sumDirty.assign(static_cast<std::size_t>(rs.words()), 0);
        rs.sum = sumRow.data();
        rs.cov = sumCov.data();
        rs.dirty = sumDirty.data();
        // Bands as tall as the widest row of all the fills' accumulators allows.
        std::size_t perRow = 0;
        const double dx = static_cast<double>(opt.dx) - box.x0;
        for (int k = 0; k < n; ++k) {
            sinks[k].rs = &rs;
            Plane p;
            if (planeBox(*paths[k], dx, static_cast<double>(opt.dy) - box.y0, bw, box.y1 - box.y0, p))
                perRow += static_cast<std::size_t>(p.w + 2);
        }
        const int band =
            static_cast<int>(std::max<std::size_t>(1, kMaxCells / std::max<std::size_t>(perRow, 1)));
        rangeStart.clear();
        if (band < box.y1 - box.y0) {
            contourY.clear();
            for (int k = 0; k < n; ++k) {
                rangeStart.push_back(contourY.size());
                contourRanges(*paths[k], contourY);
            }
        }
        for (int y = box.y0; y < box.y1; y += std::min(band, box.y1 - y)) {
            const int bh = std::min(band, box.y1 - y);
            const double dy = static_cast<double>(opt.dy) - y;
            planes.clear();
            planeFill.clear();
            for (int k = 0; k < n; ++k) {
                Plane p;
                if (!planeBox(*paths[k], dx, dy, bw, bh, p))
                    continue;
                planes.push_back(p);
                planeFill.push_back(k);
            }
            layout(planes.data(), static_cast<int>(planes.size()));
            for (std::size_t k = 0; k < planes.size(); ++k) {
                const Plane& p = planes[k];
                setPlane(p);
                const int f = planeFill[k];
                addPath(*paths[f], dx - p.x0, dy - p.r0, opt.antiAlias,
                        rangeStart.empty() ? nullptr
                                           : contourY.data() + rangeStart[static_cast<std::size_t>(f)]);
            }
            if (opt.antiAlias) {
                if (opt.rule == FillRule::NonZero)
                    sweepTogether<Rule::AaNonZero>(sinks, bh, y, rs, start, flush);
                else
                    sweepTogether<Rule::AaEvenOdd>(sinks, bh, y, rs, start, flush);
            } else {
                if (opt.rule == FillRule::NonZero)
                    sweepTogether<Rule::AliasNonZero>(sinks, bh, y, rs, start, flush);
                else
                    sweepTogether<Rule::AliasEvenOdd>(sinks, bh, y, rs, start, flush);
            }
        }
    }
};

namespace {

// The pixel box a fill may touch: the bounds b of its path within `limit`.
IntRect fillBox(const Rect& b, const FillOptions& opt, IntRect limit) {
    if (opt.clip) {
        const IntRect cb = opt.clip->bounds();
        limit = {std::max(limit.x0, cb.x0), std::max(limit.y0, cb.y0), std::min(limit.x1, cb.x1),
                 std::min(limit.y1, cb.y1)};
    }
    if (limit.empty())
        return {};
    if (b.x1 < b.x0 || b.y1 < b.y0)
        return {};
    auto clampi = [](double v, int lo, int hi) {
        if (!(v > lo))
            return lo;
        if (v > hi)
            return hi;
        return static_cast<int>(v);
    };
    const double dx = opt.dx, dy = opt.dy;
    IntRect r{
        clampi(std::floor(b.x0 + dx), limit.x0, limit.x1), clampi(std::floor(b.y0 + dy), limit.y0, limit.y1),
        clampi(std::ceil(b.x1 + dx), limit.x0, limit.x1), clampi(std::ceil(b.y1 + dy), limit.y0, limit.y1)};
    return r;
}

} // namespace

void clear(const Surface& s, Color c) {
    if (!s.pixels || s.width <= 0 || s.height <= 0)
        return;
    const std::uint32_t a = c.a;
    const std::uint32_t v = mul255(c.r, a) | (std::uint32_t{mul255(c.g, a)} << 8) |
                            (std::uint32_t{mul255(c.b, a)} << 16) | (a << 24);
    // Local copies: the byte stores below could alias the surface's own fields.
    const int w = s.width, h = s.height;
    for (int y = 0; y < h; ++y) {
        storeRun(s.row(y), w, v);
    }
}

void Mask::reset(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == 0 || h == 0)
        w = h = 0;
    if (w == w_ && h == h_) {
        // Outside the bounds everything is 0 already.
        for (int y = bounds_.y0; y < bounds_.y1; ++y)
            std::memset(rowData(y) + bounds_.x0, 0, static_cast<std::size_t>(bounds_.x1 - bounds_.x0));
    } else {
        w_ = w;
        h_ = h;
        data_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), 0);
    }
    bounds_ = {};
}

void Mask::fillAll() {
    std::fill(data_.begin(), data_.end(), std::uint8_t{255});
    bounds_ = {0, 0, w_, h_};
}

void Mask::intersect(const Mask& other) {
    IntRect nb{std::max(bounds_.x0, other.bounds_.x0), std::max(bounds_.y0, other.bounds_.y0),
               std::min(bounds_.x1, other.bounds_.x1), std::min(bounds_.y1, other.bounds_.y1)};
    if (nb.empty())
        nb = {};
    // Only the old bounds can hold non-zero values; clear what falls outside the new ones.
    for (int y = bounds_.y0; y < bounds_.y1; ++y) {
        std::uint8_t* p = rowData(y);
        if (y < nb.y0 || y >= nb.y1) {
            std::memset(p + bounds_.x0, 0, static_cast<std::size_t>(bounds_.x1 - bounds_.x0));
            continue;
        }
        const std::uint8_t* q = other.row(y);
        for (int x = bounds_.x0; x < bounds_.x1; ++x)
            p[x] = (x >= nb.x0 && x < nb.x1) ? mul255(p[x], q[x]) : 0;
    }
    bounds_ = nb;
}

Rasterizer::Rasterizer() : impl_(std::make_unique<Impl>()) {}
Rasterizer::~Rasterizer() = default;

void Rasterizer::fill(const Surface& dst, const Path& path, const Paint& paint, const FillOptions& opt) {
    if (!dst.pixels || path.empty())
        return;
    IntRect limit{0, 0, std::max(dst.width, 0), std::max(dst.height, 0)};
    if (opt.clip)
        limit = {0, 0, std::min(limit.x1, opt.clip->width()), std::min(limit.y1, opt.clip->height())};
    const IntRect box = fillBox(path.bounds(), opt, limit);
    if (box.empty())
        return;
    Impl& m = *impl_;
    if (paint.kind == Paint::Kind::Solid) {
        const Color c = paint.color;
        if (c.a == 0)
            return;
        const std::uint32_t v = mul255(c.r, c.a) | (std::uint32_t{mul255(c.g, c.a)} << 8) |
                                (std::uint32_t{mul255(c.b, c.a)} << 16) | (std::uint32_t{c.a} << 24);
        SolidSink sink{&dst, box.x0, v};
        m.rasterize(box, path, opt, sink);
    } else {
        if (!m.lut.prepare(paint.gradient))
            return;
        GradientSink sink{&dst, box.x0, &m.lut};
        m.rasterize(box, path, opt, sink);
    }
}

void Rasterizer::fillMask(Mask& mask, const Path& path, const FillOptions& opt) {
    if (path.empty() || mask.w_ == 0)
        return;
    IntRect limit{0, 0, mask.w_, mask.h_};
    if (opt.clip)
        limit = {0, 0, std::min(limit.x1, opt.clip->width()), std::min(limit.y1, opt.clip->height())};
    const IntRect box = fillBox(path.bounds(), opt, limit);
    if (box.empty())
        return;
    Impl& m = *impl_;
    if (m.maskScratch.size() < static_cast<std::size_t>(box.x1 - box.x0))
        m.maskScratch.resize(static_cast<std::size_t>(box.x1 - box.x0));
    MaskSink sink{mask.rowData(0), static_cast<std::size_t>(mask.w_), box.x0, m.maskScratch.data()};
    m.rasterize(box, path, opt, sink);
    IntRect& b = mask.bounds_;
    b = b.empty() ? box
                  : IntRect{std::min(b.x0, box.x0), std::min(b.y0, box.y0), std::max(b.x1, box.x1),
                            std::max(b.y1, box.y1)};
}

namespace {

// The union of the paths' bounds; empty paths count for nothing.
Rect unitedBounds(const Path* const* paths, std::size_t n) {
    Rect u{1, 1, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const Rect b = paths[i]->bounds();
        if (paths[i]->empty() || b.x1 < b.x0 || b.y1 < b.y0)
            continue;
        if (u.x1 < u.x0) {
            u = b;
            continue;
        }
        u = {std::min(u.x0, b.x0), std::min(u.y0, b.y0), std::max(u.x1, b.x1), std::max(u.y1, b.y1)};
    }
    return u;
}

// How many fills one sweep may take: their accumulators share maxCells even when the
// band is a single row.
std::size_t fillsPerSweep(const IntRect& box, std::size_t maxCells) {
    return std::max<std::size_t>(1, maxCells / static_cast<std::size_t>(box.x1 - box.x0 + 2));
}

} // namespace

void Rasterizer::fillTogether(const Surface& dst, std::span<const Fill> fills, const FillOptions& opt) {
    if (!dst.pixels || fills.empty())
        return;
    Impl& m = *impl_;
    // The fills that draw anything, with their prepared paints.
    std::vector<const Path*>& paths = m.togetherPaths;
    std::vector<SumSink>& sinks = m.togetherSinks;
    std::vector<const Fill*>& sources = m.togetherSources;
    paths.clear();
    sinks.clear();
    sources.clear();
    if (m.luts.size() < fills.size())
        m.luts.resize(fills.size());
    for (std::size_t i = 0; i < fills.size(); ++i) {
        const Fill& f = fills[i];
        if (!f.path || f.path->empty())
            continue;
        SumSink sink{nullptr, 0, 0, nullptr};
        if (f.paint.kind == Paint::Kind::Solid) {
            const Color c = f.paint.color;
            if (c.a == 0)
                continue;
            sink.color = mul255(c.r, c.a) | (std::uint32_t{mul255(c.g, c.a)} << 8) |
                         (std::uint32_t{mul255(c.b, c.a)} << 16) | (std::uint32_t{c.a} << 24);
        } else {
            if (!m.luts[i].prepare(f.paint.gradient))
                continue;
            sink.lut = &m.luts[i];
        }
        paths.push_back(f.path);
        sinks.push_back(sink);
        sources.push_back(&f);
    }
    if (paths.size() == 1) {
        fill(dst, *paths[0], sources[0]->paint, opt);
        return;
    }
    IntRect limit{0, 0, std::max(dst.width, 0), std::max(dst.height, 0)};
    if (opt.clip)
        limit = {0, 0, std::min(limit.x1, opt.clip->width()), std::min(limit.y1, opt.clip->height())};
    const IntRect box = fillBox(unitedBounds(paths.data(), paths.size()), opt, limit);
    if (box.empty())
        return;
    for (SumSink& s : sinks)
        s.ox = box.x0;
    const Mask* clip = opt.clip;
    // Without a clip, fully covered pixels go straight to the surface.
    auto start = [&](int y, RowSum& rs) {
        rs.dst = clip ? nullptr : dst.row(y) + static_cast<std::ptrdiff_t>(box.x0) * 4;
    };
    auto flush = [&](int y, RowSum& rs) {
        rs.flush(dst.row(y) + static_cast<std::ptrdiff_t>(box.x0) * 4,
                 clip ? clip->row(y) + box.x0 : nullptr);
    };
    const std::size_t chunk = fillsPerSweep(box, Impl::kMaxTogetherCells);
    for (std::size_t i = 0; i < paths.size(); i += chunk) {
        const int n = static_cast<int>(std::min(chunk, paths.size() - i));
        m.rasterizeTogether(box, paths.data() + i, sinks.data() + i, n, opt, start, flush);
    }
}

void Rasterizer::fillMaskTogether(Mask& mask, std::span<const Path* const> fills, const FillOptions& opt) {
    if (mask.w_ == 0 || fills.empty())
        return;
    Impl& m = *impl_;
    std::vector<const Path*>& paths = m.togetherPaths;
    paths.clear();
    for (const Path* p : fills)
        if (p && !p->empty())
            paths.push_back(p);
    if (paths.size() == 1) {
        fillMask(mask, *paths[0], opt);
        return;
    }
    IntRect limit{0, 0, mask.w_, mask.h_};
    if (opt.clip)
        limit = {0, 0, std::min(limit.x1, opt.clip->width()), std::min(limit.y1, opt.clip->height())};
    const IntRect box = fillBox(unitedBounds(paths.data(), paths.size()), opt, limit);
    if (box.empty())
        return;
    std::vector<SumSink>& sinks = m.togetherSinks;
    sinks.assign(paths.size(), SumSink{nullptr, box.x0, 0xFFFFFFFFu, nullptr});
    const Mask* clip = opt.clip;
    auto start = [](int, RowSum& rs) { rs.dst = nullptr; };
    auto flush = [&](int y, RowSum& rs) {
        rs.flushMask(mask.rowData(y) + box.x0, clip ? clip->row(y) + box.x0 : nullptr);
    };
    const std::size_t chunk = fillsPerSweep(box, Impl::kMaxTogetherCells);
    for (std::size_t i = 0; i < paths.size(); i += chunk) {
        const int n = static_cast<int>(std::min(chunk, paths.size() - i));
        m.rasterizeTogether(box, paths.data() + i, sinks.data() + i, n, opt, start, flush);
    }
    IntRect& b = mask.bounds_;
    b = b.empty() ? box
                  : IntRect{std::min(b.x0, box.x0), std::min(b.y0, box.y0), std::max(b.x1, box.x1),
                            std::max(b.y1, box.y1)};
}

} // namespace vexlo::swf::render::raster
