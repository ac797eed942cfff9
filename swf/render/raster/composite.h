// The compositing stage of the rasterizer: sinks that receive the coverage of one row and
// put it where it belongs (a surface with a solid colour, a gradient or a bitmap, a mask,
// through a clip mask, or into the row sums of fills swept together).
//
// Sinks receive the coverage of one row as runs: span() for a run of equal coverage,
// cells() for per-pixel coverage (which they may overwrite). x is relative to the fill's
// box; beginRow() gives the row in device pixels.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "swf/render/raster/bitmap_shader.h"
#include "swf/render/raster/mask.h"
#include "swf/render/raster/pixel.h"
#include "swf/render/raster/surface.h"

namespace vexlo::swf::render::raster {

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
        blendColor(p, len, cov, color, (color >> 24) == 255);
    }
};

struct ShaderSink {
    const Surface* dst;
    int ox;
    const Shader* lut;
    // A gradient whose colour does not change along a row is filled like a solid colour,
    // one per row; one that does not change down a column from this row of colours of the
    // fill's box, when given. Others are shaded into a buffer, then composited: shading
    // and compositing four pixels at a time in one loop measured slower.
    bool perRow = false;
    const std::uint32_t* columns = nullptr;
    std::uint8_t* row = nullptr;
    int y = 0;
    std::uint32_t color = 0; // the row's, when perRow
    // The part of the row the paint may show on (box columns), for shaded rows.
    int shown0 = 0, shown1 = 0;

    void prefetch(int yy, int w) {
        prefetchBytes(dst->row(yy) + static_cast<std::ptrdiff_t>(ox) * 4, std::ptrdiff_t{w} * 4);
    }
    void beginRow(int yy) {
        y = yy;
        row = dst->row(yy) + static_cast<std::ptrdiff_t>(ox) * 4;
        if (perRow) {
            color = lut->colorAt(ox, yy);
        } else if (!columns) {
            int x0 = ox, x1 = ox + (1 << 24);
            if (!lut->visibleSpan(yy, x0, x1))
                x1 = x0;
            shown0 = x0 - ox;
            shown1 = x1 - ox;
        }
    }
    // Narrows [x, x + len) to the part shown; false when none is.
    bool shown(int& x, int& len, std::uint8_t*& cov) const {
        const int lo = std::max(x, shown0), hi = std::min(x + len, shown1);
        if (hi <= lo)
            return false;
        if (cov)
            cov += lo - x;
        x = lo;
        len = hi - lo;
        return true;
    }
    // Shades n <= 256 pixels and composites them with coverage cov (or the constant c).
    void blendRun(std::uint8_t* p, int x, int n, const std::uint8_t* cov, unsigned c) {
        alignas(16) std::uint32_t buf[256];
        lut->shade(ox + x, y, n, buf);
        blendPixels(p, n, buf, cov, c);
    }
    void span(int x, int len, unsigned cov) {
        std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
        if (perRow)
            overColor(p, len, cov == 255 ? color : mulBytes(color, cov));
        else if (columns)
            blendPixels(p, len, columns + x, nullptr, cov);
        else if (std::uint8_t* none = nullptr; shown(x, len, none))
            for (int done = 0; done < len; done += 256)
                blendRun(row + static_cast<std::ptrdiff_t>(x + done) * 4, x + done, std::min(256, len - done),
                         nullptr, cov);
    }
    void cells(int x, int len, std::uint8_t* cov) {
        std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
        if (perRow)
            blendColor(p, len, cov, color, (color >> 24) == 255);
        else if (columns)
            blendPixels(p, len, columns + x, cov, 0);
        else if (shown(x, len, cov))
            for (int done = 0; done < len; done += 256)
                blendRun(row + static_cast<std::ptrdiff_t>(x + done) * 4, x + done, std::min(256, len - done),
                         cov + done, 0);
    }
};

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

// Fills swept together, one row at a time. Every fill first leaves its coverage of the row
// in a strip of its own and marks the pixels it covers partly. Then each strip is
// composited like a fill on its own, except at the pixels that two or more fills cover
// partly (their shared edges): there every fill's contribution is added up first, so that
// full coverage stays full, and the sum is composited once. Elsewhere at most one fill
// covers a pixel partly and the rest fully, and compositing them one after another is
// what the sum would give.
struct GroupRow {
    struct Piece {
        std::uint8_t* cov = nullptr; // coverage of columns [x0, x0 + w) of the group's box
        int x0 = 0, w = 0;
        int lo = 0, hi = 0;          // strip columns written this row (none when lo >= hi)
        std::uint32_t color = 0;     // premultiplied, for solid paints
        const Shader* lut = nullptr; // gradient and bitmap paints
    };
    // Per column of the group's box: bit 0 when a fill covers it partly, bit 1 when more
    // than one does. `shared` lists the columns with bit 1, in the order found.
    std::uint8_t* seen = nullptr;
    std::vector<int>* shared = nullptr;
    // At shared pixels: the sum of the fills' premultiplied contributions and of their
    // coverages (for masks, the coverage sums of every pixel).
    std::uint32_t* sum = nullptr;
    std::uint8_t* used = nullptr;
    int lo = 0, hi = 0; // columns touched this row

