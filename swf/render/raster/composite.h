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
        compositeSums(out + static_cast<std::ptrdiff_t>(lo) * 4, hi - lo, sum + lo,
                      clip ? clip + lo : nullptr);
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
    std::uint32_t color; // premultiplied, for solid paints
    const Shader* lut;   // gradient and bitmap paints, null for solid ones
    int off = 0;         // where the fill's own box starts in the row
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

} // namespace vexlo::swf::render::raster
