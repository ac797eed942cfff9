// Embedded fonts and static text: the tables of DefineFont2/3, damaged fonts and text
// records, and glyphs drawn through the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "swf/movie.h"
#include "swf/text/font.h"
#include "swf/text/static_text.h"
#include "tests/render/fixture.h"

namespace {

using namespace vexlo;
using namespace vexlo::testing;
using swfwriter::Bytes;
using swfwriter::ByteWriter;

// A glyph: the square [0, 512] x [-512, 0] in font units (above the baseline).
Bytes squareGlyph() {
    ByteWriter w;
    w.ub(1, 4); // fill bits
    w.ub(0, 4); // line bits
    w.ub(0, 1); // style change: move and fill 1
    w.ub(0x05, 5);
    w.ub(11, 5);
    w.sb(0, 11);
    w.sb(-512, 11);
    w.ub(1, 1);
    for (auto [dx, dy] : {std::pair{512, 0}, {0, 512}, {-512, 0}, {0, -512}}) {
        w.ub(3, 2); // straight edge
        w.ub(11 - 2, 4);
        w.ub(1, 1); // general line
        w.sb(dx, 11);
        w.sb(dy, 11);
    }
    w.ub(0, 6); // end
    w.flush();
    return w.data();
}

struct FontSpec {
    uint16_t id = 1;
    int version = 2;
    int glyphs = 2; // glyph 0 a square, the rest empty (spaces)
    int codes = -1; // code table entries written; -1: one per glyph
    bool layout = true;
};

Bytes fontBody(const FontSpec& s) {
    ByteWriter w;
    w.u16(s.id);
    w.u8(uint8_t((s.layout ? 0x80 : 0) | 0x04)); // wide codes, narrow offsets
    w.u8(0);
    w.u8(4);
    for (char c : std::string("Test"))
        w.u8(uint8_t(c));
    w.u16(uint16_t(s.glyphs));
    const Bytes glyph = squareGlyph();
    uint16_t offset = uint16_t(2 * s.glyphs + 2);
    for (int i = 0; i < s.glyphs; ++i) {
        w.u16(offset);
        if (i == 0)
            offset = uint16_t(offset + glyph.size());
    }
    w.u16(offset); // code table
    w.bytes(glyph);
    const int codes = s.codes < 0 ? s.glyphs : s.codes;
    for (int i = 0; i < codes; ++i)
        w.u16(uint16_t('A' + i));
    if (s.layout && codes == s.glyphs) {
        w.u16(800);
        w.u16(200);
        w.u16(uint16_t(10));
        for (int i = 0; i < s.glyphs; ++i)
            w.u16(uint16_t(600 + i));
        for (int i = 0; i < s.glyphs; ++i)
            w.rect({0, 512, -512, 0});
        w.u16(1);
        w.u16('A');
        w.u16('B');
        w.u16(uint16_t(-40));
    }
    return w.data();
}

// DefineText (version 1) with records of (font, height, x, y, colour, glyph indices).
struct RecordSpec {
    uint16_t font;
    uint16_t height;
    int16_t x, y;
    swf::Rgba color;
    std::vector<uint32_t> glyphs;
    int32_t advance;
};

Bytes textBody(uint16_t id, const std::vector<RecordSpec>& records) {
    ByteWriter w;
    w.u16(id);
    w.rect({0, px(100), 0, px(100)});
    w.matrix({});
    w.u8(8);  // glyph bits
    w.u8(16); // advance bits
    for (const RecordSpec& r : records) {
        w.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
        w.u16(r.font);
        w.rgb(r.color);
        w.u16(uint16_t(r.x));
        w.u16(uint16_t(r.y));
        w.u16(r.height);
        w.u8(uint8_t(r.glyphs.size()));
        for (uint32_t g : r.glyphs) {
            w.ub(g, 8);
            w.sb(r.advance, 16);
        }
        w.flush();
    }
    w.u8(0);
    return w.data();
}

TEST(Font, TablesOfDefineFont2) {
    swf::text::Font f;
    std::string warning;
    ASSERT_TRUE(swf::text::parseFont(fontBody({}), 2, f, &warning));
    EXPECT_EQ(warning, "");
    EXPECT_EQ(f.name, "Test");
    ASSERT_EQ(f.glyphs.size(), 2u);
    EXPECT_FALSE(f.glyphs[0].outline.empty());
    EXPECT_TRUE(f.glyphs[1].outline.empty());
    EXPECT_EQ(f.glyphIndex('B'), 1);
    EXPECT_EQ(f.glyphIndex('Z'), -1);
    EXPECT_EQ(f.ascent, 800);
    EXPECT_EQ(f.descent, 200);
    EXPECT_EQ(f.leading, 10);
    EXPECT_EQ(f.glyphs[1].advance, 601);
    EXPECT_EQ(f.kern('A', 'B'), -40);
    EXPECT_EQ(f.emSize(), 1024);
    f.version = 3;
    EXPECT_EQ(f.emSize(), 20480);
}

TEST(Font, DamagedTablesKeepWhatWasRead) {
    struct Case {
        const char* name;
        Bytes body;
        size_t glyphs;
        const char* warning;
    };
    Bytes cut = fontBody({});
    cut.resize(cut.size() - 30); // into the layout block
    const Bytes header(cut.begin(), cut.begin() + 12);
    const Case cases[] = {
        {"short code table", fontBody({.glyphs = 3, .codes = 1, .layout = false}), 3, "code table shorter"},
        {"cut layout", cut, 2, "layout block cut short"},
        {"no offsets", header, 0, "offset table cut short"},
    };
    for (const Case& c : cases) {
        swf::text::Font f;
        std::string warning;
        ASSERT_TRUE(swf::text::parseFont(c.body, 2, f, &warning)) << c.name;
        EXPECT_EQ(f.glyphs.size(), c.glyphs) << c.name;
        EXPECT_NE(warning.find(c.warning), std::string::npos) << c.name << ": " << warning;
        if (!f.glyphs.empty()) {
            EXPECT_FALSE(f.glyphs[0].outline.empty()) << c.name;
        }
    }
}

TEST(StaticText, RecordsAndFaultsDrawWhatTheyCan) {
    swf::text::Font font;
    ASSERT_TRUE(swf::text::parseFont(fontBody({}), 2, font));
    swf::text::StaticText text;
    ASSERT_TRUE(swf::text::parseStaticText(
        textBody(5, {{1, 400, 0, 0, kRed, {0, 7, 0}, 300}, {9, 400, 0, 0, kBlue, {0}, 300}}), 1, text));
    ASSERT_EQ(text.records.size(), 2u);
    EXPECT_EQ(text.records[0].glyphs.size(), 3u);
    EXPECT_EQ(text.records[0].color, kRed);
    std::string warning;
    auto runs = swf::text::layoutStaticText(
        text, [&](uint16_t id) { return id == 1 ? &font : nullptr; }, &warning);
    ASSERT_EQ(runs.size(), 1u); // the record of the missing font draws nothing
    // Glyph 7 is past the table and skipped, but its advance still moves the pen.
    const auto& pts = runs[0].outline.points();
    ASSERT_FALSE(pts.empty());
    EXPECT_FLOAT_EQ(pts.back().x, 600); // the second square starts at 2 * 300
    EXPECT_NE(warning.find("glyph 7 is past font 1"), std::string::npos) << warning;
}

TEST(StaticText, GlyphsAreDrawnAsShapes) {
    auto w = movieWriter();
    w.raw(swf::tag::DefineFont2, fontBody({}));
    // Squares of 20 px (height 40 px: half the EM) at x 10 and 50 px, baseline 40 px.
    w.raw(swf::tag::DefineText,
          textBody(2, {{1, uint16_t(px(40)), int16_t(px(10)), int16_t(px(40)), kBlue, {0, 0}, px(40)}}));
    w.raw(swf::tag::DefineText, textBody(3, {{4, uint16_t(px(40)), 0, int16_t(px(90)), kRed, {0}, 0}}));
    w.place(2, 1);
    w.place(3, 2);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    Pixels p = render(r);
    EXPECT_EQ(p.at(20, 30), kBlue);
    EXPECT_EQ(p.at(60, 30), kBlue);
    EXPECT_EQ(p.at(40, 30), kWhite); // between the glyphs
    EXPECT_EQ(p.at(20, 45), kWhite); // below the baseline
    ASSERT_EQ(r.diagnostics().size(), 1u);
    EXPECT_NE(r.diagnostics()[0].find("font 4 is missing"), std::string::npos) << r.diagnostics()[0];
}

// Glyph by glyph from kept coverage (a matrix that only scales and moves) and as filled
// outlines (any turn, however small) the text looks the same: edges within the quarter
// pixel the kept glyphs are placed to, interiors exact, and the second frame (drawn from
// the kept coverage) the same as the first.
TEST(StaticText, GlyphsFromKeptCoverageMatchTheOutlines) {
    auto movieAt = [](int32_t skew) {
        auto w = movieWriter();
        w.raw(swf::tag::DefineFont2, fontBody({}));
        w.raw(swf::tag::DefineText,
              textBody(2,
                       {{1, uint16_t(px(30)), int16_t(203), int16_t(px(40)), kBlue, {0, 0, 0}, px(23) + 7}}));
        swf::Matrix m;
        m.scaleX = m.scaleY = 98304; // 1.5
        m.rotateSkew0 = skew;
        m.translateX = 11;
        m.translateY = 5;
        w.placeObject1(2, 1, m);
        w.showFrame();
        return load(w);
    };
    const swf::Movie kept = movieAt(0), outlined = movieAt(1);
    swf::render::FrameRenderer a(&kept), b(&outlined);
    const Pixels first = render(a, 100, 100, true), second = render(a, 100, 100, true);
    const Pixels outlines = render(b, 100, 100, true);
    EXPECT_EQ(first.rgba, second.rgba);
    int edges = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const swf::Rgba g = first.at(x, y), o = outlines.at(x, y);
            const int d = std::max({std::abs(g.r - o.r), std::abs(g.g - o.g), std::abs(g.b - o.b)});
            EXPECT_LE(d, 40) << x << "," << y;
            edges += d > 0;
        }
    }
    EXPECT_GT(edges, 0); // the two roads really differ: the test compares two drawings
    for (auto [x, y] : {std::pair{30, 45}, {60, 55}, {5, 5}, {45, 50}})
        EXPECT_EQ(first.at(x, y), outlines.at(x, y)) << "interior " << x << "," << y;
    EXPECT_EQ(first.at(30, 45), kBlue);
}

} // namespace
