#include "swf/text/font.h"

#include <algorithm>

#include "swf/movie.h"
#include "swf/reader.h"

namespace vexlo::swf::text {

namespace {

using render::raster::CurvePath;
using render::raster::Point;

// A glyph with more edges than this is damaged or hostile; its outline stops there.
constexpr int kMaxGlyphEdges = 65536;

void setWarning(std::string* warning, const std::string& text) {
    if (warning && warning->empty())
        *warning = text;
}

// Reads a code table of `count` entries (16 or 8 bits each) into the glyphs.
bool readCodes(Reader& r, Font& font, bool wide, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint16_t code = wide ? r.u16() : r.u8();
        if (!r.ok())
            return false;
        font.glyphs[i].code = code;
    }
    return true;
}

} // namespace

bool Font::hasOutlines() const {
    return std::any_of(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return !g.outline.empty(); });
}

int Font::glyphIndex(uint16_t code) const {
    if (codeIndex_.empty() && !glyphs.empty()) {
        // The first glyph with a code wins, as a lookup by code would find it.
        for (size_t i = glyphs.size(); i-- > 0;)
            codeIndex_[glyphs[i].code] = int(i);
    }
    auto it = codeIndex_.find(code);
    return it == codeIndex_.end() ? -1 : it->second;
}

float Font::kern(uint16_t left, uint16_t right) const {
    auto it = kerning.find(uint32_t{left} << 16 | right);
    return it == kerning.end() ? 0.0f : float(it->second);
}

int fontVersion(uint16_t code) {
    switch (code) {
    case tag::DefineFont:
        return 1;
    case tag::DefineFont2:
        return 2;
    case tag::DefineFont3:
        return 3;
    default:
        return 0;
    }
}

bool parseGlyphShape(std::span<const uint8_t> data, CurvePath& out) {
    Reader r(data);
    const unsigned fillBits = r.ub(4);
    const unsigned lineBits = r.ub(4);
    float x = 0, y = 0;
    for (int edges = 0; edges < kMaxGlyphEdges; ++edges) {
        if (!r.ok())
            return false;
        if (!r.flag()) { // style change record
            const unsigned flags = r.ub(5);
            if (flags == 0)
                return r.ok(); // end of shape
            if (flags & 0x10)  // new styles: not part of a glyph; nothing after it is a glyph edge
                return false;
            if (flags & 0x01) {
                const unsigned bits = r.ub(5);
                x = float(r.sb(bits));
                y = float(r.sb(bits));
                if (r.ok())
                    out.moveTo({x, y});
            }
            if (flags & 0x02)
                r.ub(fillBits);
            if (flags & 0x04)
                r.ub(fillBits);
            if (flags & 0x08)
                r.ub(lineBits);
            continue;
        }
        const bool straight = r.flag();
        const unsigned bits = r.ub(4) + 2;
        if (straight) {
            int32_t dx = 0, dy = 0;
            if (r.flag()) {
                dx = r.sb(bits);
                dy = r.sb(bits);
            } else if (r.flag()) {
                dy = r.sb(bits);
            } else {
                dx = r.sb(bits);
            }
            if (!r.ok())
                return false;
            x += float(dx);
            y += float(dy);
            out.lineTo({x, y});
        } else {
            const int32_t cx = r.sb(bits), cy = r.sb(bits), ax = r.sb(bits), ay = r.sb(bits);
            if (!r.ok())
                return false;
            const Point control{x + float(cx), y + float(cy)};
            x = control.x + float(ax);
            y = control.y + float(ay);
            out.quadTo(control, {x, y});
        }
    }
    return false;
}

