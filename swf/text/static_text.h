// Static text: DefineText and DefineText2, records of glyphs of embedded fonts placed
// by the file's own advances, and their outlines in the text's coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "swf/render/raster/geometry.h"
#include "swf/text/device_fonts.h"
#include "swf/text/font.h"
#include "swf/types.h"

namespace vexlo::swf::text {

struct GlyphEntry {
    uint32_t index = 0;
    int32_t advance = 0; // twips
};

// One text record with the style in force (a record inherits what it does not set).
struct TextRecord {
    uint16_t fontId = 0;
    Rgba color;
    int32_t x = 0, y = 0; // pen position of the first glyph (twips, baseline)
    uint16_t height = 0;  // twips
    std::vector<GlyphEntry> glyphs;
};

struct StaticText {
    uint16_t id = 0;
    int version = 1; // 1 DefineText, 2 DefineText2 (colours with alpha)
    Rect bounds;
    Matrix matrix;
    std::vector<TextRecord> records;
};

// 1 for DefineText, 2 for DefineText2, 0 for other codes.
int staticTextVersion(uint16_t tagCode);

// Parses a DefineText/DefineText2 body. False only when the header could not be read;
// records cut short keep the glyphs read before the fault and set `warning`.
bool parseStaticText(std::span<const uint8_t> body, int version, StaticText& out,
                     std::string* warning = nullptr);

// One run of glyphs to fill with one colour: outlines in the text's coordinates
// (twips, before the text matrix).
struct GlyphRun {
    Rgba color;
    render::raster::CurvePath outline;
};

// One glyph as laid out: its outline (font units) scaled and moved into the text's
// coordinates (twips, before the text matrix), for drawing glyph by glyph. `owner` keeps
// a device font's glyph alive.
struct PlacedGlyph {
    std::shared_ptr<const void> owner;
    const render::raster::CurvePath* outline = nullptr;
    float scaleX = 1, scaleY = 1;
    float x = 0, y = 0;
};

// Lays out the records with the fonts `fontById` finds (null for a missing font).
// Glyphs of missing fonts or past a font's table are skipped; the first such fault is
// described in `warning`. Consecutive records of one colour share a run. A font
// without outlines (the author chose device fonts) draws its glyphs' codes with the
// device font of its name, when `device` is given. With `placed`, the glyphs of each run
// as placed, one list per run.
std::vector<GlyphRun> layoutStaticText(const StaticText& text,
                                       const std::function<const Font*(uint16_t)>& fontById,
                                       std::string* warning = nullptr, DeviceFonts* device = nullptr,
                                       std::vector<std::vector<PlacedGlyph>>* placed = nullptr);

// Appends `glyph` mapped by `m` (font units to the target space) to `out`.
void appendOutline(const render::raster::CurvePath& glyph, const render::raster::Matrix& m,
                   render::raster::CurvePath& out);

} // namespace vexlo::swf::text
