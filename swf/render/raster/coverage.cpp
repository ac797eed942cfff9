#include "swf/render/raster/coverage.h"

#include <limits>

namespace vexlo::swf::render::raster {

void Accumulator::layout(Plane* list, int n) {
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

// The edge helpers are inline, as they were inside the class: they are called per edge
// and per row, and only from this file.
inline void Accumulator::rowArea(int y, float xa, float xb, float hgt) {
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

inline void Accumulator::edgeAa(float x0, float y0, float x1, float y1, float dir) {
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

inline void Accumulator::edgeAlias(float x0, float y0, float x1, float y1, float dir) {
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

inline void Accumulator::edgeInside(double x0, double y0, double x1, double y1, float dir, bool aa) {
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

inline void Accumulator::edge(double x0, double y0, double x1, double y1, bool aa) {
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

void Accumulator::addPath(const Path& path, double dx, double dy, bool aa, const float* ranges) {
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

void Accumulator::contourRanges(const Path& path, std::vector<float>& out) {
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

} // namespace vexlo::swf::render::raster