bool parseFont(std::span<const uint8_t> body, int version, Font& out, std::string* warning) {
    Reader r(body);
    out = Font{};
    out.version = version;
    out.id = r.u16();
    if (!r.ok())
        return false;
    if (version <= 1) {
        // DefineFont: an offset table whose first entry also gives the glyph count.
        const size_t tableStart = r.pos();
        const uint16_t first = r.u16();
        const size_t count = first / 2;
        std::vector<uint32_t> offsets;
        offsets.push_back(first);
        for (size_t i = 1; i < count && r.ok(); ++i)
            offsets.push_back(r.u16());
        if (!r.ok()) {
            setWarning(warning, "font " + std::to_string(out.id) + ": offset table cut short");
            offsets.pop_back();
        }
        out.glyphs.resize(offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            const size_t start = tableStart + offsets[i];
            const size_t end = i + 1 < offsets.size() ? tableStart + offsets[i + 1] : body.size();
            if (start >= body.size() || end <= start || end > body.size()) {
                setWarning(warning, "font " + std::to_string(out.id) + ": glyph " + std::to_string(i) +
                                        " lies outside the tag");
                continue;
            }
            if (!parseGlyphShape(body.subspan(start, end - start), out.glyphs[i].outline))
                setWarning(warning, "font " + std::to_string(out.id) + ": glyph " + std::to_string(i) +
                                        " is cut short");
        }
        return true;
    }

    const uint8_t flags = r.u8();
    out.hasLayout = flags & 0x80;
    out.shiftJis = flags & 0x40;
    out.smallText = flags & 0x20;
    out.ansi = flags & 0x10;
    const bool wideOffsets = flags & 0x08;
    out.wideCodes = flags & 0x04;
    out.italic = flags & 0x02;
    out.bold = flags & 0x01;
    out.language = r.u8();
    const uint8_t nameLength = r.u8();
    auto name = r.bytes(nameLength);
    out.name.assign(name.begin(), name.end());
    while (!out.name.empty() && out.name.back() == '\0')
        out.name.pop_back();
    const size_t count = r.u16();
    if (!r.ok()) {
        setWarning(warning, "font " + std::to_string(out.id) + ": header cut short");
        return true;
    }
    const size_t tableStart = r.pos();
    std::vector<uint32_t> offsets(count);
    for (size_t i = 0; i < count; ++i)
        offsets[i] = wideOffsets ? r.u32() : r.u16();
    const uint32_t codeTableOffset = wideOffsets ? r.u32() : r.u16();
    if (!r.ok()) {
        // Without the whole offset table no glyph can be found reliably.
        setWarning(warning, "font " + std::to_string(out.id) + ": offset table cut short");
        return true;
    }
    out.glyphs.resize(count);
    const size_t codeStart = std::min(tableStart + size_t{codeTableOffset}, body.size());
    for (size_t i = 0; i < count; ++i) {
        const size_t start = tableStart + offsets[i];
        const size_t end = i + 1 < count ? tableStart + offsets[i + 1] : codeStart;
        if (start >= body.size() || end <= start || end > body.size()) {
            if (end != start) // an empty glyph (a space) has equal offsets
                setWarning(warning, "font " + std::to_string(out.id) + ": glyph " + std::to_string(i) +
                                        " lies outside the tag");
            continue;
        }
        if (!parseGlyphShape(body.subspan(start, end - start), out.glyphs[i].outline))
            setWarning(warning,
                       "font " + std::to_string(out.id) + ": glyph " + std::to_string(i) + " is cut short");
    }
    if (count == 0 && !out.hasLayout)
        return true;
    r.seek(codeStart);
    if (!readCodes(r, out, out.wideCodes, count)) {
        setWarning(warning, "font " + std::to_string(out.id) + ": code table shorter than its " +
                                std::to_string(count) + " glyphs");
        return true;
    }
    if (!out.hasLayout)
        return true;
    out.ascent = r.u16();
    out.descent = r.u16();
    out.leading = r.s16();
    for (size_t i = 0; i < count; ++i)
        out.glyphs[i].advance = r.s16();
    for (size_t i = 0; i < count; ++i) {
        out.glyphs[i].bounds = r.rect();
        r.align();
    }
    const uint16_t kernings = r.u16();
    for (size_t i = 0; i < kernings && r.ok(); ++i) {
        const uint16_t left = out.wideCodes ? r.u16() : r.u8();
        const uint16_t right = out.wideCodes ? r.u16() : r.u8();
        const int16_t adjustment = r.s16();
        if (r.ok())
            out.kerning[uint32_t{left} << 16 | right] = adjustment;
    }
    if (!r.ok())
        setWarning(warning, "font " + std::to_string(out.id) + ": layout block cut short");
    return true;
}

uint16_t referencedFontId(std::span<const uint8_t> body) {
    Reader r(body);
    return r.u16();
}

bool applyFontInfo(std::span<const uint8_t> body, int version, Font& font, std::string* warning) {
    Reader r(body);
    if (r.u16() != font.id || !r.ok())
        return false;
    const uint8_t nameLength = r.u8();
    auto name = r.bytes(nameLength);
    font.name.assign(name.begin(), name.end());
    while (!font.name.empty() && font.name.back() == '\0')
        font.name.pop_back();
    const uint8_t flags = r.u8();
    font.smallText = flags & 0x20;
    font.shiftJis = flags & 0x10;
    font.ansi = flags & 0x08;
    font.italic = flags & 0x04;
    font.bold = flags & 0x02;
    font.wideCodes = version >= 2 || (flags & 0x01);
    if (version >= 2)
        font.language = r.u8();
    if (!r.ok())
        return false;
    font.codeIndex_.clear();
    if (!readCodes(r, font, font.wideCodes, font.glyphs.size())) {
        setWarning(warning, "font " + std::to_string(font.id) + ": code table shorter than its " +
                                std::to_string(font.glyphs.size()) + " glyphs");
        return false;
    }
    return true;
}

bool applyFontName(std::span<const uint8_t> body, Font& font) {
    Reader r(body);
    if (r.u16() != font.id || !r.ok())
        return false;
    font.fullName = r.string();
    font.copyright = r.string();
    if (font.name.empty())
        font.name = font.fullName;
    return r.ok();
}

bool applyFontAlignZones(std::span<const uint8_t> body, Font& font) {
    Reader r(body);
    if (r.u16() != font.id || !r.ok())
        return false;
    r.u8(); // CSM table hint
    for (size_t i = 0; i < font.glyphs.size() && r.ok(); ++i) {
        const uint8_t zones = r.u8();
        r.skip(size_t{zones} * 4); // two 16-bit floats each
        r.u8();                    // mask flags
    }
    font.hasAlignZones = r.ok();
    return r.ok();
}

} // namespace vexlo::swf::text
