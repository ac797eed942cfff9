#include "swf/avm1/drawing.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "swf/reader.h"

namespace vexlo::swf::avm1 {

// Bits most significant first, as SWF's shape records are written.
class BitWriter {
public:
    std::vector<uint8_t> out;
    void bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used_ == 0)
                out.push_back(0);
            if ((value >> i) & 1)
                out.back() |= uint8_t(0x80 >> used_);
            used_ = (used_ + 1) & 7;
        }
    }
    void sbits(int32_t value, int n) { bits(uint32_t(value) & (n >= 32 ? ~0u : ((1u << n) - 1)), n); }
    void align() { used_ = 0; }
    void u8(uint8_t v) {
        align();
        out.push_back(v);
    }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void rgba(const Rgba& c) {
        u8(c.r);
        u8(c.g);
        u8(c.b);
        u8(c.a);
    }

private:
    int used_ = 0; // bits used of the last byte
};

namespace {

// Bits a signed value needs.
int signedBits(int64_t v) {
    int n = 1;
    while (n < 32 && (v < -(int64_t{1} << (n - 1)) || v >= (int64_t{1} << (n - 1))))
        ++n;
    return n;
}

void writeRect(BitWriter& w, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    const int n = std::max({signedBits(x0), signedBits(x1), signedBits(y0), signedBits(y1)});
    w.align();
    w.bits(uint32_t(n), 5);
    w.sbits(x0, n);
    w.sbits(x1, n);
    w.sbits(y0, n);
    w.sbits(y1, n);
    w.align();
}

void writeMatrix(BitWriter& w, const Matrix& m) {
    w.align();
    const bool scale = m.scaleX != 65536 || m.scaleY != 65536;
    w.bits(scale, 1);
    if (scale) {
        const int n = std::max(signedBits(m.scaleX), signedBits(m.scaleY));
        w.bits(uint32_t(n), 5);
        w.sbits(m.scaleX, n);
        w.sbits(m.scaleY, n);
    }
    const bool rotate = m.rotateSkew0 != 0 || m.rotateSkew1 != 0;
    w.bits(rotate, 1);
    if (rotate) {
        const int n = std::max(signedBits(m.rotateSkew0), signedBits(m.rotateSkew1));
        w.bits(uint32_t(n), 5);
        w.sbits(m.rotateSkew0, n);
        w.sbits(m.rotateSkew1, n);
    }
    const int n =
        (m.translateX || m.translateY) ? std::max(signedBits(m.translateX), signedBits(m.translateY)) : 0;
    w.bits(uint32_t(n), 5);
    w.sbits(m.translateX, n);
    w.sbits(m.translateY, n);
    w.align();
}

void writeFill(BitWriter& w, const Drawing::Fill& f) {
    using Kind = Drawing::Fill::Kind;
    if (f.kind == Kind::Solid) {
        w.u8(0x00);
        w.rgba(f.color);
        return;
    }
    w.u8(f.kind == Kind::Linear ? 0x10 : f.kind == Kind::Radial ? 0x12 : 0x13);
    writeMatrix(w, f.matrix);
    const size_t count = std::min<size_t>(f.stops.size(), 15);
    w.bits(f.spread & 3, 2);
    w.bits(f.interpolation & 3, 2);
    w.bits(uint32_t(count), 4);
    for (size_t i = 0; i < count; ++i) {
        w.u8(f.stops[i].first);
        w.rgba(f.stops[i].second);
    }
    if (f.kind == Kind::Focal)
        w.u16(uint16_t(int16_t(std::lround(std::clamp(f.focal, -1.0f, 1.0f) * 256))));
}

void writeCount(BitWriter& w, size_t n) {
    if (n < 255) {
        w.u8(uint8_t(n));
    } else {
        w.u8(0xFF);
        w.u16(uint16_t(n));
    }
}

int unsignedBits(size_t n) {
    int b = 0;
    while ((size_t{1} << b) <= n)
        ++b;
    return b;
}

// A straight edge, split where its deltas pass what 17 bits hold.
void writeLine(BitWriter& w, int64_t dx, int64_t dy) {
    constexpr int64_t kMax = 65535;
    const int64_t pieces = std::max<int64_t>(1, (std::max(std::llabs(dx), std::llabs(dy)) + kMax - 1) / kMax);
    int64_t doneX = 0, doneY = 0;
    for (int64_t k = 1; k <= pieces; ++k) {
        const int64_t x = dx * k / pieces, y = dy * k / pieces;
        const int32_t px = int32_t(x - doneX), py = int32_t(y - doneY);
        doneX = x;
        doneY = y;
        const int n = std::max({signedBits(px), signedBits(py), 2});
        w.bits(1, 1); // edge
        w.bits(1, 1); // straight
        w.bits(uint32_t(n - 2), 4);
        w.bits(1, 1); // general line
        w.sbits(px, n);
        w.sbits(py, n);
    }
}

void writeCurve(BitWriter& w, int64_t cdx, int64_t cdy, int64_t adx, int64_t ady, int depth = 0) {
    constexpr int64_t kMax = 65535; // what 17 bits hold
    if (std::max({std::llabs(cdx), std::llabs(cdy), std::llabs(adx), std::llabs(ady)}) > kMax && depth < 8) {
        // Halved at its middle (de Casteljau), in coordinates relative to the pen.
        const double p1x = double(cdx), p1y = double(cdy), p2x = p1x + double(adx), p2y = p1y + double(ady);
        const double ax = p1x / 2, ay = p1y / 2;                                     // first control point
        const double bx = (p1x + p2x) / 2, by = (p1y + p2y) / 2;                     // second control point
        const double mx = std::round((ax + bx) / 2), my = std::round((ay + by) / 2); // the middle
        const int64_t c1x = std::llround(ax), c1y = std::llround(ay);
        writeCurve(w, c1x, c1y, int64_t(mx) - c1x, int64_t(my) - c1y, depth + 1);
        const int64_t c2x = std::llround(bx) - int64_t(mx), c2y = std::llround(by) - int64_t(my);
        writeCurve(w, c2x, c2y, int64_t(p2x) - int64_t(mx) - c2x, int64_t(p2y) - int64_t(my) - c2y,
                   depth + 1);
        return;
    }
    const auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -65535, 65535)); };
    const int32_t a = fit(cdx), b = fit(cdy), c = fit(adx), d = fit(ady);
    const int n = std::max({signedBits(a), signedBits(b), signedBits(c), signedBits(d), 2});
    w.bits(1, 1); // edge
    w.bits(0, 1); // curved
    w.bits(uint32_t(n - 2), 4);
    w.sbits(a, n);
    w.sbits(b, n);
    w.sbits(c, n);
    w.sbits(d, n);
}

} // namespace

