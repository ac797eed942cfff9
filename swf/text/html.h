// The text of a field as paragraphs of formatted spans: plain text, or the HTML subset
// text fields take (p, br, font, b, i, u, a, li, textformat; the entities).
//
// HTML is read forgivingly, as the format's players do: unknown tags are dropped, tags
// left open close at the end, a '<' without a '>' is text, and an unknown entity stays
// as written. Both readers stop after `maxUnits` characters and line breaks, so a huge
// text costs no more than that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "swf/text/edit_text.h"
#include "swf/types.h"

namespace vexlo::swf::text {

struct CharFormat {
    std::string face; // font name, "" for the field's own font
    float size = 240; // twips
    Rgba color{0, 0, 0, 255};
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool kerning = false; // the font's kerning pairs apply (embedded fonts)
    std::string url;
    bool operator==(const CharFormat&) const = default;
};

struct ParagraphFormat {
    Align align = Align::Left;
    float leftMargin = 0, rightMargin = 0; // twips
    float indent = 0;                      // twips, first line only
    float blockIndent = 0;                 // twips, every line
    float leading = 0;                     // twips between lines
    bool bullet = false;
    std::vector<float> tabStops; // twips; empty: every 36 px
};

struct Span {
    std::u32string text;
    CharFormat format;
};

struct Paragraph {
    ParagraphFormat format;
    CharFormat start; // the format in force where the paragraph starts (an empty one's height)
    std::vector<Span> spans;
};

struct FormattedText {
    std::vector<Paragraph> paragraphs;
    bool cut = false; // stopped at maxUnits
};

inline constexpr size_t kMaxTextUnits = 65536;

// Plain text: a paragraph per line (CR, LF or CRLF end one).
FormattedText plainText(std::string_view utf8, const CharFormat& format, const ParagraphFormat& paragraph,
                        size_t maxUnits = kMaxTextUnits);

// The HTML subset over `format` and `paragraph` (the field's own formats).
FormattedText parseHtml(std::string_view html, const CharFormat& format, const ParagraphFormat& paragraph,
                        size_t maxUnits = kMaxTextUnits);

// Decodes one code point of UTF-8 at `i` (advancing it); U+FFFD for a bad sequence.
char32_t nextCodePoint(std::string_view s, size_t& i);

} // namespace vexlo::swf::text
