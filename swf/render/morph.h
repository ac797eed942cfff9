// Morph shapes (DefineMorphShape, DefineMorphShape2): a start and an end shape with
// the same styles and paired edges, drawn at a ratio between them.
//
// The tag is parsed once into its style pairs and edge records; shapeAt builds the
// shape at a ratio (0 is the start, 65535 the end) by interpolating every position,
// colour, gradient, matrix and width, and hands it to the shape parser as a DefineShape3
// or DefineShape4 body so that it draws exactly as a shape does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/render/shape.h"
#include "swf/types.h"

namespace vexlo::swf::render {

struct MorphShape {
    struct Stop {
        uint8_t ratio[2] = {0, 0};
        swf::Rgba color[2];
    };
    struct Fill {
        uint8_t type = 0;
        swf::Rgba color[2];
        swf::Matrix matrix[2];
        uint8_t gradientFlags = 0; // spread and interpolation bits as stored
        std::vector<Stop> stops;
        int16_t focal[2] = {0, 0};
        uint16_t bitmapId = 0;
    };
    struct Line {
        uint16_t width[2] = {0, 0};
        uint16_t flags = 0; // DefineMorphShape2: the 16 LINESTYLE2 flag bits, first stored bit highest
        uint16_t miter = 0; // 8.8
        bool hasFill = false;
        Fill fill; // the colour pair lives in fill.color when !hasFill
    };
    // A style change (with its new pen position when `move`) or an edge, positions
    // absolute in twips; end-shape records carry only positions.
    struct Record {
        bool edge = false;
        bool move = false, setFill0 = false, setFill1 = false, setLine = false;
        uint32_t fill0 = 0, fill1 = 0, line = 0;
        bool curve = false;
        int32_t cx = 0, cy = 0; // control point of a curve
        int32_t x = 0, y = 0;   // end point (or the move's target)
    };

    uint16_t id = 0;
    int version = 1; // 1 for DefineMorphShape, 2 for DefineMorphShape2
    swf::Rect bounds[2];
    std::vector<Fill> fills;
    std::vector<Line> lines;
    std::vector<Record> start, end;
};

// Parses the body of a DefineMorphShape (version 1) or DefineMorphShape2 (2). A damaged
// body keeps what was read before the fault with `error` set; false when nothing usable
// was read.
bool parseMorphShape(std::span<const uint8_t> body, int version, MorphShape& out,
                     std::string* error = nullptr);

// The shape at `ratio` (0..65535). Start and end edges are paired in order: a straight
// edge paired with a curve becomes a curve with its control point halfway; where the end
// list runs out, the start edges are kept as they are. `unpaired` (when given) counts the
// start edges that had no end edge.
Shape morphShapeAt(const MorphShape& m, uint16_t ratio, size_t* unpaired = nullptr);

// The DefineMorphShape version of a tag code, 0 when the code is not a morph shape.
int morphShapeVersion(uint16_t tagCode);

} // namespace vexlo::swf::render
