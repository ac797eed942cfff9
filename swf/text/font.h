// Embedded fonts: DefineFont, DefineFont2 and DefineFont3 with what the companion tags
// (DefineFontInfo/2, DefineFontName, DefineFontAlignZones) add to them.
//
// Glyph outlines are kept as curve paths in the font's own units: an EM square of 1024
// units (20480 for DefineFont3), y growing downwards, the origin on the baseline. Text
// of height h twips draws a glyph scaled by h / emSize().
//
// Parsing never reads outside the tag: offsets past the glyph table, code tables
// shorter than the glyphs and truncated layout blocks keep what was read and say so in
// `warning` (one line).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "swf/render/raster/geometry.h"
#include "swf/types.h"

namespace vexlo::swf::text {

struct Glyph {
    render::raster::CurvePath outline; // font units
    uint16_t code = 0;                 // UTF-16 code unit (or the legacy code of an ANSI/Shift-JIS font)
    float advance = 0;                 // font units; 0 without a layout block
    Rect bounds;                       // font units, from the layout block
};

struct Font {
    uint16_t id = 0;
    int version = 1; // 1, 2 or 3 for DefineFont .. DefineFont3
    std::string name;
    std::string fullName;  // DefineFontName ("Arial Bold" of the family "Arial")
    std::string copyright; // DefineFontName
    bool bold = false;
    bool italic = false;
    bool smallText = false;
    bool shiftJis = false;
    bool ansi = false;
    bool wideCodes = false;
    uint8_t language = 0;
    bool hasLayout = false;
    float ascent = 0, descent = 0, leading = 0; // font units
    std::vector<Glyph> glyphs;
    std::map<uint32_t, int16_t> kerning; // (left << 16 | right) code pair -> adjustment in font units
    bool hasAlignZones = false;
    // A font with no outlines at all (a device font's stand-in, or glyph shapes
    // stripped by the authoring tool) draws through a system font instead.
    bool hasOutlines() const;

    float emSize() const { return version >= 3 ? 20480.0f : 1024.0f; }
    // The glyph index of a code, -1 when the font has no such glyph.
    int glyphIndex(uint16_t code) const;
    // The kerning between two codes in font units (0 when none).
    float kern(uint16_t left, uint16_t right) const;

private:
    friend bool applyFontInfo(std::span<const uint8_t>, int, Font&, std::string*);
    mutable std::map<uint16_t, int> codeIndex_; // built on first glyphIndex()
};

// The DefineFont version of a tag code: 1, 2 or 3, 0 when the code is not a font.
int fontVersion(uint16_t tagCode);

// Parses a DefineFont/2/3 body. False only when not even the id could be read; faults
// found after it keep what was read and set `warning`.
bool parseFont(std::span<const uint8_t> body, int version, Font& out, std::string* warning = nullptr);

// Applies DefineFontInfo (version 1) or DefineFontInfo2 (2) to a font: name, style
// flags and the code table (DefineFont has none of its own). False when the tag names
// another font or is truncated (what was read is still applied).
bool applyFontInfo(std::span<const uint8_t> body, int version, Font& font, std::string* warning = nullptr);
// DefineFontName: the font's full name and copyright; the full name names the font
// only when the font tag gave no family name (HTML text finds fonts by family).
bool applyFontName(std::span<const uint8_t> body, Font& font);
// DefineFontAlignZones: read and checked (the zones only matter for tiny anti-aliased
// text, which our rasterizer draws well enough without them).
bool applyFontAlignZones(std::span<const uint8_t> body, Font& font);

// The font id a DefineFontInfo/2, DefineFontName or DefineFontAlignZones body refers to.
uint16_t referencedFontId(std::span<const uint8_t> body);

// Decodes one SHAPE record list of a glyph (NumFillBits, NumLineBits, edge records)
// into `out`. False when the records were cut short (what was read is kept).
bool parseGlyphShape(std::span<const uint8_t> data, render::raster::CurvePath& out);

} // namespace vexlo::swf::text
