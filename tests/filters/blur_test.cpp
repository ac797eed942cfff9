// The box blur: what a pass averages, symmetry, and hostile radii and pass counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "swf/render/filters/blur.h"

namespace {

using vexlo::swf::render::filters::boxBlur;

struct Image {
    int w, h;
    std::vector<uint8_t> px;
    Image(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4, 0) {}
    uint8_t* at(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
    void set(int x, int y, uint8_t v) {
        for (int c = 0; c < 4; ++c)
            at(x, y)[c] = v;
    }
};

TEST(BoxBlur, OnePassAveragesTheBox) {
    Image img(9, 9);
    img.set(4, 4, 255);
    std::vector<uint32_t> scratch;
    boxBlur(img.px.data(), img.w, img.h, img.w * 4, 1, 1, 1, scratch);
    // A 3x3 box: the dot spreads evenly over its nine neighbours.
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x)
            EXPECT_EQ(img.at(x, y)[3], 28) << x << "," << y;
    EXPECT_EQ(img.at(2, 4)[3], 0);
    EXPECT_EQ(img.at(4, 6)[3], 0);
}

TEST(BoxBlur, UniformInteriorStaysAndPassesAreSymmetric) {
    Image img(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            img.set(x, y, 200);
    std::vector<uint32_t> scratch;
    boxBlur(img.px.data(), img.w, img.h, img.w * 4, 4, 3, 3, scratch);
    EXPECT_EQ(img.at(20, 15)[0], 200);
    EXPECT_LT(img.at(0, 0)[0], 200); // edges fade into the transparent outside
    EXPECT_EQ(img.at(0, 15)[0], img.at(39, 15)[0]);
    EXPECT_EQ(img.at(20, 0)[0], img.at(20, 29)[0]);
}

TEST(BoxBlur, HostileParametersAreBounded) {
    std::vector<uint32_t> scratch;
    struct Case {
        int radius, passes;
    } cases[] = {{100000, 1}, {3, 255}, {3, 0}, {-5, 2}};
    for (const Case& c : cases) {
        Image img(16, 16);
        img.set(8, 8, 255);
        boxBlur(img.px.data(), img.w, img.h, img.w * 4, c.radius, c.radius, c.passes, scratch);
        if (c.passes == 0 || c.radius < 0) {
            EXPECT_EQ(img.at(8, 8)[3], 255) << c.radius << "/" << c.passes; // nothing to do
        } else {
            EXPECT_LT(img.at(8, 8)[3], 255) << c.radius << "/" << c.passes;
        }
    }
    boxBlur(nullptr, 10, 10, 40, 2, 2, 1, scratch); // ignored
}

} // namespace
