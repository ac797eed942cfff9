// The coverage stage of the rasterizer: the accumulator that edges add their signed area
// to, cell by cell, and the sweep that turns each row of it into coverage runs for a sink
// (composite.h).
//
// Every edge adds its signed area to the cells it crosses, and a left-to-right sweep of
// each row turns the running sum into coverage, with the non-zero or even-odd rule. Runs
// of cells no edge touched are handled as spans (one coverage for the whole run). The
// aliased mode instead toggles the winding of the first pixel centre right of an edge.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "swf/render/raster/geometry.h"

namespace vexlo::swf::render::raster {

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

} // namespace vexlo::swf::render::raster

#if defined(__SSE2__)
#include "swf/render/raster/coverage_sse2.h"
#else
#include "swf/render/raster/coverage_generic.h"
#endif

namespace vexlo::swf::render::raster {

// The accumulator of one fill's box (or of several boxes laid out together), reused from
// fill to fill: it only grows.
struct Accumulator {
    // Signed area per cell for the fill's box, (w + 2) columns per row: an edge at the box's
    // right side writes up to two columns past it. The sweep leaves every cell zero again.
    std::vector<float> acc;
    // One bit per block of 16 cells per row: set when an edge wrote into the block.
    std::vector<std::uint64_t> bits;
    std::vector<std::uint8_t> cov;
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
    void layout(Plane* list, int n);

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
    void rowArea(int y, float xa, float xb, float hgt);

    // An edge already inside the box, y0 < y1, dir = +1 downwards, -1 upwards.
    void edgeAa(float x0, float y0, float x1, float y1, float dir);

    // Aliased: the edge toggles the winding of the first pixel whose centre is right of it,
    // on every row whose centre line it crosses.
    void edgeAlias(float x0, float y0, float x1, float y1, float dir);

    void edgeInside(double x0, double y0, double x1, double y1, float dir, bool aa);

    // Any finite edge in box coordinates: clipped to rows [0, h]; the part left of the box
    // runs along its left side, the part right of it is dropped (it covers nothing inside).
    void edge(double x0, double y0, double x1, double y1, bool aa);

    // Adds every contour of `path`, shifted by (dx, dy), to the accumulator of the box at
    // (bx, by).
    // With `ranges` (from contourRanges), contours wholly above or below the box are skipped.
    void addPath(const Path& path, double dx, double dy, bool aa, const float* ranges = nullptr);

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
                // Sinks that keep the coverage take it where they keep it.
                if constexpr (requires { sink.cellsAt(x); })
                    cv = sink.cellsAt(x);
                if constexpr (R == Rule::AaNonZero || R == Rule::AaEvenOdd)
                    i = simd::coverageCells<R == Rule::AaEvenOdd>(a, x, end, s, cv);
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

    // The lowest and highest y of every contour of `path`, appended to `out`.
    static void contourRanges(const Path& path, std::vector<float>& out);
};

} // namespace vexlo::swf::render::raster
