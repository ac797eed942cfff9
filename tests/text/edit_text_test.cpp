// Text fields: the DefineEditText tag, the HTML subset, layout (alignment, wrapping,
// margins, leading, clipping, passwords) and fields drawn through the renderer.
#include <gtest/gtest.h>

#include <algorithm>

#include "swf/movie.h"
#include "swf/text/html.h"
#include "swf/text/layout.h"
#include "tests/render/fixture.h"
#include "tests/text/text_fixture.h"

namespace {

using namespace vexlo;
using namespace vexlo::testing;
using swf::text::Align;
using swf::text::EditText;

std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// The text of each paragraph, spans separated by '|'.
std::vector<std::string> paragraphs(const swf::text::FormattedText& t) {
    std::vector<std::string> out;
    for (const auto& p : t.paragraphs) {
        std::string line;
        for (const auto& s : p.spans)
            line += (line.empty() ? "" : "|") + utf8(s.text);
        out.push_back(line);
    }
    return out;
}

TEST(EditText, EveryFieldOfTheTag) {
    EditText f;
    f.id = 7;
    f.bounds = {-40, 2000, -40, 600};
    f.wordWrap = f.multiline = f.password = f.readOnly = f.autoSize = f.noSelect = f.border = f.html = true;
    f.useOutlines = true;
    f.fontId = 3;
    f.fontClass = "MyFont";
    f.height = 480;
    f.color = {1, 2, 3, 4};
    f.maxLength = 12;
    f.align = Align::Justify;
    f.leftMargin = 20;
    f.rightMargin = 40;
    f.indent = 60;
    f.leading = -20;
    f.variableName = "_root.v";
    f.initialText = "<b>hi</b>";
    EditText g;
    std::string warning;
    ASSERT_TRUE(swf::text::parseEditText(editTextBody(f), 8, g, &warning));
    EXPECT_EQ(warning, "");
    EXPECT_EQ(g.id, 7);
    EXPECT_EQ(g.bounds, f.bounds);
    EXPECT_TRUE(g.wordWrap && g.multiline && g.password && g.readOnly && g.autoSize && g.noSelect &&
                g.border && g.html && g.useOutlines);
    EXPECT_FALSE(g.wasStatic);
    EXPECT_EQ(g.fontId, 3);
    EXPECT_EQ(g.fontClass, "MyFont");
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(g.color, f.color);
    EXPECT_EQ(g.maxLength, 12);
    EXPECT_EQ(g.align, Align::Justify);
    EXPECT_EQ(g.leftMargin, 20);
    EXPECT_EQ(g.rightMargin, 40);
    EXPECT_EQ(g.indent, 60);
    EXPECT_EQ(g.leading, -20);
    EXPECT_EQ(g.variableName, "_root.v");
    EXPECT_EQ(g.initialText, "<b>hi</b>");

    // Cut inside the layout block: what came before stays; the rest keeps its defaults.
    swfwriter::Bytes cut = editTextBody(f);
    cut.resize(cut.size() - 22);
    ASSERT_TRUE(swf::text::parseEditText(cut, 8, g, &warning));
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(g.initialText, "");
    EXPECT_NE(warning.find("cut short"), std::string::npos);
    EXPECT_FALSE(swf::text::parseEditText(swfwriter::Bytes{1}, 8, g));

    // Before version 6 text is in the author's code page: Latin-1 when not UTF-8.
    EditText old;
    old.bounds = {0, 100, 0, 100};
    old.initialText = "caf\xE9";
    ASSERT_TRUE(swf::text::parseEditText(editTextBody(old, false), 5, g));
    EXPECT_EQ(g.initialText, "caf\xC3\xA9");
}

TEST(Html, TheSubsetAndItsFaults) {
    swf::text::CharFormat base;
    swf::text::ParagraphFormat para;
    struct Case {
        const char* html;
        std::vector<std::string> paragraphs;
    };
    const Case cases[] = {
        {"<p>one</p><p>two</p>", {"one", "two"}},
        {"a<br>b<BR/>c", {"a", "b", "c"}},
        {"x<b>y</b>z", {"x|y|z"}},
        {"&lt;&amp;&gt;&quot;&#65;&#x42;&nbsp;", {"<&>\"AB?"}},
        {"a < b", {"a < b"}}, // a '<' without '>' is text
        {"<b>open<i>never closed", {"open|never closed"}},
        {"</i>stray close", {"stray close"}}, // closes nothing
        {"<unknown attr='1'>kept</unknown>", {"kept"}},
        {"a<font color=#00FF00>b</font>c", {"a"}}, // an unquoted value ends the reading
        {"&bogus; &#0;", {"&bogus; &#0;"}},
        {"<p>a</p>", {"a"}}, // no empty paragraph after the last
        {"line1\nline2\r\nline3", {"line1", "line2", "line3"}},
        {"<li>item</li>after", {"item", "after"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paragraphs(swf::text::parseHtml(c.html, base, para)), c.paragraphs) << c.html;
    }

    auto t =
        swf::text::parseHtml("<textformat indent=\"5\" leading=\"3\" leftmargin=\"2\" rightmargin=\"4\" "
                             "blockindent=\"6\" tabstops=\"10,20\"><p align='right'><font face=\"Serif\" "
                             "size=\"20\" color=\"#FF8000\"><b><i><u><a href=\"x\">s</a></u></i></b>"
                             "<font size=\"+4\">t</font></font></p></textformat><li>u</li>",
                             base, para);
    ASSERT_EQ(t.paragraphs.size(), 2u);
    const auto& p = t.paragraphs[0].format;
    EXPECT_EQ(p.align, Align::Right);
    EXPECT_EQ(p.indent, 100);
    EXPECT_EQ(p.leading, 60);
    EXPECT_EQ(p.leftMargin, 40);
    EXPECT_EQ(p.rightMargin, 80);
    EXPECT_EQ(p.blockIndent, 120);
    EXPECT_EQ(p.tabStops, (std::vector<float>{200, 400}));
    ASSERT_EQ(t.paragraphs[0].spans.size(), 2u);
    const auto& s = t.paragraphs[0].spans[0].format;
    EXPECT_EQ(s.face, "Serif");
    EXPECT_EQ(s.size, 400);
    EXPECT_EQ(s.color, (swf::Rgba{255, 128, 0, 255}));
    EXPECT_TRUE(s.bold && s.italic && s.underline);
    EXPECT_EQ(s.url, "x");
    EXPECT_EQ(t.paragraphs[0].spans[1].format.size, 480);
    EXPECT_FALSE(t.paragraphs[0].spans[1].format.bold);
    EXPECT_TRUE(t.paragraphs[1].format.bullet);
    EXPECT_EQ(t.paragraphs[1].format.align, Align::Left); // the textformat and p closed
}

TEST(Html, HugeTextsStopAtTheCap) {
    swf::text::CharFormat base;
    swf::text::ParagraphFormat para;
    const std::string huge(10 << 20, 'x');
    auto plain = swf::text::plainText(huge, base, para);
    EXPECT_TRUE(plain.cut);
    EXPECT_EQ(plain.paragraphs[0].spans[0].text.size(), swf::text::kMaxTextUnits);
    std::string breaks;
    for (int i = 0; i < 200000; ++i)
        breaks += "<br><b>";
    auto html = swf::text::parseHtml(breaks, base, para);
    EXPECT_TRUE(html.cut);
    EXPECT_LE(html.paragraphs.size(), swf::text::kMaxTextUnits + 1);
}

// Layout over one embedded font: 'A' a square 512 units wide advancing 600, ' ' 300,
// '*' a square advancing 700; text 1024 twips high, so font units are twips.
class FieldLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(swf::text::parseFont(testFont(1, "Squares",
                                                  {{'A', true, 600}, {' ', false, 300}, {'*', true, 700}},
                                                  false, false, {{'A', 'A', -100}}),
                                         2, font));
    }

