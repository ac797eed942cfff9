#include "tests/render/shape_writer.h"

#include <algorithm>
#include <cmath>

#include "swf/movie.h"

namespace vexlo::testing {

using swfwriter::ByteWriter;

swf::Matrix gradientBox(int32_t x0, int32_t x1, int32_t cy) {
    swf::Matrix m;
    double scale = double(x1 - x0) / 32768.0;
    m.scaleX = m.scaleY = int32_t(std::lround(scale * 65536.0));
    m.translateX = (x0 + x1) / 2;
    m.translateY = cy;
    return m;
}

ShapeBuilder& ShapeBuilder::styles(std::vector<Fill> fills, std::vector<Line> lines) {
    styleSets_[0] = {std::move(fills), std::move(lines)};
    return *this;
}

ShapeBuilder& ShapeBuilder::use(std::optional<unsigned> fill0, std::optional<unsigned> fill1,
                                std::optional<unsigned> line) {
    Op op{Op::Kind::Style, fill0, fill1, line};
    ops_.push_back(op);
    return *this;
}

ShapeBuilder& ShapeBuilder::newStyles(std::vector<Fill> fills, std::vector<Line> lines) {
    styleSets_.push_back({std::move(fills), std::move(lines)});
    Op op{Op::Kind::NewStyles};
    op.styleSet = styleSets_.size() - 1;
    ops_.push_back(op);
    return *this;
}

void ShapeBuilder::track(int32_t x, int32_t y) {
    extent_.xMin = std::min(extent_.xMin, x);
    extent_.xMax = std::max(extent_.xMax, x);
    extent_.yMin = std::min(extent_.yMin, y);
    extent_.yMax = std::max(extent_.yMax, y);
}

ShapeBuilder& ShapeBuilder::moveTo(int32_t x, int32_t y) {
    Op op{Op::Kind::Move};
    op.a = x;
    op.b = y;
    ops_.push_back(op);
    x_ = x;
    y_ = y;
    track(x, y);
    return *this;
}

ShapeBuilder& ShapeBuilder::lineTo(int32_t x, int32_t y) {
    Op op{Op::Kind::Line};
    op.a = x - x_;
    op.b = y - y_;
    ops_.push_back(op);
    x_ = x;
    y_ = y;
    track(x, y);
    return *this;
}

ShapeBuilder& ShapeBuilder::curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
    Op op{Op::Kind::Curve};
    op.a = cx - x_;
    op.b = cy - y_;
    op.c = x - cx;
    op.d = y - cy;
    ops_.push_back(op);
    x_ = x;
    y_ = y;
    track(cx, cy);
    track(x, y);
    return *this;
}

ShapeBuilder& ShapeBuilder::rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return moveTo(x0, y0).lineTo(x1, y0).lineTo(x1, y1).lineTo(x0, y1).lineTo(x0, y0);
}

uint16_t ShapeBuilder::tagCode() const {
    switch (version_) {
    case 1:
        return swf::tag::DefineShape;
    case 2:
        return swf::tag::DefineShape2;
    case 3:
        return swf::tag::DefineShape3;
    default:
        return swf::tag::DefineShape4;
    }
}

void ShapeBuilder::writeFill(ByteWriter& w, const Fill& f) const {
    auto color = [&](const swf::Rgba& c) {
        if (version_ >= 3)
            w.rgba(c);
        else
            w.rgb(c);
    };
    switch (f.kind) {
    case Fill::Kind::Solid:
        w.u8(0x00);
        color(f.color);
        return;
    case Fill::Kind::Linear:
        w.u8(0x10);
        break;
    case Fill::Kind::Radial:
        w.u8(0x12);
        break;
    case Fill::Kind::Focal:
        w.u8(0x13);
        break;
    }
    w.matrix(f.matrix);
    w.ub(uint32_t(f.spread), 2);
    w.ub(uint32_t(f.interpolation), 2);
    w.ub(uint32_t(f.stops.size()), 4);
    for (const auto& [ratio, c] : f.stops) {
        w.u8(ratio);
        color(c);
    }
    if (f.kind == Fill::Kind::Focal)
        w.u16(uint16_t(int16_t(std::lround(f.focal * 256))));
}

