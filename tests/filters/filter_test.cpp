// Filter records as stored: each kind's fields, short and unknown records, and the reach
// that sizes a filtered object's layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "swf/render/filters/filter.h"

namespace {

using vexlo::swf::render::filters::Filter;
using vexlo::swf::render::filters::filterReach;
using vexlo::swf::render::filters::parseFilter;

void fixed16(std::vector<uint8_t>& b, double v) {
    const int32_t f = int32_t(v * 65536);
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint32_t(f) >> (8 * i)));
}

TEST(Filter, RecordsOfEachKindReadTheirFields) {
    // Drop shadow: colour, box 6 x 4, angle 0, distance 5, strength 2, inner + knockout, 3 passes.
    std::vector<uint8_t> shadow{10, 20, 30, 40};
    fixed16(shadow, 6);
    fixed16(shadow, 4);
    fixed16(shadow, 0);
    fixed16(shadow, 5);
    shadow.insert(shadow.end(), {0, 2, 0x80 | 0x40 | 0x20 | 3});
    Filter f;
    ASSERT_TRUE(parseFilter(0, shadow, f));
    EXPECT_EQ(f.kind, Filter::Kind::DropShadow);
    EXPECT_EQ(f.color.b, 30);
    EXPECT_FLOAT_EQ(f.blurX, 6);
    EXPECT_FLOAT_EQ(f.distance, 5);
    EXPECT_FLOAT_EQ(f.strength, 2);
    EXPECT_TRUE(f.inner && f.knockout && f.compositeSource);
    EXPECT_EQ(f.passes, 3);
    // One pass of a box 6 wide reaches 3 pixels, three reach 9, and the shadow lies 5 away.
    EXPECT_EQ(filterReach(f, 1, 1), 14);
    EXPECT_EQ(filterReach(f, 2, 2), 28);

    // Blur: passes in the top five bits.
    std::vector<uint8_t> blur;
    fixed16(blur, 10);
    fixed16(blur, 2);
    blur.push_back(2 << 3);
    ASSERT_TRUE(parseFilter(1, blur, f));
    EXPECT_EQ(f.kind, Filter::Kind::Blur);
    EXPECT_EQ(f.passes, 2);

    // Colour matrix: twenty floats; convolution: a 3 x 3 matrix with its flags.
    std::vector<uint8_t> matrix(80, 0);
    ASSERT_TRUE(parseFilter(6, matrix, f));
    EXPECT_EQ(f.kind, Filter::Kind::ColorMatrix);
    EXPECT_EQ(filterReach(f, 1, 1), 0);
    std::vector<uint8_t> conv{3, 3};
    conv.resize(2 + 8 + 36 + 4, 0);
    conv.push_back(0x03);
    ASSERT_TRUE(parseFilter(5, conv, f));
    EXPECT_EQ(f.matrix.size(), 9u);
    EXPECT_TRUE(f.clamp && f.preserveAlpha);
}

TEST(Filter, ShortAndUnknownRecordsAreRefused) {
    Filter f;
    EXPECT_FALSE(parseFilter(8, std::vector<uint8_t>(40, 0), f));
    EXPECT_FALSE(parseFilter(2, std::vector<uint8_t>(5, 0), f));
    EXPECT_FALSE(parseFilter(5, std::vector<uint8_t>{200, 200, 0, 0}, f));
    EXPECT_FALSE(parseFilter(6, std::vector<uint8_t>(79, 0), f));
}

TEST(Filter, HostileSizesAreBounded) {
    Filter f;
    f.kind = Filter::Kind::DropShadow;
    f.blurX = f.blurY = 1e9f;
    f.passes = 15;
    f.distance = std::nanf("");
    f.angle = INFINITY;
    // Fifteen passes of the widest box (1023 pixels, 511 either side); no distance.
    EXPECT_EQ(filterReach(f, 1, 1), 15 * 511);
    f.distance = 1e30f;
    EXPECT_EQ(filterReach(f, 1, 1), 15 * 511 + 2048);
}

// A gradient bevel takes its colour from the whole gradient, by the slope of the object's
// edge: full slopes at the ends, half slopes a quarter in, flat ground at the middle stop.
TEST(Filter, GradientBevelColoursBySlopeAlongAllItsStops) {
    using vexlo::swf::render::filters::applyFilter;
    using vexlo::swf::render::filters::FilterScratch;
    Filter f;
    f.kind = Filter::Kind::GradientBevel;
    f.colors = {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}, {255, 255, 0, 255}, {0, 255, 0, 255}};
    f.ratios = {0, 64, 128, 192, 255};
    f.distance = 1; // light from the left: dx = 1
    f.onTop = true; // inside and outside
    f.compositeSource = false;
    struct Case {
        uint8_t left, right; // the object's alpha either side of x = 2
        uint8_t expected[4]; // at x = 2
    } cases[] = {
        {255, 0, {255, 0, 0, 255}},   // falling fully: the first stop
        {128, 0, {0, 0, 255, 255}},   // falling by half: the second
        {0, 255, {0, 255, 0, 255}},   // rising fully: the last
        {0, 128, {255, 255, 0, 255}}, // rising by half: the fourth
        {200, 200, {0, 0, 0, 0}},     // flat: the transparent middle
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> px(5 * 4, 0);
        for (int x = 0; x < 5; ++x)
            px[size_t(x) * 4 + 3] = x < 2 ? c.left : x > 2 ? c.right : uint8_t((c.left + c.right) / 2);
        FilterScratch scratch;
        applyFilter(f, px.data(), 5, 1, 5 * 4, 1, 1, scratch);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(px[8 + size_t(k)], c.expected[k], 2)
                << int(c.left) << "/" << int(c.right) << " channel " << k;
    }
}

} // namespace
