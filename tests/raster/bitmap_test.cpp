// Bitmap paints: nearest and bilinear sampling, repeating and clipped edges, colour
// transforms, and paints that cannot draw.
#include "swf/render/raster/raster.h"
#include "tests/raster/canvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::swf::render::raster::test {
namespace {

// A 2 x 1 bitmap: an opaque red pixel and an opaque blue one.
const std::vector<std::uint8_t> kRedBlue = {255, 0, 0, 255, 0, 0, 255, 255};

BitmapPaint redBlue(float scale, bool repeat, bool smooth) {
    BitmapPaint b;
    b.pixels = kRedBlue.data();
    b.width = 2;
    b.height = 1;
    b.toDevice = Matrix::scale(scale, scale);
    b.repeat = repeat;
    b.smooth = smooth;
    return b;
}

void fillAll(Canvas& c, const BitmapPaint& b) {
    Rasterizer r;
    const float w = static_cast<float>(c.w), h = static_cast<float>(c.h);
    r.fill(c.surface(), polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}), Paint::fromBitmap(b));
}

TEST(BitmapPaint, SamplesAsTheModeSays) {
    struct Case {
        bool repeat, smooth;
        int x;             // pixel of a 40 x 4 canvas, bitmap pixels 10 wide
        std::uint8_t r, b; // expected red and blue (alpha is 255 everywhere)
    };
    const Case cases[] = {
        {false, false, 2, 255, 0},   // nearest, inside the red pixel
        {false, false, 12, 0, 255},  // nearest, inside the blue pixel
        {false, false, 35, 0, 255},  // clipped: the edge pixel goes on
        {true, false, 25, 255, 0},   // repeating: red again
        {true, false, 35, 0, 255},   // repeating: blue again
        {false, true, 10, 115, 139}, // smoothed: between the pixel centres, nearer blue's
        {false, true, 2, 255, 0},    // smoothed, clipped: before the first centre stays red
        {true, true, 0, 139, 115},   // smoothed, repeating: wraps from blue back to red
    };
    for (const Case& k : cases) {
        Canvas c(40, 4);
        fillAll(c, redBlue(10, k.repeat, k.smooth));
        const std::uint8_t* p = c.at(k.x, 1);
        EXPECT_NEAR(p[0], k.r, 3) << "x " << k.x << " repeat " << k.repeat << " smooth " << k.smooth;
        EXPECT_NEAR(p[2], k.b, 3) << "x " << k.x << " repeat " << k.repeat << " smooth " << k.smooth;
        EXPECT_EQ(p[3], 255);
    }
}

TEST(BitmapPaint, RunsAreSampledLikeLonePixels) {
    // Runs are sampled eight pixels at a time where the processor has AVX2 (with a
    // shorter path where a run stays clear of the bitmap's edges); a lone pixel takes the
    // plain code. Every mode, turned and scaled so that rows leave the bitmap on both
    // sides (clipped or wrapped), must give the same pixels both ways: bitmaps of
    // translucent premultiplied pixels, one small, one large enough for whole runs inside
    // it and with padded rows, placed near the origin, far out where positions are large
    // but exact, and across the edge past which runs fall back.
    struct Source {
        int w, h, rowPixels;
    };
    const Source sources[] = {{7, 5, 0}, {40, 30, 45}};
    const int w = 61, h = 5; // 7 x 8 + 5
    const Matrix turned{2.3f, 0.9f, -1.1f, 1.7f, 0, 0};
    const Matrix placements[] = {
        Matrix::translate(-9.3f, 4.6f) * turned,
        // Far out, with a matrix whose inverse keeps every position exact in floats (so
        // that a run's stepping and a lone pixel's own start agree).
        Matrix::translate(-1.0e6f, 5.0e5f) * Matrix{2, -2, 2, 2, 0, 0},
        Matrix::translate(-8388560.0f * 0.25f, 0) * Matrix::scale(0.25f, 0.25f), // crosses 2^23
        // Shrunk and turned, the large bitmap's runs lie wholly inside it.
        [] {
            Matrix m;
            Matrix{0.55f, -0.2f, 0.1f, 0.5f, 3, 20}.invert(&m);
            return m;
        }(),
    };
    Rasterizer r;
    for (const Source& src : sources) {
        const int stride = src.rowPixels ? src.rowPixels : src.w;
        std::vector<std::uint8_t> bitmap(size_t(stride) * size_t(src.h) * 4);
        for (int i = 0; i < stride * src.h; ++i) {
            const auto a = static_cast<std::uint8_t>(40 + 37 * i % 216);
            bitmap[size_t(i) * 4] = static_cast<std::uint8_t>((i * 53) % (a + 1));
            bitmap[size_t(i) * 4 + 1] = static_cast<std::uint8_t>((i * 97) % (a + 1));
            bitmap[size_t(i) * 4 + 2] = static_cast<std::uint8_t>((i * 31) % (a + 1));
            bitmap[size_t(i) * 4 + 3] = a;
        }
        for (const Matrix& m : placements) {
            for (bool repeat : {false, true}) {
                for (bool smooth : {false, true}) {
                    SCOPED_TRACE(std::to_string(src.w) + " " + std::to_string(m.tx) + " repeat " +
                                 std::to_string(repeat) + " smooth " + std::to_string(smooth));
                    BitmapPaint b;
                    b.pixels = bitmap.data();
                    b.width = src.w;
                    b.height = src.h;
                    b.rowPixels = src.rowPixels;
                    b.toDevice = m;
                    b.repeat = repeat;
                    b.smooth = smooth;
                    expectRunsMatchLonePixels(r, Paint::fromBitmap(b), w, h);
                }
            }
        }
    }
}

