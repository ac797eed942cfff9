// Movies whose bitmaps declare more pixels than the caps allow: each frame is drawn, the
// bitmaps over a cap draw nothing and say so once, and nothing of their size is allocated
// (ASan would report an allocation of gigabytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "swf/load.h"
#include "swf/render/renderer.h"
#include "tests/swfwriter/hostile.h"

namespace vexlo {
namespace {

int mentioning(const std::vector<std::string>& lines, const std::string& what) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(what) != std::string::npos; }));
}

TEST(HostileBitmaps, OverTheCapsTheMovieGoesOn) {
    struct Case {
        const char* name;
        swfwriter::Bytes file;
        const char* cap;
        int over; // bitmaps refused
    } cases[] = {
        {"65535 x 65535 declared", swfwriter::hostile::hugeBitmaps(), "cap per bitmap", 3},
        // Eight of 1024 x 1024 against a movie budget of four.
        {"over the movie's budget", swfwriter::hostile::bitmapBudget(8, 1024), "budget", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const swf::Movie movie = swf::load(c.file);
        ASSERT_TRUE(movie.valid);
        swf::render::FrameRenderer r(&movie);
        r.setBitmapLimits({.maxPixelsPerBitmap = 1 << 22, .maxPixelsPerMovie = 4 << 20});
        r.setMovie(&movie);
        std::vector<uint8_t> px(size_t{550} * 400 * 4, 7);
        for (int frame = 0; frame < 3; ++frame) {
            r.render(px.data(), 550, 400, 550 * 4, 0, "", true);
            r.step();
        }
        EXPECT_EQ(mentioning(r.diagnostics(), c.cap), c.over);
        // Said once per bitmap, not per frame; the stage is drawn (the bitmaps that fit
        // are clear).
        EXPECT_EQ(int(r.diagnostics().size()), c.over);
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[3], 255);
    }
}

} // namespace
} // namespace vexlo
