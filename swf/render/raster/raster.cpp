#include "swf/render/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "swf/render/raster/bitmap_shader.h"
#include "swf/render/raster/composite.h"
#include "swf/render/raster/coverage.h"
#include "swf/render/raster/pixel.h"

namespace vexlo::swf::render::raster {

// The accumulator plus what a fill needs around it: the prepared shader, scratch rows,
// banding, and the state of fills swept together.
struct Rasterizer::Impl : Accumulator {
    Shader lut;
    std::vector<std::uint32_t> columns; // a gradient's colours along its box's first row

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

    // Fills swept together: one accumulator per fill over the fill's own box; each row of
    // them is swept into the fills' strips, then composited (see GroupRow).
    std::vector<std::uint8_t> strips, rowSeen, rowUsed;
    std::vector<std::uint32_t> rowSum;
    std::vector<int> sharedCols;
    std::vector<Shader> luts;
    std::vector<const Path*> togetherPaths;
    std::vector<GroupRow::Piece> togetherPieces; // one per fill: its paint
    std::vector<GroupRow::Piece> bandPieces;     // one per plane of the current band
    std::vector<Plane> planes;
    std::vector<int> planeFill;          // the fill of each plane in the current band
    std::vector<std::size_t> rangeStart; // where each fill's contour ranges start
    // Fills swept together share at most this many cells even when a band is one row.
    static constexpr std::size_t kMaxTogetherCells = std::size_t{1} << 22;

    // Where the rows of fills swept together go: a surface (with its box's left column) or
    // a mask, either through a clip mask or not.
    struct GroupTarget {
        const Surface* surface = nullptr;
        Mask* mask = nullptr;
        const Mask* clip = nullptr;
        int ox = 0;
    };

    template <Rule R> void sweepTogether(int bandRows, int oy, GroupRow& g, const GroupTarget& t) {
        const int n = static_cast<int>(planeFill.size());
        for (int r = 0; r < bandRows; ++r) {
            bool any = false;
            g.lo = INT32_MAX;
            g.hi = 0;
            for (int k = 0; k < n; ++k) {
                const Plane& p = planes[static_cast<std::size_t>(k)];
                if (r < p.r0 || r >= p.r0 + p.h)
                    continue;
                setPlane(p);
                GroupRow::Piece& piece = bandPieces[static_cast<std::size_t>(k)];
                piece.lo = piece.hi = 0;
                StripSink sink{&piece, t.mask ? nullptr : &g};
                if (!sweepRow<R>(r - p.r0, sink, false, oy + p.r0) || piece.lo >= piece.hi)
                    continue;
                any = true;
                g.lo = std::min(g.lo, p.x0 + piece.lo);
                g.hi = std::max(g.hi, p.x0 + piece.hi);
            }
            if (any)
                compositeRow(oy + r, g, t);
        }
    }

