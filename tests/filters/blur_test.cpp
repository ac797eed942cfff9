// The box blur: what a pass averages, symmetry, and hostile radii and pass counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "swf/render/filters/blur.h"

namespace {

using vexlo::swf::render::filters::BlurScratch;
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
    BlurScratch scratch;
    boxBlur(img.px.data(), img.w, img.h, img.w * 4, 4, 3, 3, 1, scratch);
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
    BlurScratch scratch;
    boxBlur(img.px.data(), img.w, img.h, img.w * 4, 4, 9, 7, 3, scratch);
    EXPECT_EQ(img.at(20, 15)[0], 200);
    EXPECT_LT(img.at(0, 0)[0], 200); // edges fade into the transparent outside
    EXPECT_EQ(img.at(0, 15)[0], img.at(39, 15)[0]);
    EXPECT_EQ(img.at(20, 0)[0], img.at(20, 29)[0]);
}

TEST(BoxBlur, EvenWidthsCountTheEndPixelsByHalfAndTruncate) {
    // A box 4 wide over one alpha channel: 1/8 for the end pixels, 1/4 for the middle three.
    std::vector<uint8_t> row(9, 0);
    row[4] = 255;
    BlurScratch scratch;
    boxBlur(row.data(), 9, 1, 9, 1, 4, 1, 1, scratch);
    const uint8_t expected[9] = {0, 0, 31, 63, 63, 63, 31, 0, 0};
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(row[x], expected[x]) << x;
    EXPECT_EQ(vexlo::swf::render::filters::blurReach(4), 2);
    EXPECT_EQ(vexlo::swf::render::filters::blurReach(5), 2);
    EXPECT_EQ(vexlo::swf::render::filters::blurReach(1), 0);
}

TEST(BoxBlur, HostileParametersAreBounded) {
    BlurScratch scratch;
    struct Case {
        float width;
        int passes;
    } cases[] = {{100000, 1}, {7, 255}, {7, 0}, {-5, 2}, {std::nanf(""), 1}};
    for (const Case& c : cases) {
        Image img(16, 16);
        img.set(8, 8, 255);
        boxBlur(img.px.data(), img.w, img.h, img.w * 4, 4, c.width, c.width, c.passes, scratch);
        if (c.passes == 0 || !(c.width > 1)) {
            EXPECT_EQ(img.at(8, 8)[3], 255) << c.width << "/" << c.passes; // nothing to do
        } else {
            EXPECT_LT(img.at(8, 8)[3], 255) << c.width << "/" << c.passes;
        }
    }
    boxBlur(nullptr, 10, 10, 40, 4, 5, 5, 1, scratch); // ignored
}

// The SIMD paths (where the processor has them) against the scalar one, byte for byte:
// whole, half, quarter and odd fractional widths, 16-bit and 32-bit sums, layers shorter
// than the box, rows that are not a whole number of vectors, rows long enough for their
// running sums to wrap 16 bits, and a stride with a margin.
TEST(BoxBlur, EveryPathGivesTheSameBytes) {
    using vexlo::swf::render::filters::BlurPath;
    struct Case {
        int w, h, channels;
        float boxX, boxY;
        int passes;
    } cases[] = {
        {67, 45, 4, 33, 33, 3},  {67, 45, 1, 33, 33, 3},     {50, 41, 4, 4, 6, 2},  {50, 41, 1, 8, 2, 3},
        {37, 29, 4, 4.5f, 9, 1}, {37, 29, 1, 5.3f, 7.7f, 2}, {19, 7, 4, 40, 40, 3}, {1, 30, 4, 3, 3, 2},
        {90, 3, 1, 300, 1, 1},   {64, 64, 4, 1, 17, 2},      {64, 64, 4, 17, 1, 2}, {33, 33, 4, 251, 251, 1},
        {23, 9, 4, 33, 33, 3},   {1000, 4, 4, 33, 33, 3},    {3000, 2, 1, 9, 3, 2},
    };
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        const std::ptrdiff_t stride = std::ptrdiff_t(c.w) * c.channels + 12;
        std::vector<uint8_t> source(size_t(stride) * size_t(c.h));
        for (uint8_t& v : source) {
            seed = seed * 1664525u + 1013904223u;
            v = (seed >> 24) < 90 ? 0 : uint8_t(seed >> 16); // patches of transparency
        }
        std::vector<uint8_t> expected = source;
        BlurScratch scalar;
        scalar.path = BlurPath::Scalar;
        boxBlur(expected.data(), c.w, c.h, stride, c.channels, c.boxX, c.boxY, c.passes, scalar);
        for (BlurPath path : {BlurPath::Sse2, BlurPath::Avx2, BlurPath::Avx512}) {
            std::vector<uint8_t> got = source;
            BlurScratch scratch;
            scratch.path = path;
            boxBlur(got.data(), c.w, c.h, stride, c.channels, c.boxX, c.boxY, c.passes, scratch);
            EXPECT_EQ(got, expected) << c.w << "x" << c.h << "x" << c.channels << " box " << c.boxX << "x"
                                     << c.boxY << " passes " << c.passes << " path " << int(path);
        }
    }
}

} // namespace
