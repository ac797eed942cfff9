// Blend modes on single pixels: each mode over an opaque and a transparent backdrop, a
// half-transparent source, coverage, and stored values past the known modes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "swf/render/filters/blend.h"

namespace {

using vexlo::swf::render::filters::BlendMode;
using vexlo::swf::render::filters::blendModeOf;
using vexlo::swf::render::filters::blendRow;
using vexlo::swf::render::filters::transformRow;
using Px = std::array<uint8_t, 4>; // premultiplied R G B A

Px blend(BlendMode mode, Px src, Px dst, const uint8_t* coverage = nullptr) {
    blendRow(dst.data(), src.data(), coverage, 1, mode);
    return dst;
}

TEST(Blend, ModesOnOneOpaqueAndOneHalfTransparentPixel) {
    const Px grey{128, 128, 128, 255}, orange{255, 128, 0, 255}, halfBlue{0, 0, 128, 128};
    struct Case {
        BlendMode mode;
        Px src, dst, expected;
    } cases[] = {
        {BlendMode::Normal, halfBlue, grey, {64, 64, 192, 255}},
        {BlendMode::Layer, orange, grey, orange},
        {BlendMode::Multiply, orange, grey, {128, 64, 0, 255}},
        {BlendMode::Screen, orange, grey, {255, 192, 128, 255}},
        {BlendMode::Lighten, orange, grey, {255, 128, 128, 255}},
        {BlendMode::Darken, orange, grey, {128, 128, 0, 255}},
        {BlendMode::Difference, orange, grey, {127, 0, 128, 255}},
        {BlendMode::Add, orange, grey, {255, 255, 128, 255}},
        {BlendMode::Subtract, orange, grey, {0, 0, 128, 255}},
        {BlendMode::Invert, halfBlue, orange, {128, 128, 128, 255}},
        {BlendMode::Alpha, halfBlue, orange, {128, 64, 0, 128}},
        {BlendMode::Erase, halfBlue, orange, {127, 64, 0, 127}},
        {BlendMode::Overlay, orange, grey, {255, 128, 0, 255}},
        {BlendMode::HardLight, orange, grey, {255, 128, 0, 255}},
        // Over a transparent backdrop the separable modes show the source as it is.
        {BlendMode::Multiply, halfBlue, {0, 0, 0, 0}, halfBlue},
        {BlendMode::Difference, orange, {0, 0, 0, 0}, orange},
    };
    for (const Case& c : cases) {
        const Px got = blend(c.mode, c.src, c.dst);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1) << "mode " << int(c.mode) << " channel " << k;
    }
}

TEST(Blend, CoverageScalesTheSourceAndZeroLeavesTheBackdrop) {
    const Px red{255, 0, 0, 255}, white{255, 255, 255, 255};
    const uint8_t none = 0, half = 128;
    for (BlendMode mode :
         {BlendMode::Normal, BlendMode::Multiply, BlendMode::Add, BlendMode::Erase, BlendMode::Invert})
        EXPECT_EQ(blend(mode, red, white, &none), white) << int(mode);
    EXPECT_EQ(blend(BlendMode::Multiply, red, white, &half), (Px{255, 127, 127, 255}));
}

TEST(Blend, StoredValuesPastTheKnownModesAreNormal) {
    bool known = true;
    EXPECT_EQ(blendModeOf(0, &known), BlendMode::Normal);
    EXPECT_TRUE(known);
    EXPECT_EQ(blendModeOf(14, &known), BlendMode::HardLight);
    EXPECT_TRUE(known);
    EXPECT_EQ(blendModeOf(15, &known), BlendMode::Normal);
    EXPECT_FALSE(known);
    EXPECT_EQ(blendModeOf(255, &known), BlendMode::Normal);
    EXPECT_FALSE(known);
}

TEST(Blend, ColourTransformActsOnStraightColoursAndSkipsEmptyPixels) {
    // Half-transparent red, its alpha halved again and green added: the added green is
    // premultiplied by the new alpha; an empty pixel stays empty despite the add terms.
    uint8_t px[8] = {128, 0, 0, 128, 0, 0, 0, 0};
    vexlo::swf::render::raster::ColorTransform cx;
    cx.aMul = 0.5f;
    cx.gAdd = 255;
    cx.aAdd = 10;
    transformRow(px, 2, cx);
    EXPECT_NEAR(px[0], 74, 1); // straight red 255 at alpha 74
    EXPECT_NEAR(px[1], 74, 1);
    EXPECT_EQ(px[2], 0);
    EXPECT_NEAR(px[3], 74, 1);
    for (int k = 4; k < 8; ++k)
        EXPECT_EQ(px[k], 0);
}

// Rows go through vector code eight or four pixels at a time; single pixels through the
// scalar code. Both must give the same bytes for every mode, with and without coverage,
// over rows with transparent runs, opaque runs and colours a little above their alpha
// (rounding leaves such pixels in layers).
TEST(Blend, RowsMatchPixelByPixel) {
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    constexpr int n = 61; // vector blocks and a tail
    for (int mode = int(BlendMode::Normal); mode <= int(BlendMode::HardLight); ++mode) {
        for (int withCoverage = 0; withCoverage < 2; ++withCoverage) {
            std::array<uint8_t, n * 4> src{}, dst{}, one{};
            std::array<uint8_t, n> cov{};
            for (int i = 0; i < n; ++i) {
                const int kind = (i / 8) % 4; // whole vector blocks of one kind, then mixed
                uint8_t* s = &src[size_t(i) * 4];
                const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : next();
                for (int k = 0; k < 3; ++k)
                    s[k] = kind == 0 ? 0 : kind == 3 ? next() : uint8_t(next() % (a + 1));
                s[3] = a;
                uint8_t* d = &dst[size_t(i) * 4];
                d[3] = i % 5 == 0 ? 0 : next();
                for (int k = 0; k < 3; ++k)
                    d[k] = i % 7 == 0 ? next() : uint8_t(next() % (d[3] + 1));
                cov[size_t(i)] = (i / 8) % 3 == 0 ? 255 : next();
            }
            one = dst;
            const uint8_t* c = withCoverage ? cov.data() : nullptr;
            blendRow(dst.data(), src.data(), c, n, BlendMode(mode));
            for (int i = 0; i < n; ++i)
                blendRow(&one[size_t(i) * 4], &src[size_t(i) * 4], c ? c + i : nullptr, 1, BlendMode(mode));
            for (int i = 0; i < n * 4; ++i)
                ASSERT_EQ(dst[size_t(i)], one[size_t(i)]) << "mode " << mode << " coverage " << withCoverage
                                                          << " pixel " << i / 4 << " channel " << i % 4;
        }
    }
}

} // namespace