    swf::text::TextDrawing lay(EditText f, std::string* warning = nullptr) {
        f.useOutlines = true;
        if (!f.fontId)
            f.fontId = 1;
        f.height = 1024;
        swf::text::FontCatalog fonts(
            nullptr, [&](uint16_t id) { return id == 1 ? &font : nullptr; }, nullptr);
        return swf::text::layoutEditText(f, fonts, warning);
    }

    // The top left corner of each glyph square drawn, in drawing order.
    static std::vector<swf::render::raster::Point> glyphs(const swf::text::TextDrawing& d) {
        std::vector<swf::render::raster::Point> out;
        for (const auto& run : d.runs) {
            size_t p = 0;
            for (auto verb : run.outline.verbs()) {
                using V = swf::render::raster::CurvePath::Verb;
                if (verb == V::Move)
                    out.push_back(run.outline.points()[p]);
                p += verb == V::Quad ? 2 : verb == V::Close ? 0 : 1;
            }
        }
        return out;
    }

    swf::text::Font font;
};

TEST_F(FieldLayout, Alignment) {
    // 4000 twips wide: 3920 inside the gutters. "AA" is 1200 wide; its baseline 40 + 800.
    struct Case {
        Align align;
        float firstX;
    };
    for (const Case& c : {Case{Align::Left, 40}, {Align::Right, 40 + 2720}, {Align::Center, 40 + 1360}}) {
        EditText f;
        f.bounds = {0, 4000, 0, 2000};
        f.align = c.align;
        f.initialText = "AA";
        auto g = glyphs(lay(f));
        ASSERT_EQ(g.size(), 2u) << int(c.align);
        EXPECT_FLOAT_EQ(g[0].x, c.firstX) << int(c.align);
        EXPECT_FLOAT_EQ(g[1].x, c.firstX + 600) << int(c.align);
        EXPECT_FLOAT_EQ(g[0].y, 840 - 512) << int(c.align);
    }
}

