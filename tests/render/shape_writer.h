// Writes DefineShape bodies (versions 1 to 4) for test fixtures and the demo movie:
// fill and line style arrays, style changes, new style arrays, straight and curved edges.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "swf/types.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::testing {

struct Fill {
    enum class Kind { Solid, Linear, Radial, Focal };
    Kind kind = Kind::Solid;
    swf::Rgba color;
    swf::Matrix matrix; // gradient square to shape twips
    std::vector<std::pair<uint8_t, swf::Rgba>> stops;
    int spread = 0;        // 0 pad, 1 reflect, 2 repeat
    int interpolation = 0; // 0 RGB, 1 linear RGB
    float focal = 0;

    static Fill solid(swf::Rgba c) { return {Kind::Solid, c, {}, {}, 0, 0, 0}; }
    static Fill gradient(Kind kind, const swf::Matrix& m, std::vector<std::pair<uint8_t, swf::Rgba>> stops) {
        return {kind, {}, m, std::move(stops), 0, 0, 0};
    }
};

struct Line {
    uint16_t width = 20; // twips
    swf::Rgba color;
    // DefineShape4 only:
    int startCap = 0, endCap = 0; // 0 round, 1 none, 2 square
    int join = 0;                 // 0 round, 1 bevel, 2 miter
    float miterLimit = 3;
    bool noHScale = false, noVScale = false, noClose = false;
    std::optional<Fill> fill;
};

// A gradient matrix that maps the gradient square onto [x0, x1] (twips) along x, centred
// vertically at cy, for linear gradients; for radial ones, a circle of radius (x1-x0)/2.
swf::Matrix gradientBox(int32_t x0, int32_t x1, int32_t cy);

class ShapeBuilder {
public:
    explicit ShapeBuilder(int version = 3) : version_(version) {}

    ShapeBuilder& styles(std::vector<Fill> fills, std::vector<Line> lines = {});
    // A style change; an empty optional leaves that style as it is, 0 clears it.
    ShapeBuilder& use(std::optional<unsigned> fill0, std::optional<unsigned> fill1,
                      std::optional<unsigned> line);
    ShapeBuilder& newStyles(std::vector<Fill> fills, std::vector<Line> lines = {});
    ShapeBuilder& moveTo(int32_t x, int32_t y);
    ShapeBuilder& lineTo(int32_t x, int32_t y);
    ShapeBuilder& curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);
    // A closed rectangle path from the current styles (moveTo and four lines, clockwise on screen).
    ShapeBuilder& rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // The tag body; bounds default to the extent of the points written.
    swfwriter::Bytes body(uint16_t id, std::optional<swf::Rect> bounds = std::nullopt,
                          bool nonZero = false) const;
    uint16_t tagCode() const;

private:
    struct Op {
        enum class Kind { Style, NewStyles, Move, Line, Curve } kind;
        std::optional<unsigned> fill0, fill1, line;
        size_t styleSet = 0;
        int32_t a = 0, b = 0, c = 0, d = 0;
    };
    struct StyleSet {
        std::vector<Fill> fills;
        std::vector<Line> lines;
    };
    void writeStyles(swfwriter::ByteWriter& w, const StyleSet& s) const;
    void writeFill(swfwriter::ByteWriter& w, const Fill& f) const;
    void track(int32_t x, int32_t y);

    int version_;
    std::vector<StyleSet> styleSets_{StyleSet{}};
    std::vector<Op> ops_;
    int32_t x_ = 0, y_ = 0;
    swf::Rect extent_{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
};

} // namespace vexlo::testing