void Drawing::lineStyle(std::optional<Line> line) {
    line_ = std::move(line);
    lineContourOpen_ = false;
    if (line_) {
        lines_.lines.push_back(*line_);
        if (lines_.lines.size() > 4096) { // styles of one run past this share the last one
            lines_.lines.pop_back();
            lines_.lines.back() = *line_;
        }
    }
}

void Drawing::flushLines() {
    if (!lines_.contours.empty())
        groups_.push_back(lines_);
    lines_.contours.clear();
    lines_.lines.clear();
    if (line_)
        lines_.lines.push_back(*line_);
    lineContourOpen_ = false;
}

void Drawing::closeFillContour() {
    if (fillContours_.empty())
        return;
    Contour& c = fillContours_.back();
    if (c.segments.empty()) {
        fillContours_.pop_back();
        return;
    }
    const Segment& last = c.segments.back();
    if (last.x != c.x0 || last.y != c.y0)
        c.segments.push_back({false, 0, 0, c.x0, c.y0});
}

void Drawing::beginFill(std::optional<Fill> fill) {
    if (fill_)
        endFill();
    else
        flushLines(); // lines drawn so far lie under the new fill
    fill_ = std::move(fill);
    if (fill_)
        fillContours_.push_back({penX_, penY_, 0, {}});
    changed();
}

void Drawing::endFill() {
    if (!fill_)
        return;
    closeFillContour();
    if (!fillContours_.empty()) {
        Group g;
        g.fill = true;
        g.fillStyle = *fill_;
        g.contours = std::move(fillContours_);
        groups_.push_back(std::move(g));
    }
    fillContours_.clear();
    fill_.reset();
    flushLines(); // the lines drawn with the fill lie on it
    changed();
}

void Drawing::moveTo(int32_t x, int32_t y) {
    penX_ = x;
    penY_ = y;
    lineContourOpen_ = false;
    if (fill_) {
        closeFillContour();
        fillContours_.push_back({x, y, 0, {}});
    }
}

void Drawing::segment(const Segment& s) {
    if (segments_ >= kMaxDrawingSegments)
        return;
    ++segments_;
    if (fill_) {
        if (fillContours_.empty())
            fillContours_.push_back({penX_, penY_, 0, {}});
        fillContours_.back().segments.push_back(s);
    }
    if (line_) {
        if (!lineContourOpen_) {
            lines_.contours.push_back({penX_, penY_, int(lines_.lines.size()) - 1, {}});
            lineContourOpen_ = true;
        }
        lines_.contours.back().segments.push_back(s);
    }
    penX_ = s.x;
    penY_ = s.y;
    changed();
}

void Drawing::lineTo(int32_t x, int32_t y) {
    segment({false, 0, 0, x, y});
}

void Drawing::curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
    segment({true, cx, cy, x, y});
}

void Drawing::clear() {
    groups_.clear();
    fill_.reset();
    fillContours_.clear();
    lines_ = Group{};
    line_.reset();
    lineContourOpen_ = false;
    penX_ = penY_ = 0;
    segments_ = 0;
    changed();
}