TEST(BitmapPaint, PaddedRowsDrawAsUnpadded) {
    // The same pixels with and without padding after each row: the padding is never
    // sampled, whichever mode and whichever path.
    const int bw = 24, bh = 9, pad = 5;
    std::vector<std::uint8_t> tight(size_t(bw) * bh * 4), padded(size_t(bw + pad) * bh * 4, 0xEE);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            for (int c = 0; c < 4; ++c) {
                const auto v = static_cast<std::uint8_t>(c == 3 ? 255 : (x * 11 + y * 29 + c * 70) & 0xFF);
                tight[(size_t(y) * bw + size_t(x)) * 4 + size_t(c)] = v;
                padded[(size_t(y) * (bw + pad) + size_t(x)) * 4 + size_t(c)] = v;
            }
    for (bool repeat : {false, true})
        for (bool smooth : {false, true}) {
            SCOPED_TRACE("repeat " + std::to_string(repeat) + " smooth " + std::to_string(smooth));
            BitmapPaint b;
            b.width = bw;
            b.height = bh;
            b.toDevice = Matrix::translate(-3.3f, -2.1f) * Matrix{1.9f, 0.7f, -0.6f, 1.8f, 0, 0};
            b.repeat = repeat;
            b.smooth = smooth;
            Canvas a(64, 40), c(64, 40);
            b.pixels = tight.data();
            fillAll(a, b);
            b.pixels = padded.data();
            b.rowPixels = bw + pad;
            fillAll(c, b);
            EXPECT_EQ(a.px, c.px);
        }
}

TEST(BitmapPaint, ColourTransformActsOnEverySample) {
    Canvas c(20, 2);
    Paint p = Paint::fromBitmap(redBlue(10, false, false));
    ColorTransform half;
    half.aMul = 0.5f;
    half.gAdd = 255;
    Rasterizer r;
    r.fill(c.surface(), polygon({{0, 0}, {20, 0}, {20, 2}, {0, 2}}), p.transformed(half));
    const std::uint8_t* red = c.at(2, 0);
    EXPECT_NEAR(red[3], 128, 1);
    EXPECT_NEAR(red[0], 128, 1); // premultiplied
    EXPECT_NEAR(red[1], 128, 1);
}

TEST(BitmapPaint, NothingDrawsWithoutPixelsOrWithASingularMatrix) {
    Canvas c(8, 8);
    BitmapPaint none = redBlue(1, false, false);
    none.pixels = nullptr;
    fillAll(c, none);
    BitmapPaint flat = redBlue(0, true, true);
    fillAll(c, flat);
    EXPECT_EQ(c.area(), 0);
}

TEST(BitmapPaint, HugeAndNonFiniteCoordinatesStayInside) {
    for (float s : {1e-30f, 1e30f, -1e30f}) {
        Canvas c(16, 4);
        BitmapPaint b = redBlue(1, true, true);
        b.toDevice = {s, 0, 0, s, 3e9f, -3e9f};
        fillAll(c, b); // under ASan: every read within the bitmap
        BitmapPaint k = b;
        k.repeat = false;
        fillAll(c, k);
    }
}

} // namespace
} // namespace vexlo::swf::render::raster::test