TEST_F(FieldLayout, WrapJustifyLeadingAndIndent) {
    EditText f;
    f.bounds = {0, 4000, 0, 8000};
    f.wordWrap = f.multiline = true;
    f.align = Align::Justify;
    f.leading = 100;
    f.initialText = "A A A A A A";
    // Line 1 "A A A A " (3300 wide) wraps before the fifth A (4200 > 3920 + the gutter)
    // and is justified to 3920: three spaces share 620. Line 2, the last, is not.
    auto g = glyphs(lay(f));
    ASSERT_EQ(g.size(), 6u);
    EXPECT_FLOAT_EQ(g[3].x, 40 + 3 * 900 + 620);
    EXPECT_FLOAT_EQ(g[3].x + 600, 4000 - 40);
    EXPECT_FLOAT_EQ(g[4].x, 40);
    EXPECT_FLOAT_EQ(g[5].x, 40 + 900);
    EXPECT_FLOAT_EQ(g[4].y - g[0].y, 800 + 200 + 100); // ascent + descent + leading

    // Margins move every line right, the indent the first line of each paragraph.
    f.wordWrap = false;
    f.align = Align::Left;
    f.leftMargin = 200;
    f.indent = 300;
    f.initialText = "AA\nA";
    g = glyphs(lay(f));
    ASSERT_EQ(g.size(), 3u);
    EXPECT_FLOAT_EQ(g[0].x, 40 + 200 + 300);
    EXPECT_FLOAT_EQ(g[2].x, 40 + 200 + 300);
    f.wordWrap = true;
    f.initialText = "A A A A A A";
    g = glyphs(lay(f));
    ASSERT_EQ(g.size(), 6u);
    EXPECT_FLOAT_EQ(g[0].x, 40 + 200 + 300);
    EXPECT_FLOAT_EQ(g[3].x, 40 + 500 + 2700);
    EXPECT_FLOAT_EQ(g[4].x, 40 + 200); // the next line has no indent
}

