// Fonts and text fields written for tests: a DefineFont2 whose glyphs are squares or
// empty, and DefineEditText bodies with any of the tag's fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "swf/text/edit_text.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::testing {

struct TestGlyph {
    uint16_t code;
    bool square = true; // [0, 512] x [-512, 0] in font units; false: no outline (a space)
    int16_t advance = 600;
};

// DefineFont2 (EM of 1024, wide codes, layout block: ascent 800, descent 200).
struct TestKerning {
    uint16_t left, right;
    int16_t adjustment;
};

inline swfwriter::Bytes testFont(uint16_t id, const std::string& name, const std::vector<TestGlyph>& glyphs,
                                 bool bold = false, bool italic = false,
                                 const std::vector<TestKerning>& kerning = {}) {
    swfwriter::ByteWriter square;
    square.ub(1, 4);
    square.ub(0, 4);
    square.ub(0, 1);
    square.ub(0x05, 5); // move, fill 1
    square.ub(11, 5);
    square.sb(0, 11);
    square.sb(-512, 11);
    square.ub(1, 1);
    for (auto [dx, dy] : {std::pair{512, 0}, {0, 512}, {-512, 0}, {0, -512}}) {
        square.ub(3, 2);
        square.ub(11 - 2, 4);
        square.ub(1, 1);
        square.sb(dx, 11);
        square.sb(dy, 11);
    }
    square.ub(0, 6);
    square.flush();
    const swfwriter::Bytes shape = square.data();
    const swfwriter::Bytes empty{0x10, 0x00}; // fill bits 1, no records but the end

    swfwriter::ByteWriter w;
    w.u16(id);
    w.u8(uint8_t(0x80 | 0x08 | 0x04 | (italic ? 0x02 : 0) |
                 (bold ? 0x01 : 0))); // layout, wide offsets and codes
    w.u8(0);
    w.u8(uint8_t(name.size()));
    for (char c : name)
        w.u8(uint8_t(c));
    w.u16(uint16_t(glyphs.size()));
    uint32_t offset = uint32_t(4 * glyphs.size() + 4);
    for (const TestGlyph& g : glyphs) {
        w.u32(offset);
        offset += uint32_t((g.square ? shape : empty).size());
    }
    w.u32(offset);
    for (const TestGlyph& g : glyphs)
        w.bytes(g.square ? shape : empty);
    for (const TestGlyph& g : glyphs)
        w.u16(g.code);
    w.u16(800);
    w.u16(200);
    w.u16(0);
    for (const TestGlyph& g : glyphs)
        w.u16(uint16_t(g.advance));
    for (size_t i = 0; i < glyphs.size(); ++i)
        w.rect({0, 512, -512, 0});
    w.u16(uint16_t(kerning.size()));
    for (const TestKerning& k : kerning) {
        w.u16(k.left);
        w.u16(k.right);
        w.u16(uint16_t(k.adjustment));
    }
    return w.data();
}

// A DefineEditText body from the fields of `f` (optional ones written when set).
inline swfwriter::Bytes editTextBody(const swf::text::EditText& f, bool layout = true) {
    swfwriter::ByteWriter w;
    w.u16(f.id);
    w.rect(f.bounds);
    w.u8(uint8_t((f.initialText.empty() ? 0 : 0x80) | (f.wordWrap ? 0x40 : 0) | (f.multiline ? 0x20 : 0) |
                 (f.password ? 0x10 : 0) | (f.readOnly ? 0x08 : 0) | 0x04 | (f.maxLength ? 0x02 : 0) |
                 (f.fontId ? 0x01 : 0)));
    w.u8(uint8_t((f.fontClass.empty() ? 0 : 0x80) | (f.autoSize ? 0x40 : 0) | (layout ? 0x20 : 0) |
                 (f.noSelect ? 0x10 : 0) | (f.border ? 0x08 : 0) | (f.wasStatic ? 0x04 : 0) |
                 (f.html ? 0x02 : 0) | (f.useOutlines ? 0x01 : 0)));
    if (f.fontId)
        w.u16(*f.fontId);
    if (!f.fontClass.empty())
        w.string(f.fontClass);
    if (f.fontId || !f.fontClass.empty())
        w.u16(f.height);
    w.rgba(f.color);
    if (f.maxLength)
        w.u16(*f.maxLength);
    if (layout) {
        w.u8(uint8_t(f.align));
        w.u16(f.leftMargin);
        w.u16(f.rightMargin);
        w.u16(uint16_t(f.indent));
        w.u16(uint16_t(f.leading));
    }
    w.string(f.variableName);
    if (!f.initialText.empty())
        w.string(f.initialText);
    return w.data();
}

} // namespace vexlo::testing
