/*
 * Reads a DefineEditText body into an EditText. The reading order is the id, the bounds, two flag
 * bytes, then each optional field the flags announce in tag order, then the variable name and,
 * when flagged, the initial text. For files before version 6, strings that are valid UTF-8 are
 * kept as they are, and all others are converted from Latin-1.
 */
#include "swf/text/edit_text.h"

#include "swf/reader.h"

namespace vexlo::swf::text {

namespace {

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = uint8_t(s[i]);
        // The lead byte gives the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
        // 11110xxx gives 4. Continuation bytes in lead position, and 0xF8 and above, give 0 and
        // fail. Only byte patterns are checked.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Each byte is its own code point. 0xE9 becomes 0xC3 0xA9, since 0xE9 >> 6 = 3 and 0xE9 & 0x3F =
// 0x29.
std::string latin1ToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const uint8_t c = uint8_t(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Files before version 6 hold text in the author's code page; UTF-8 where it happens
// to be valid, Latin-1 otherwise.
std::string textOf(std::string s, int swfVersion) {
    return swfVersion >= 6 || validUtf8(s) ? s : latin1ToUtf8(s);
}

} // namespace

bool parseEditText(std::span<const uint8_t> body, int swfVersion, EditText& out, std::string* warning) {
    Reader r(body);
    out = EditText{};
    out.id = r.u16();
    out.bounds = r.rect();
    // Only a failure here returns false; later shortfalls still return true.
    if (!r.ok())
        return false;
    const uint8_t f1 = r.u8();
    const uint8_t f2 = r.u8();
    const bool hasText = f1 & 0x80;
    out.wordWrap = f1 & 0x40;
    out.multiline = f1 & 0x20;
    out.password = f1 & 0x10;
    out.readOnly = f1 & 0x08;
    const bool hasColor = f1 & 0x04;
    const bool hasMaxLength = f1 & 0x02;
    const bool hasFont = f1 & 0x01;
    const bool hasFontClass = f2 & 0x80;
    out.autoSize = f2 & 0x40;
    const bool hasLayout = f2 & 0x20;
    out.noSelect = f2 & 0x10;
    out.border = f2 & 0x08;
    // The tag has one flag for both border and background.
    out.background = out.border;
    out.wasStatic = f2 & 0x04;
    out.html = f2 & 0x02;
    out.useOutlines = f2 & 0x01;
    if (hasFont)
        out.fontId = r.u16();
    if (hasFontClass)
        out.fontClass = r.string();
    // Height is present when either a font id or a font class is.
    if (hasFont || hasFontClass)
        out.height = r.u16();
    if (hasColor)
        out.color = r.rgba();
    if (hasMaxLength)
        out.maxLength = r.u16();
    if (hasLayout) {
        const uint8_t align = r.u8();
        // Alignment values above 3 become Left.
        out.align = align <= 3 ? Align(align) : Align::Left;
        out.leftMargin = r.u16();
        out.rightMargin = r.u16();
        out.indent = r.s16();
        out.leading = r.s16();
    }
    out.variableName = textOf(r.string(), swfVersion);
    if (hasText)
        out.initialText = textOf(r.string(), swfVersion);
    // The warning is set only when the caller gave a string; the result stays true.
    if (!r.ok() && warning)
        *warning = "edit text " + std::to_string(out.id) + ": tag cut short";
    return true;
}

} // namespace vexlo::swf::text