void Drawing::encodeGroup(BitWriter& w, const Group& g, bool first) {
    // The group's styles: on the first group in the shape's own arrays, later ones as new styles.
    auto styles = [&] {
        if (g.fill) {
            writeCount(w, 1);
            writeFill(w, g.fillStyle);
            writeCount(w, 0);
        } else {
            writeCount(w, 0);
            writeCount(w, g.lines.size());
            for (const Line& l : g.lines) {
                w.u16(l.width);
                w.bits(l.cap, 2);
                w.bits(l.join, 2);
                w.bits(0, 1); // no fill: a colour
                w.bits(l.noHScale, 1);
                w.bits(l.noVScale, 1);
                w.bits(0, 1); // pixel hinting
                w.bits(0, 5);
                w.bits(0, 1); // closes
                w.bits(l.cap, 2);
                w.align();
                if (l.join == 2)
                    w.u16(uint16_t(std::lround(std::clamp(l.miterLimit, 1.0f, 255.0f) * 256)));
                w.rgba(l.color);
            }
        }
    };
    const int fillBits = g.fill ? 1 : 0, lineBits = g.fill ? 0 : unsignedBits(g.lines.size());
    if (first) {
        styles();
        w.bits(uint32_t(fillBits), 4);
        w.bits(uint32_t(lineBits), 4);
    } else {
        w.bits(0, 1); // a style change with new styles only
        w.bits(1, 1);
        w.bits(0, 4);
        w.align();
        styles();
        w.bits(uint32_t(fillBits), 4);
        w.bits(uint32_t(lineBits), 4);
    }
    bool styled = false;
    for (const Contour& c : g.contours) {
        if (c.segments.empty())
            continue;
        // Move to the contour's start, choosing its style once per group (lines each time).
        const bool setFill = g.fill && !styled, setLine = !g.fill;
        w.bits(0, 1);
        w.bits(0, 1);       // new styles
        w.bits(setLine, 1); // line style
        w.bits(setFill, 1); // fill 1
        w.bits(0, 1);       // fill 0
        w.bits(1, 1);       // move to
        const int n = std::max(signedBits(c.x0), signedBits(c.y0));
        w.bits(uint32_t(n), 5);
        w.sbits(c.x0, n);
        w.sbits(c.y0, n);
        if (setFill)
            w.bits(1, fillBits);
        if (setLine)
            w.bits(uint32_t(c.line + 1), lineBits);
        styled = true;
        int64_t x = c.x0, y = c.y0;
        for (const Segment& s : c.segments) {
            if (s.curve)
                writeCurve(w, int64_t(s.cx) - x, int64_t(s.cy) - y, int64_t(s.x) - s.cx, int64_t(s.y) - s.cy);
            else
                writeLine(w, int64_t(s.x) - x, int64_t(s.y) - y);
            x = s.x;
            y = s.y;
        }
    }
}

std::shared_ptr<const std::vector<uint8_t>> Drawing::shape() const {
    if (cached_)
        return cached_;
    std::vector<const Group*> all;
    for (const Group& g : groups_)
        all.push_back(&g);
    Group open;
    if (fill_ && !fillContours_.empty()) {
        open.fill = true;
        open.fillStyle = *fill_;
        open.contours = fillContours_;
        for (Contour& c : open.contours)
            if (!c.segments.empty() && (c.segments.back().x != c.x0 || c.segments.back().y != c.y0))
                c.segments.push_back({false, 0, 0, c.x0, c.y0});
        all.push_back(&open);
    }
    if (!lines_.contours.empty())
        all.push_back(&lines_);
    if (all.empty())
        return nullptr;
    // Bounds from the points, grown by the widest line.
    int64_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN, pad = 0;
    for (const Group* g : all) {
        for (const Line& l : g->lines)
            pad = std::max<int64_t>(pad, l.width / 2);
        for (const Contour& c : g->contours) {
            auto add = [&](int64_t x, int64_t y) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            };
            add(c.x0, c.y0);
            for (const Segment& s : c.segments) {
                add(s.x, s.y);
                if (s.curve)
                    add(s.cx, s.cy);
            }
        }
    }
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    BitWriter w;
    w.u16(0); // character id
    writeRect(w, clamp32(x0 - pad), clamp32(x1 + pad), clamp32(y0 - pad), clamp32(y1 + pad));
    writeRect(w, clamp32(x0), clamp32(x1), clamp32(y0), clamp32(y1));
    w.u8(0); // flags: even-odd fills
    for (size_t i = 0; i < all.size(); ++i)
        encodeGroup(w, *all[i], i == 0);
    w.bits(0, 6); // end of shape
    w.align();
    cached_ = std::make_shared<const std::vector<uint8_t>>(std::move(w.out));
    return cached_;
}

bool Drawing::bounds(bool edges, Rect& out) const {
    const auto body = shape();
    if (!body)
        return false;
    Reader r(*body);
    r.u16();
    out = r.rect();
    if (edges)
        out = r.rect();
    return r.ok();
}

} // namespace vexlo::swf::avm1
