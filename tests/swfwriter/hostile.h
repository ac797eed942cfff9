// Hostile movies made on demand (never stored): small files that declare a lot
// of work. Benchmarks, the fuzz seeds and the budget tests use them.
#pragma once

#include <string>
#include <vector>

#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swfwriter::hostile {

// A sprite whose first frame holds a shape and places the sprite itself at
// `placements` depths: every level places all of them again.
Bytes selfPlacingSprite(int placements = 1000);

// One shape of `edges` straight edges (a zigzag across the stage), stroked
// with a line of `lineWidth` twips, placed `copies` times with `placement`.
Bytes manyEdgeStroke(int edges = 1000000, uint16_t lineWidth = 65535, const swf::Matrix& placement = {},
                     int copies = 1);

// The same shape scaled x 0.004, y 10: stroked very unevenly.
Bytes unevenStroke(int edges = 300000);

// A translucent rectangle over the whole stage, placed at `layers` depths: cheap
// outlines, but every one of them is painted over every pixel.
Bytes stackedFills(int layers = 10000);

// A stage of sidePx x sidePx pixels covered by a few shapes.
Bytes hugeStage(int sidePx = 16384);

// A CWS file of about compressedBytes whose data inflates about 1000-fold
// (one long run of zeros in an unknown tag), declaring 4 GB.
Bytes zlibBomb(size_t compressedBytes = 300 * 1024);

// Bitmaps declaring 65535 x 65535 pixels in a few bytes (a 32-bit lossless one, a PNG and
// a GIF), each filling the stage: every one is over the cap per bitmap.
Bytes hugeBitmaps();

// `bitmaps` lossless bitmaps of side x side pixels (zeros, packed), each under the cap per
// bitmap, each filling the stage: together over the cap per movie.
Bytes bitmapBudget(int bitmaps = 8, int side = 4096);

struct Named {
    std::string name;
    Bytes bytes;
};
// All of the above with their default sizes, named for files.
std::vector<Named> all();

} // namespace vexlo::swfwriter::hostile
