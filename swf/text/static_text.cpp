#include "swf/text/static_text.h"

#include "swf/movie.h"
#include "swf/reader.h"

namespace vexlo::swf::text {

using render::raster::CurvePath;
using render::raster::Matrix;

int staticTextVersion(uint16_t code) {
    return code == tag::DefineText ? 1 : code == tag::DefineText2 ? 2 : 0;
}

bool parseStaticText(std::span<const uint8_t> body, int version, StaticText& out, std::string* warning) {
    Reader r(body);
    out = StaticText{};
    out.version = version;
    out.id = r.u16();
    out.bounds = r.rect();
    out.matrix = r.matrix();
    const unsigned glyphBits = r.u8();
    const unsigned advanceBits = r.u8();
    if (!r.ok())
        return false;
    if (glyphBits > 32 || advanceBits > 32) {
        if (warning)
            *warning = "text " + std::to_string(out.id) + ": glyph fields wider than 32 bits";
        return true;
    }
    TextRecord style;
    int32_t penX = 0;
    while (r.ok()) {
        const uint8_t flags = r.u8();
        if (!r.ok() || flags == 0)
            break;
        TextRecord record = style;
        record.glyphs.clear();
        record.x = penX;
        if (flags & 0x08)
            record.fontId = r.u16();
        if (flags & 0x04)
            record.color = version >= 2 ? r.rgba() : r.rgb();
        if (flags & 0x01)
            record.x = r.s16();
        if (flags & 0x02)
            record.y = r.s16();
        if (flags & 0x08)
            record.height = r.u16();
        const uint8_t count = r.u8();
        record.glyphs.reserve(count);
        int32_t x = record.x;
        for (unsigned i = 0; i < count; ++i) {
            GlyphEntry g;
            g.index = r.ub(glyphBits);
            g.advance = r.sb(advanceBits);
            if (!r.ok())
                break;
            record.glyphs.push_back(g);
            x += g.advance;
        }
        r.align();
        penX = x;
        style = record;
        out.records.push_back(std::move(record));
    }
    if (!r.ok() && warning)
        *warning = "text " + std::to_string(out.id) + ": records cut short";
    return true;
}

void appendOutline(const CurvePath& glyph, const Matrix& m, CurvePath& out) {
    const auto& pts = glyph.points();
    size_t p = 0;
    for (CurvePath::Verb verb : glyph.verbs()) {
        switch (verb) {
        case CurvePath::Verb::Move:
            out.moveTo(m.apply(pts[p++]));
            break;
        case CurvePath::Verb::Line:
            out.lineTo(m.apply(pts[p++]));
            break;
        case CurvePath::Verb::Quad:
            out.quadTo(m.apply(pts[p]), m.apply(pts[p + 1]));
            p += 2;
            break;
        case CurvePath::Verb::Close:
            out.close();
            break;
        }
    }
}

std::vector<GlyphRun> layoutStaticText(const StaticText& text,
                                       const std::function<const Font*(uint16_t)>& fontById,
                                       std::string* warning, DeviceFonts* device,
                                       std::vector<std::vector<PlacedGlyph>>* placed) {
    std::vector<GlyphRun> runs;
    if (placed)
        placed->clear();
    auto warn = [&](const std::string& what) {
        if (warning && warning->empty())
            *warning = "text " + std::to_string(text.id) + ": " + what;
    };
    for (const TextRecord& record : text.records) {
        const Font* font = fontById(record.fontId);
        if (!font) {
            if (!record.glyphs.empty())
                warn("font " + std::to_string(record.fontId) + " is missing");
            continue;
        }
        if (runs.empty() || !(runs.back().color == record.color)) {
            runs.push_back({record.color, {}});
            if (placed)
                placed->emplace_back();
        }
        CurvePath& out = runs.back().outline;
        const int face =
            device && !font->hasOutlines() ? device->face(font->name, font->bold, font->italic) : -1;
        const float scale = float(record.height) / (face >= 0 ? 1024.0f : font->emSize());
        auto place = [&](std::shared_ptr<const void> owner, const CurvePath& outline, float x) {
            if (placed)
                placed->back().push_back({std::move(owner), &outline, scale, scale, x, float(record.y)});
        };
        float x = float(record.x);
        for (const GlyphEntry& g : record.glyphs) {
            if (face >= 0 && g.index < font->glyphs.size()) {
                if (auto glyph = device->glyph(face, font->glyphs[g.index].code)) {
                    appendOutline(glyph->outline, Matrix{scale, 0, 0, scale, x, float(record.y)}, out);
                    place(glyph, glyph->outline, x);
                }
            } else if (g.index >= font->glyphs.size()) {
                warn("glyph " + std::to_string(g.index) + " is past font " + std::to_string(font->id) +
                     "'s " + std::to_string(font->glyphs.size()) + " glyphs");
            } else {
                appendOutline(font->glyphs[g.index].outline, Matrix{scale, 0, 0, scale, x, float(record.y)},
                              out);
                place(nullptr, font->glyphs[g.index].outline, x);
            }
            x += float(g.advance);
        }
    }
    return runs;
}

} // namespace vexlo::swf::text