TEST_F(FieldLayout, ClippedToTheBounds) {
    EditText f;
    f.bounds = {0, 1000, 0, 1000};
    f.initialText = "AAAA\nA\nA";
    auto d = lay(f);
    float maxX = 0, maxY = 0;
    for (const auto& run : d.runs)
        for (auto p : run.outline.points()) {
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    EXPECT_LE(maxX, 1000);
    EXPECT_LE(maxY, 1000);
    EXPECT_GT(maxX, 990); // the second glyph, cut at the right edge
}

TEST_F(FieldLayout, PasswordsHtmlAndMissingFonts) {
    EditText f;
    f.bounds = {0, 8000, 0, 2000};
    f.password = true;
    f.initialText = "AAA";
    auto g = glyphs(lay(f));
    ASSERT_EQ(g.size(), 3u);
    EXPECT_FLOAT_EQ(g[1].x - g[0].x, 700); // drawn as '*'

    f.password = false;
    f.html = true;
    f.initialText = "<p align=\"right\"><font color=\"#00FF00\">A</font>A</p>";
    auto d = lay(f);
    ASSERT_EQ(d.runs.size(), 2u);
    EXPECT_EQ(d.runs[0].color, (swf::Rgba{0, 255, 0, 255}));
    EXPECT_FLOAT_EQ(glyphs(d)[1].x, 8000 - 40 - 600);

    // Kerning pairs apply where the HTML asks for them.
    for (bool kerning : {false, true}) {
        f.initialText = std::string("<font kerning=\"") + (kerning ? "1" : "0") + "\">AA</font>";
        g = glyphs(lay(f));
        ASSERT_EQ(g.size(), 2u);
        EXPECT_FLOAT_EQ(g[1].x - g[0].x, kerning ? 500 : 600);
    }

    // A field naming a font that is not there draws nothing (no device fonts here) and says so.
    f.fontId = 9;
    std::string warning;
    d = lay(f, &warning);
    EXPECT_TRUE(glyphs(d).empty());
    EXPECT_NE(warning.find("font 9 is missing"), std::string::npos) << warning;
}

TEST(EditTextDrawing, BorderBackgroundAndText) {
    auto w = movieWriter();
    w.raw(swf::tag::DefineFont2, testFont(1, "Squares", {{'A', true, 600}}));
    EditText f;
    f.id = 2;
    f.bounds = {px(10), px(90), px(10), px(50)};
    f.border = true;
    f.useOutlines = true;
    f.fontId = 1;
    f.height = uint16_t(px(40)); // squares of 20 px
    f.color = kBlue;
    f.initialText = "A";
    w.raw(swf::tag::DefineEditText, editTextBody(f));
    f.id = 3;
    f.bounds = {0, px(20), px(60), px(80)};
    f.border = false;
    f.fontId = 4; // missing
    f.useOutlines = true;
    w.raw(swf::tag::DefineEditText, editTextBody(f));
    w.place(2, 1);
    w.place(3, 2);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    r.setDeviceFonts(nullptr);
    Pixels p = render(r);
    EXPECT_EQ(p.at(10, 30), kBlack); // the border's left edge
    EXPECT_EQ(p.at(90, 30), kBlack); // its right edge lies on the far pixel
    EXPECT_EQ(p.at(5, 30), kWhite);
    EXPECT_EQ(p.at(20, 30), kBlue);  // the square: x 12..32, y 12 + 32 - 20
    EXPECT_EQ(p.at(40, 30), kWhite); // background
    ASSERT_EQ(r.diagnostics().size(), 1u);
    EXPECT_NE(r.diagnostics()[0].find("font 4 is missing"), std::string::npos) << r.diagnostics()[0];
}

TEST(EditTextDrawing, AHugeInitialTextDrawsWhatFits) {
    auto w = movieWriter();
    w.raw(swf::tag::DefineFont2, testFont(1, "Squares", {{'A', true, 600}, {' ', false, 300}}));
    EditText f;
    f.id = 2;
    f.bounds = {0, px(100), 0, px(100)};
    f.wordWrap = f.multiline = true;
    f.useOutlines = true;
    f.fontId = 1;
    f.height = 100;
    f.initialText.reserve(10 << 20);
    while (f.initialText.size() < (10u << 20))
        f.initialText += "AAAA ";
    w.raw(swf::tag::DefineEditText, editTextBody(f));
    w.place(2, 1);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    Pixels p = render(r);
    EXPECT_EQ(p.at(3, 4), kBlack); // the first glyph
    ASSERT_EQ(r.diagnostics().size(), 1u);
    EXPECT_NE(r.diagnostics()[0].find("the rest is not laid out"), std::string::npos);
}

} // namespace
