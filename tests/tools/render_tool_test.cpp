// vexlo-swf render: arguments, frame selection, output names and errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/render/fixture.h"
#include "tools/commands.h"
#include "tools/png.h"

namespace vexlo::testing {
namespace {

namespace fs = std::filesystem;

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vexlo-render-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // Three frames: red, green, blue squares in the middle of a 40 x 30 stage.
        auto w = movieWriter(40, 30);
        defineRect(w, 1, 10, 10, 30, 20, kRed);
        defineRect(w, 2, 10, 10, 30, 20, kGreen);
        defineRect(w, 3, 10, 10, 30, 20, kBlue);
        for (uint16_t id = 1; id <= 3; ++id) {
            if (id > 1)
                w.remove(1);
            w.place(id, 1);
            w.showFrame();
        }
        movie_ = path("movie.swf");
        auto bytes = w.bytes();
        std::ofstream(movie_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "render");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return tools::runRender(int(args.size()), argv.data());
    }

    // Colour at the stage centre of a written PNG.
    swf::Rgba centre(const std::string& file, int* width = nullptr, int* height = nullptr) {
        tools::Image img;
        std::string error;
        EXPECT_TRUE(tools::readPng(file, img, error)) << file << ": " << error;
        if (width)
            *width = img.width;
        if (height)
            *height = img.height;
        if (img.rgba.empty())
            return {};
        const uint8_t* p =
            &img.rgba[(size_t(img.height / 2) * size_t(img.width) + size_t(img.width / 2)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    fs::path dir_;
    std::string movie_;
};

TEST_F(RenderTool, FramesArePlayedFromTheStartAndWrap) {
    int w = 0, h = 0;
    ASSERT_EQ(run({movie_, "-o", path("a.png")}), 0);
    EXPECT_EQ(centre(path("a.png"), &w, &h), kRed);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    ASSERT_EQ(run({movie_, "-o", path("b.png"), "--frame", "4", "--size", "80x60", "--quality", "low"}), 0);
    EXPECT_EQ(centre(path("b.png"), &w, &h), kGreen);
    EXPECT_EQ(w, 80);
}

TEST_F(RenderTool, FrameRangesWriteNumberedFiles) {
    ASSERT_EQ(run({movie_, "-o", path("f%d.png"), "--frames", "1-5/2"}), 0);
    EXPECT_EQ(centre(path("f1.png")), kGreen);
    EXPECT_EQ(centre(path("f3.png")), kRed);
    EXPECT_EQ(centre(path("f5.png")), kBlue);
    EXPECT_FALSE(fs::exists(path("f2.png")));
    // Without %d the number goes before the extension.
    ASSERT_EQ(run({movie_, "-o", path("seq.png"), "--frames", "0-1"}), 0);
    EXPECT_EQ(centre(path("seq-0.png")), kRed);
    EXPECT_EQ(centre(path("seq-1.png")), kGreen);
}

TEST_F(RenderTool, ScaleAndAlignPlaceTheStage) {
    // noscale in a larger view, pinned top-left: the square sits at 10..30 x 10..20.
    ASSERT_EQ(run({movie_, "-o", path("n.png"), "--size", "200x100", "--scale", "noscale", "--align", "lt"}),
              0);
    tools::Image img;
    std::string error;
    ASSERT_TRUE(tools::readPng(path("n.png"), img, error));
    EXPECT_EQ(img.rgba[(15 * 200 + 20) * 4], 255); // red at (20, 15)
    EXPECT_EQ(centre(path("n.png")), kWhite);
}

TEST_F(RenderTool, BadArgumentsAndFilesFailClearly) {
    const std::vector<std::vector<std::string>> usage = {
        {},
        {movie_},
        {movie_, "-o"},
        {movie_, "-o", path("x.png"), "--frame", "-1"},
        {movie_, "-o", path("x.png"), "--frame", "two"},
        {movie_, "-o", path("x.png"), "--frames", "5-2"},
        {movie_, "-o", path("x.png"), "--frames", "1-3/0"},
        {movie_, "-o", path("x.png"), "--frame", "1", "--frames", "1-2"},
        {movie_, "-o", path("x.png"), "--size", "0x10"},
        {movie_, "-o", path("x.png"), "--size", "big"},
        {movie_, "-o", path("x.png"), "--scale", "fit"},
        {movie_, "-o", path("x.png"), "--align", "TX"},
        {movie_, "-o", path("x.png"), "--quality", "best"},
        {movie_, "-o", path("x.png"), "--bogus"},
        {movie_, "other.swf", "-o", path("x.png")},
    };
    for (const auto& args : usage) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_EQ(run(args), 2) << joined;
    }
    EXPECT_FALSE(fs::exists(path("x.png")));
    EXPECT_EQ(run({path("missing.swf"), "-o", path("x.png")}), 1);
    std::ofstream(path("junk.swf")) << "this is not a movie";
    EXPECT_EQ(run({path("junk.swf"), "-o", path("x.png")}), 1);
    EXPECT_EQ(run({movie_, "-o", path("no/such/dir/x.png")}), 1);
}

} // namespace
} // namespace vexlo::testing