void ShapeBuilder::writeStyles(ByteWriter& w, const StyleSet& s) const {
    if (s.fills.size() >= 0xFF) {
        w.u8(0xFF);
        w.u16(uint16_t(s.fills.size()));
    } else {
        w.u8(uint8_t(s.fills.size()));
    }
    for (const Fill& f : s.fills)
        writeFill(w, f);
    w.u8(uint8_t(s.lines.size()));
    for (const Line& l : s.lines) {
        w.u16(l.width);
        if (version_ < 4) {
            if (version_ >= 3)
                w.rgba(l.color);
            else
                w.rgb(l.color);
            continue;
        }
        w.ub(uint32_t(l.startCap), 2);
        w.ub(uint32_t(l.join), 2);
        w.ub(l.fill.has_value(), 1);
        w.ub(l.noHScale, 1);
        w.ub(l.noVScale, 1);
        w.ub(0, 1);
        w.ub(0, 5);
        w.ub(l.noClose, 1);
        w.ub(uint32_t(l.endCap), 2);
        if (l.join == 2)
            w.u16(uint16_t(std::lround(l.miterLimit * 256)));
        if (l.fill)
            writeFill(w, *l.fill);
        else
            w.rgba(l.color);
    }
}

swfwriter::Bytes ShapeBuilder::body(uint16_t id, std::optional<swf::Rect> bounds, bool nonZero) const {
    ByteWriter w;
    w.u16(id);
    swf::Rect b = bounds.value_or(extent_.xMin <= extent_.xMax ? extent_ : swf::Rect{});
    w.rect(b);
    if (version_ >= 4) {
        w.rect(b);
        w.u8(nonZero ? 0x04 : 0x00);
    }
    const StyleSet* current = &styleSets_[0];
    writeStyles(w, *current);
    unsigned fillBits = ByteWriter::ubits(uint32_t(current->fills.size()));
    unsigned lineBits = ByteWriter::ubits(uint32_t(current->lines.size()));
    w.ub(fillBits, 4);
    w.ub(lineBits, 4);
    for (const Op& op : ops_) {
        switch (op.kind) {
        case Op::Kind::Style:
            w.ub(0, 1);
            w.ub((op.line ? 8u : 0u) | (op.fill1 ? 4u : 0u) | (op.fill0 ? 2u : 0u), 5);
            if (op.fill0)
                w.ub(*op.fill0, fillBits);
            if (op.fill1)
                w.ub(*op.fill1, fillBits);
            if (op.line)
                w.ub(*op.line, lineBits);
            break;
        case Op::Kind::NewStyles:
            w.ub(0, 1);
            w.ub(0x10, 5);
            current = &styleSets_[op.styleSet];
            writeStyles(w, *current);
            fillBits = ByteWriter::ubits(uint32_t(current->fills.size()));
            lineBits = ByteWriter::ubits(uint32_t(current->lines.size()));
            w.ub(fillBits, 4);
            w.ub(lineBits, 4);
            break;
        case Op::Kind::Move: {
            unsigned n = std::max(ByteWriter::sbits(op.a), ByteWriter::sbits(op.b));
            w.ub(0, 1);
            w.ub(0x01, 5);
            w.ub(n, 5);
            w.sb(op.a, n);
            w.sb(op.b, n);
            break;
        }
        case Op::Kind::Line: {
            unsigned n = std::max({2u, ByteWriter::sbits(op.a), ByteWriter::sbits(op.b)});
            w.ub(1, 1);
            w.ub(1, 1);
            w.ub(n - 2, 4);
            w.ub(1, 1); // general line
            w.sb(op.a, n);
            w.sb(op.b, n);
            break;
        }
        case Op::Kind::Curve: {
            unsigned n = std::max({2u, ByteWriter::sbits(op.a), ByteWriter::sbits(op.b),
                                   ByteWriter::sbits(op.c), ByteWriter::sbits(op.d)});
            w.ub(1, 1);
            w.ub(0, 1);
            w.ub(n - 2, 4);
            w.sb(op.a, n);
            w.sb(op.b, n);
            w.sb(op.c, n);
            w.sb(op.d, n);
            break;
        }
        }
    }
    w.ub(0, 6); // end of shape
    w.flush();
    return w.data();
}

} // namespace vexlo::testing
