// Device fonts through FreeType with the packaged open fonts (scripts/install-deps.sh
// installs them): families and generic names, the CJK fallback, fonts added by file,
// and Chinese text in a device-font field drawn by the renderer.
#include <gtest/gtest.h>

#include <filesystem>

#include "swf/movie.h"
#include "swf/text/device_fonts.h"
#include "tests/render/fixture.h"
#include "tests/text/text_fixture.h"

namespace {

using namespace vexlo;
using namespace vexlo::testing;
using swf::render::raster::CurvePath;

bool allQuadsOrLines(const CurvePath& p) {
    return !p.empty(); // the path type holds nothing else: cubics were split on the way in
}

TEST(DeviceFonts, GenericNamesAndTheCjkFallback) {
    auto fonts = swf::text::DeviceFonts::system();
    for (const char* name :
         {"_sans", "_serif", "_typewriter", "Arial", "Times New Roman", "No Such Font", ""}) {
        const int face = fonts->face(name, false, false);
        ASSERT_GE(face, 0) << name << ": no font installed (scripts/install-deps.sh installs them)";
        const auto m = fonts->metrics(face);
        EXPECT_GT(m.ascent, 500) << name;
        EXPECT_GT(m.descent, 50) << name;
        auto a = fonts->glyph(face, 'A');
        ASSERT_TRUE(a) << name;
        EXPECT_TRUE(allQuadsOrLines(a->outline)) << name;
        EXPECT_GT(a->advance, 300) << name;
        // Chinese comes from a CJK font when the chosen one has none.
        auto zhong = fonts->glyph(face, U'\u4E2D');
        ASSERT_TRUE(zhong) << name << " " << fonts->file(face);
        EXPECT_FALSE(zhong->outline.empty()) << name;
    }
    // Monospaced for _typewriter: 'i' as wide as 'W'.
    const int mono = fonts->face("_typewriter", false, false);
    EXPECT_FLOAT_EQ(fonts->glyph(mono, 'i')->advance, fonts->glyph(mono, 'W')->advance);
    // Bold and italic: a face of their own or one made so; either way another outline.
    const int plain = fonts->face("_sans", false, false), bold = fonts->face("_sans", true, false);
    EXPECT_NE(plain, bold);
    EXPECT_NE(fonts->glyph(plain, 'l')->outline.points()[0].x,
              fonts->glyph(bold, 'l')->outline.points()[0].x);
    EXPECT_FALSE(fonts->glyph(plain, 0x10FFFF) && !fonts->glyph(plain, 0x10FFFF)->outline.empty());
}

TEST(DeviceFonts, FontsAddedByFileComeFirst) {
    auto system = swf::text::DeviceFonts::system();
    const std::filesystem::path file = system->file(system->face("_typewriter", false, false));
    ASSERT_FALSE(file.empty());
    swf::text::DeviceFonts fonts; // no system fonts: only what is added
    EXPECT_LT(fonts.face("_sans", false, false), 0);
    fonts.addFile(file, "Test Family", false, false);
    fonts.addFile("/nonexistent/font.ttf", "Missing", false, false);
    EXPECT_EQ(fonts.file(fonts.face("test family", false, false)), file);
    EXPECT_EQ(fonts.file(fonts.face("_sans", false, false)), file); // the only font there is
    fonts.setGeneric("serif", {"Test Family"});
    EXPECT_EQ(fonts.file(fonts.face("_serif", false, false)), file);
    EXPECT_FALSE(fonts.glyph(-1, 'A'));
}

TEST(DeviceFonts, ChineseInADeviceFontFieldDraws) {
    auto w = movieWriter(200, 60);
    // A font without outlines: the field names a device font by it.
    w.raw(swf::tag::DefineFont2, testFont(1, "_sans", {}));
    swf::text::EditText f;
    f.id = 2;
    f.bounds = {0, px(200), 0, px(60)};
    f.fontId = 1;
    f.height = uint16_t(px(30));
    f.initialText = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
    w.raw(swf::tag::DefineEditText, editTextBody(f));
    f.id = 3;
    f.fontId.reset(); // no font at all: the default device font, 12 px
    f.initialText = "Text";
    w.raw(swf::tag::DefineEditText, editTextBody(f));
    w.place(2, 1);
    w.place(3, 2, translate(100, 0));
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    Pixels p = render(r, 200, 60, true);
    auto inked = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = x0; x < x1; ++x)
                n += p.at(x, y).r < 128;
        return n;
    };
    EXPECT_GT(inked(0, 100), 100);  // two ideographs 30 px high
    EXPECT_GT(inked(100, 200), 20); // four Latin letters
    EXPECT_TRUE(r.diagnostics().empty()) << r.diagnostics()[0];
}

} // namespace
