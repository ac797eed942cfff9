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
#include "swf/text/html.h"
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

// How a live field shows its text: from line `scroll` (1-based) down, moved left by
// `hscroll` twips, with a caret before unit `caret` of the text (a paragraph's end counts
// as one unit) when that is 0 or more.
struct FieldView {
    int scroll = 1;
    float hscroll = 0;
    int caret = -1;
};

// What scripts read of a laid-out field: the size of its text (twips, the gutters not
// counted), its lines and how far it scrolls.
struct TextMetrics {
    float textWidth = 0, textHeight = 0;
    int lines = 0;
    int maxScroll = 1;    // the last first line that still fills the field
    int bottomScroll = 1; // the last line shown whole from view.scroll on
    float maxHScroll = 0; // twips
    Rect bounds;          // the field's bounds once autoSize has grown them
};

// A field as scripts keep it: its formatted text laid out in the field's bounds (the
// field's own font, flags, border and background), seen as `view` says. `draw` false
// measures only (`metrics`), leaving the runs empty.
TextDrawing layoutField(const EditText& field, const FormattedText& text, const FontCatalog& fonts,
                        const FieldView& view, TextMetrics* metrics = nullptr, bool draw = true,
                        std::string* warning = nullptr);

// DefineText, DefineText2 and DefineEditText.
bool isTextCharacter(uint16_t tagCode);

// What a text character draws. False when not even its header could be read; faults
// after it draw what they can and say what was wrong in `warning` (one line).
bool drawText(const Character& def, const FontCatalog& fonts, TextDrawing& out,
              std::string* warning = nullptr);

} // namespace vexlo::swf::text