    // Composites the strips of the fills that touched row y, then the sums of the pixels
    // they share, and leaves the strips and marks clear.
    void compositeRow(int y, GroupRow& g, const GroupTarget& t) {
        const int n = static_cast<int>(planeFill.size());
        const std::uint8_t* clip = t.clip ? t.clip->row(y) + t.ox : nullptr;
        if (t.mask) {
            // The coverages add up (saturating) and the sum is united with the mask.
            for (int k = 0; k < n; ++k) {
                GroupRow::Piece& p = bandPieces[static_cast<std::size_t>(k)];
                if (p.lo >= p.hi)
                    continue;
                std::uint8_t* u = g.used + p.x0;
                for (int i = p.lo; i < p.hi; ++i) {
                    const unsigned v = unsigned{u[i]} + p.cov[i];
                    u[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
                }
                std::memset(p.cov + p.lo, 0, static_cast<std::size_t>(p.hi - p.lo));
                p.lo = p.hi = 0;
            }
            std::uint8_t* u = g.used + g.lo;
            const int width = g.hi - g.lo;
            if (clip)
                mulRow(u, clip + g.lo, u, width);
            uniteRow(t.mask->rowData(y) + t.ox + g.lo, u, width);
            std::memset(u, 0, static_cast<std::size_t>(width));
            return;
        }
        std::uint8_t* row = t.surface->row(y) + static_cast<std::ptrdiff_t>(t.ox) * 4;
        alignas(16) std::uint32_t buf[256];
        std::sort(sharedCols.begin(), sharedCols.end());
        for (int k = 0; k < n; ++k) {
            GroupRow::Piece& p = bandPieces[static_cast<std::size_t>(k)];
            if (p.lo >= p.hi)
                continue;
            if (!sharedCols.empty())
                g.takeShared(p, t.ox, y);
            std::uint8_t* c = p.cov + p.lo;
            const int x = p.x0 + p.lo, len = p.hi - p.lo;
            if (clip)
                mulRow(c, clip + x, c, len);
            std::uint8_t* out = row + static_cast<std::ptrdiff_t>(x) * 4;
            if (!p.lut) {
                blendColor(out, len, c, p.color, (p.color >> 24) == 255);
            } else {
                for (int done = 0; done < len; done += 256) {
                    const int m = std::min(256, len - done);
                    p.lut->shade(t.ox + x + done, y, m, buf);
                    blendPixels(out + static_cast<std::ptrdiff_t>(done) * 4, m, buf, c + done, 0);
                }
            }
            std::memset(c, 0, static_cast<std::size_t>(len));
            p.lo = p.hi = 0;
        }
        g.flushShared(row, clip);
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

    // Sweeps the fills (paths[k], painted as pieces[k]) together into the target.
    void rasterizeTogether(const IntRect& box, const Path* const* paths, const GroupRow::Piece* pieces, int n,
                           const FillOptions& opt, GroupTarget t) {
        const int bw = box.x1 - box.x0;
        t.ox = box.x0;
        if (rowSeen.size() < static_cast<std::size_t>(bw) + GroupRow::kSlack) {
            rowSeen.assign(static_cast<std::size_t>(bw) + GroupRow::kSlack, 0);
            rowUsed.assign(static_cast<std::size_t>(bw), 0);
            rowSum.assign(static_cast<std::size_t>(bw), 0);
        }
        GroupRow g;
        g.seen = rowSeen.data();
        g.used = rowUsed.data();
        g.sum = rowSum.data();
        g.shared = &sharedCols;
        // Bands as tall as the widest row of all the fills' accumulators allows.
        std::size_t perRow = 0;
        const double dx = static_cast<double>(opt.dx) - box.x0;
        for (int k = 0; k < n; ++k) {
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
            std::size_t stripCells = 0;
            for (int k = 0; k < n; ++k) {
                Plane p;
                if (!planeBox(*paths[k], dx, dy, bw, bh, p))
                    continue;
                planes.push_back(p);
                planeFill.push_back(k);
                stripCells += static_cast<std::size_t>(p.w);
            }
            layout(planes.data(), static_cast<int>(planes.size()));
            if (strips.size() < stripCells + GroupRow::kSlack)
                strips.resize(stripCells + GroupRow::kSlack, 0);
            bandPieces.clear();
            stripCells = 0;
            for (std::size_t k = 0; k < planes.size(); ++k) {
                const Plane& p = planes[k];
                setPlane(p);
                const int f = planeFill[k];
                addPath(*paths[f], dx - p.x0, dy - p.r0, opt.antiAlias,
                        rangeStart.empty() ? nullptr
                                           : contourY.data() + rangeStart[static_cast<std::size_t>(f)]);
                GroupRow::Piece piece = pieces[f];
                piece.cov = strips.data() + stripCells;
                piece.x0 = p.x0;
                piece.w = p.w;
                stripCells += static_cast<std::size_t>(p.w);
                bandPieces.push_back(piece);
            }
            if (opt.antiAlias) {
                if (opt.rule == FillRule::NonZero)
                    sweepTogether<Rule::AaNonZero>(bh, y, g, t);
                else
                    sweepTogether<Rule::AaEvenOdd>(bh, y, g, t);
            } else {
                if (opt.rule == FillRule::NonZero)
                    sweepTogether<Rule::AliasNonZero>(bh, y, g, t);
                else
                    sweepTogether<Rule::AliasEvenOdd>(bh, y, g, t);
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
        const std::uint32_t v = premultiply(c.r, c.g, c.b, c.a);
        SolidSink sink{&dst, box.x0, v};
        m.rasterize(box, path, opt, sink);
    } else {
        if (!m.lut.prepare(paint, opt.paintRow))
            return;
        ShaderSink sink{&dst, box.x0, &m.lut};
        const int bw = box.x1 - box.x0;
        sink.perRow = m.lut.constantAlongRows(bw);
        if (!sink.perRow && m.lut.constantDownColumns()) {
            if (m.columns.size() < static_cast<std::size_t>(bw))
                m.columns.resize(static_cast<std::size_t>(bw));
            m.lut.shade(box.x0, box.y0, bw, m.columns.data());
            sink.columns = m.columns.data();
        }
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
    std::vector<GroupRow::Piece>& pieces = m.togetherPieces;
    paths.clear();
    pieces.clear();
    if (m.luts.size() < fills.size())
        m.luts.resize(fills.size());
    const Fill* only = nullptr;
    for (std::size_t i = 0; i < fills.size(); ++i) {
        const Fill& f = fills[i];
        if (!f.path || f.path->empty())
            continue;
        GroupRow::Piece piece;
        if (f.paint.kind == Paint::Kind::Solid) {
            const Color c = f.paint.color;
            if (c.a == 0)
                continue;
            piece.color = premultiply(c.r, c.g, c.b, c.a);
        } else {
            if (!m.luts[i].prepare(f.paint, opt.paintRow))
                continue;
            piece.lut = &m.luts[i];
        }
        paths.push_back(f.path);
        pieces.push_back(piece);
        only = &f;
    }
    if (paths.size() == 1) {
        fill(dst, *paths[0], only->paint, opt);
        return;
    }
    IntRect limit{0, 0, std::max(dst.width, 0), std::max(dst.height, 0)};
    if (opt.clip)
        limit = {0, 0, std::min(limit.x1, opt.clip->width()), std::min(limit.y1, opt.clip->height())};
    const IntRect box = fillBox(unitedBounds(paths.data(), paths.size()), opt, limit);
    if (box.empty())
        return;
    Impl::GroupTarget t;
    t.surface = &dst;
    t.clip = opt.clip;
    const std::size_t chunk = fillsPerSweep(box, Impl::kMaxTogetherCells);
    for (std::size_t i = 0; i < paths.size(); i += chunk) {
        const int n = static_cast<int>(std::min(chunk, paths.size() - i));
        m.rasterizeTogether(box, paths.data() + i, pieces.data() + i, n, opt, t);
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
    m.togetherPieces.assign(paths.size(), GroupRow::Piece{});
    Impl::GroupTarget t;
    t.mask = &mask;
    t.clip = opt.clip;
    const std::size_t chunk = fillsPerSweep(box, Impl::kMaxTogetherCells);
    for (std::size_t i = 0; i < paths.size(); i += chunk) {
        const int n = static_cast<int>(std::min(chunk, paths.size() - i));
        m.rasterizeTogether(box, paths.data() + i, m.togetherPieces.data() + i, n, opt, t);
    }
    IntRect& b = mask.bounds_;
    b = b.empty() ? box
                  : IntRect{std::min(b.x0, box.x0), std::min(b.y0, box.y0), std::max(b.x1, box.x1),
                            std::max(b.y1, box.y1)};
}

} // namespace vexlo::swf::render::raster
