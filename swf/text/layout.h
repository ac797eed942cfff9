// Text laid out for drawing: text fields (DefineEditText) as they first appear, and
// static text (DefineText/2), as coloured glyph outlines in the character's coordinates.
//
// A field's text starts 2 px inside its bounds (the gutter the format's players keep),
// after the margins and indents; lines are as tall as their tallest font's ascent and
// descent plus the leading, wrapped at spaces and between CJK characters when the field
// wraps, aligned left, right, centred or justified, and clipped to the bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "swf/movie.h"
#include "swf/text/device_fonts.h"
#include "swf/text/edit_text.h"
#include "swf/text/font.h"
#include "swf/text/static_text.h"

namespace vexlo::swf::text {

// The fonts text is drawn with: the movie's embedded fonts, by id and by name (for
// HTML's font faces), and the device fonts (null for none).
class FontCatalog {
public:
    FontCatalog(const Movie* movie, std::function<const Font*(uint16_t)> byId, DeviceFonts* device);
    const Font* byId(uint16_t id) const { return byId_ ? byId_(id) : nullptr; }
    // An embedded font of that name (any case), of that style when there is one.
    const Font* byName(std::string_view name, bool bold, bool italic) const;
    DeviceFonts* device() const { return device_; }
    int swfVersion() const { return movie_ ? movie_->header.version : 10; }

private:
    const Movie* movie_;
    std::function<const Font*(uint16_t)> byId_;
    DeviceFonts* device_;
};

// What a text character draws: runs of one colour each, in drawing order (a field's
// background first, its border last), each to be filled on top of the ones before.
struct TextDrawing {
    Rect bounds; // twips: the character's bounds (a field's grows with autoSize)
    std::vector<GlyphRun> runs;
};

// A field as it first appears: its initial text, plain or HTML, laid out in its bounds.
TextDrawing layoutEditText(const EditText& field, const FontCatalog& fonts, std::string* warning = nullptr);

// DefineText, DefineText2 and DefineEditText.
bool isTextCharacter(uint16_t tagCode);

// What a text character draws. False when not even its header could be read; faults
// after it draw what they can and say what was wrong in `warning` (one line).
bool drawText(const Character& def, const FontCatalog& fonts, TextDrawing& out,
              std::string* warning = nullptr);

} // namespace vexlo::swf::text