    // Marks the pixels [x, x + n) of the box that coverage c (one per pixel) covers partly,
    // and lists those that become shared. Both c and the marks may be read up to 15 bytes
    // past n (see kSlack); bytes past n are left as they are.
    static constexpr int kSlack = 16;
    void mark(int x, const std::uint8_t* c, int n) {
        std::uint8_t* m = seen + x;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1), bit0 = _mm_set1_epi8(1);
        static constexpr std::uint8_t kLanes[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
            // bit 0 in the lanes covered partly, within [0, n)
            const __m128i lanes =
                n - i >= 16 ? bit0 : _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 16 - (n - i)));
            const __m128i partial =
                _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, ones)), lanes);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(partial, zero)) == 0xFFFF)
                continue;
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
            const __m128i both = _mm_and_si128(old, partial);
            const __m128i twice = _mm_add_epi8(both, both);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m + i),
                             _mm_or_si128(_mm_or_si128(old, partial), twice));
            // Lanes whose bit 1 is new.
            unsigned fresh =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_andnot_si128(old, twice), zero)));
            while (fresh) {
                shared->push_back(x + i + std::countr_zero(fresh));
                fresh &= fresh - 1;
            }
        }
#else
        for (int i = 0; i < n; ++i)
            if (c[i] != 0 && c[i] != 255)
                markOne(x + i);
#endif
    }
    // Marks a run of n pixels from x that a coverage (neither 0 nor 255) covers partly.
    void markRun(int x, int n) {
        for (int i = x; i < x + n; ++i)
            markOne(i);
    }
    void markOne(int i) {
        const unsigned m = seen[i];
        if ((m & 3) == 1)
            shared->push_back(i);
        seen[i] = static_cast<std::uint8_t>(m | 1 | ((m & 1) << 1));
    }

    // Adds s, a premultiplied colour of alpha pa scaled by its coverage c (1..255), at
    // pixel i.
    void add(int i, std::uint32_t s, unsigned c, unsigned pa) {
        const unsigned u = used[i];
        if (u + c <= 255) {
            sum[i] = addBytesSat(sum[i], s);
            used[i] = static_cast<std::uint8_t>(u + c);
            return;
        }
        // Overlapping fills: in the overlap the later one is composited over the earlier
        // ones, which keep the rest of their share.
        const unsigned overlap = u + c - 255;
        const unsigned keep = 255u - (overlap * pa + u / 2) / u;
        sum[i] = addBytesSat(s, mulBytes(sum[i], keep));
        used[i] = 255;
    }
    // The unscaled premultiplied colour s with coverage c (1..255) at pixel i.
    void contribute(int i, std::uint32_t s, unsigned c) {
        if (c != 255) {
            add(i, mulBytes(s, c), c, s >> 24);
            return;
        }
        // Full coverage: over whatever earlier fills put there.
        const unsigned sa = s >> 24;
        sum[i] = sa == 255 || used[i] == 0 ? s : addBytesSat(s, mulBytes(sum[i], 255u - sa));
        used[i] = 255;
    }

    // Moves the contributions of piece p at shared pixels into the sums (y is the device
    // row, ox the device column of the group's box), taking them out of its strip. The
    // shared columns must be sorted.
    void takeShared(Piece& p, int ox, int y) {
        const int a = p.x0 + p.lo, b = p.x0 + p.hi;
        auto it = std::lower_bound(shared->begin(), shared->end(), a);
        for (; it != shared->end() && *it < b; ++it) {
            const int i = *it - p.x0;
            const unsigned ci = p.cov[i];
            if (ci == 0)
                continue;
            p.cov[i] = 0;
            std::uint32_t s = p.color;
            if (p.lut)
                p.lut->shade(ox + *it, y, 1, &s);
            contribute(*it, s, ci);
        }
    }

    // Composites the sums of the shared pixels onto the row `out` (scaled by the clip row
    // when given) and clears them and the marks.
    void flushShared(std::uint8_t* out, const std::uint8_t* clip) {
        for (const int i : *shared) {
            std::uint32_t v = sum[i];
            sum[i] = 0;
            used[i] = 0;
            if (clip)
                v = mulBytes(v, clip[i]);
            if (v == 0)
                continue;
            std::uint8_t* q = out + static_cast<std::ptrdiff_t>(i) * 4;
            store(q, (v >> 24) == 255 ? v : addBytesSat(v, mulBytes(load(q), 255u - (v >> 24))));
        }
        shared->clear();
        std::memset(seen + lo, 0, static_cast<std::size_t>(hi - lo));
    }
};

// One of the fills swept together: keeps its coverage of the row in its strip and marks
// the pixels it covers partly (unless `group` is null: masks need no marks).
struct StripSink {
    GroupRow::Piece* piece;
    GroupRow* group;

    void beginRow(int) {}
    void prefetch(int, int) {}
    void written(int x, int len) {
        if (piece->lo >= piece->hi) {
            piece->lo = x;
            piece->hi = x + len;
            return;
        }
        piece->lo = std::min(piece->lo, x);
        piece->hi = std::max(piece->hi, x + len);
    }
    void span(int x, int len, unsigned c) {
        std::memset(piece->cov + x, static_cast<int>(c), static_cast<std::size_t>(len));
        written(x, len);
        if (group && c != 255)
            group->markRun(piece->x0 + x, len);
    }
    // The sweep writes the coverage of cells straight into the strip.
    std::uint8_t* cellsAt(int x) { return piece->cov + x; }
    void cells(int x, int len, std::uint8_t* cov) {
        written(x, len);
        if (group)
            group->mark(piece->x0 + x, cov, len);
    }
};

} // namespace vexlo::swf::render::raster
