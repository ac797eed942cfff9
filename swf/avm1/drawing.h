// The drawing API of a movie clip (lineStyle, beginFill, beginGradientFill, moveTo,
// lineTo, curveTo, endFill, clear): what a script drew, kept as a DefineShape4 body so
// that the renderer reads it like any shape of the file.
//
// Fills and lines keep the order they were made in: a fill covers what was drawn before
// it, and the lines drawn while a fill is open lie on that fill. Each fill, and each run
// of lines, is a style group of its own in the shape.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "swf/types.h"

namespace vexlo::swf::avm1 {

class Drawing {
public:
    struct Fill {
        enum class Kind : uint8_t { Solid, Linear, Radial, Focal };
        Kind kind = Kind::Solid;
        Rgba color;
        Matrix matrix; // gradient square to the clip's twips
        std::vector<std::pair<uint8_t, Rgba>> stops;
        uint8_t spread = 0;        // 0 pad, 1 reflect, 2 repeat
        uint8_t interpolation = 0; // 0 RGB, 1 linear RGB
        float focal = 0;
    };
    struct Line {
        uint16_t width = 0; // twips; 0 a hairline
        Rgba color;
        uint8_t cap = 0;  // 0 round, 1 none, 2 square
        uint8_t join = 0; // 0 round, 1 bevel, 2 miter
        float miterLimit = 3;
        bool noHScale = false, noVScale = false;
    };

    // None: lines (or fills) stop being drawn.
    void lineStyle(std::optional<Line> line);
    void beginFill(std::optional<Fill> fill);
    void endFill();
    // Twips of the clip.
    void moveTo(int32_t x, int32_t y);
    void lineTo(int32_t x, int32_t y);
    void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);
    void clear();

    // The shape drawn so far as a DefineShape4 body (character id 0), an open fill
    // closed; nullptr when nothing was drawn. The same object until the next change.
    std::shared_ptr<const std::vector<uint8_t>> shape() const;
    // What was drawn, in twips: lines to their outer edges, or (`edges`) their centres;
    // false when nothing was.
    bool bounds(bool edges, Rect& out) const;

private:
    struct Segment {
        bool curve = false;
        int32_t cx = 0, cy = 0, x = 0, y = 0;
    };
    struct Contour {
        int32_t x0 = 0, y0 = 0;
        int line = 0; // strokes: index into the group's lines
        std::vector<Segment> segments;
    };
    struct Group {
        bool fill = false;
        Fill fillStyle;
        std::vector<Line> lines;
        std::vector<Contour> contours;
    };
    void segment(const Segment& s);
    void flushLines();
    void closeFillContour();
    void changed() { cached_.reset(); }
    static void encodeGroup(class BitWriter& w, const Group& g, bool first);

    std::vector<Group> groups_; // finished, in drawing order
    std::optional<Fill> fill_;
    std::vector<Contour> fillContours_;
    Group lines_; // lines not yet in groups_
    std::optional<Line> line_;
    bool lineContourOpen_ = false;
    int32_t penX_ = 0, penY_ = 0;
    // Bounded: a script drawing in a loop stops adding segments here.
    size_t segments_ = 0;
    mutable std::shared_ptr<const std::vector<uint8_t>> cached_;
};

// Segments one clip's drawing keeps; further ones are dropped.
inline constexpr size_t kMaxDrawingSegments = 200000;

} // namespace vexlo::swf::avm1
