// Bitmap tags decoded to premultiplied RGBA: every format, the repairs real
// movies need, the caps, and damaged data.
#include "swf/media/bitmap.h"

#include "tests/media/encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vexlo::swf::media;
using namespace vexlo::test;

namespace {

// One decoded pixel, its channels widened to int so EXPECT_NEAR subtracts and prints them as
// numbers rather than as characters.
struct Px {
    int r, g, b, a;
};

// Reads pixel (x, y) assuming rows are exactly width pixels apart, four bytes each; after padRows
// a nonzero rowPixels becomes the row stride (as the last test computes), so this helper only fits
// unpadded bitmaps.
Px at(const Bitmap& b, int x, int y) {
    const uint8_t* p = b.pixels.data() + (size_t(y) * size_t(b.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Colour channels may differ by the tolerance to allow for lossy JPEG coding, while alpha must
// match exactly; what names the case in the failure message.
void expectNear(Px got, Px want, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_EQ(got.a, want.a) << what;
}

// Builds a lossless tag body: format byte, little-endian 16-bit width and height, an optional
// colour-table byte, then the zlib-packed pixel data. Pass -1 to leave the table byte out, as
// formats 4 and 5 need. The byte is the entry count minus one: the two-colour maps below pass 1.
Bytes losslessBody(unsigned format, unsigned w, unsigned h, const Bytes& raw, int colourTableSize = -1) {
    Bytes b{uint8_t(format)};
    putLe16(b, w);
    putLe16(b, h);
    if (colourTableSize >= 0) {
        b.push_back(uint8_t(colourTableSize));
    }
    Bytes packed = zlibPack(raw);
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// Lays out the body of the JPEG tags that carry alpha: the image length as 32-bit little-endian,
// then for JPEG4 a 16-bit deblocking value, then the image and the zlib alpha data. The decoder
// finds the start of the alpha data from the length, so an empty alphaPacked means none.
Bytes jpeg3Body(const Bytes& image, const Bytes& alphaPacked, bool jpeg4 = false) {
    Bytes b;
    putLe32(b, uint32_t(image.size()));
    if (jpeg4) {
        putLe16(b, 0x0100); // deblocking 1.0, read and ignored
    }
    return concat({b, image, alphaPacked});
}

const Bytes kBadHeader{0xFF, 0xD9, 0xFF, 0xD8}; // the EOI/SOI pair old writers put first

} // namespace

TEST(BitmapLossless, EachFormatDecodesToPremultipliedRgba) {
    // 3 x 2 pixels: rows of colour-mapped data are padded to 4 bytes, 15-bit rows too.
    const Bytes mapRgb = {10, 20, 30, 200, 100, 50};
    // Each row holds three one-byte indices plus a padding byte, 0xEE, that must be skipped: row 0
    // is 0, 1, 0 and row 1 is 1, 1, 0, so pixels (1, 0) and (1, 1) both take entry 1.
    const Bytes rows3 = {0, 1, 0, 0xEE, 1, 1, 0, 0xEE};
    // Under the second lossless tag, map entries have four bytes and the first entry comes back
    // exactly as stored, {10, 20, 30, 40}.
    const Bytes mapRgba = {10, 20, 30, 40, 255, 0, 0, 255};
    Bytes pix15; // 0rrrrrgg gggbbbbb, big-endian
    for (int y = 0; y < 2; ++y) {
        // Three 15-bit pixels of pure red, green and blue, then two padding bytes to make the row
        // 8 bytes; a full 5-bit field must come out as 255.
        pix15.insert(pix15.end(), {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0xAA, 0xAA});
    }
    Bytes argb;
    for (int i = 0; i < 6; ++i) {
        // Lossless2 stores premultiplied ARGB; a colour above its alpha is kept as stored.
        argb.insert(argb.end(), {128, 64, 200, 0});
    }
    // Under the first lossless tag, the leading byte of each pixel is ignored and alpha becomes
    // 255.
    Bytes xrgb;
    for (int i = 0; i < 6; ++i) {
        xrgb.insert(xrgb.end(), {0, 1, 2, 3});
    }
    struct Case {
        const char* name;
        uint16_t code;
        Bytes body;
        Px p00, p10;
    } cases[] = {
        {"format 3, RGB map",
         tag::DefineBitsLossless,
         losslessBody(3, 3, 2, concat({mapRgb, rows3}), 1),
         {10, 20, 30, 255},
         {200, 100, 50, 255}},
        {"format 3, RGBA map",
         tag::DefineBitsLossless2,
         losslessBody(3, 3, 2, concat({mapRgba, rows3}), 1),
         {10, 20, 30, 40},
         {255, 0, 0, 255}},
        {"format 4, 15-bit",
         tag::DefineBitsLossless,
         losslessBody(4, 3, 2, pix15),
         {255, 0, 0, 255},
         {0, 255, 0, 255}},
        {"format 5, xRGB",
         tag::DefineBitsLossless,
         losslessBody(5, 3, 2, xrgb),
         {1, 2, 3, 255},
         {1, 2, 3, 255}},
        {"format 5, premultiplied ARGB",
         tag::DefineBitsLossless2,
         losslessBody(5, 3, 2, argb),
         {64, 200, 0, 128},
         {64, 200, 0, 128}},
    };
    for (const Case& c : cases) {
        // A fresh decoder per case, so pixelsDecoded counts only this 3 x 2 bitmap: 6.
        BitmapDecoder decoder;
        Decoded d = decoder.decode(c.code, c.body);
        ASSERT_TRUE(d.bitmap) << c.name << ": " << d.diagnostic;
        EXPECT_EQ(d.diagnostic, "") << c.name;
        EXPECT_EQ(d.bitmap->width, 3);
        EXPECT_EQ(d.bitmap->height, 2);
        expectNear(at(*d.bitmap, 0, 0), c.p00, 0, c.name);
        expectNear(at(*d.bitmap, 1, 0), c.p10, 0, c.name);
        expectNear(at(*d.bitmap, 1, 1), c.p10, 0, c.name);
        EXPECT_EQ(decoder.pixelsDecoded(), 6u);
    }
}

TEST(BitmapLossless, DamagedDataDecodesWhatItCan) {
    BitmapDecoder decoder;
    // Index 2 in a map of two colours: that pixel stays transparent.
    Decoded d =
        decoder.decode(tag::DefineBitsLossless, losslessBody(3, 2, 1, {1, 2, 3, 4, 5, 6, 0, 2, 0, 0}, 1));
    ASSERT_TRUE(d.bitmap);
    expectNear(at(*d.bitmap, 0, 0), {1, 2, 3, 255}, 0, "mapped");
    expectNear(at(*d.bitmap, 1, 0), {0, 0, 0, 0}, 0, "past the map");
    EXPECT_NE(d.diagnostic.find("colour table"), std::string::npos);

    // Zlib data cut in half: the rows that arrived are there, the rest transparent.
    Bytes rows(4 * 4 * 8, 0x80);
    // A 4 x 8 format-5 image; halving the body keeps the header and cuts the compressed stream, so
    // the last row, y = 7, must not be opaque if a bitmap comes back.
    Bytes body = losslessBody(5, 4, 8, rows);
    body.resize(body.size() / 2);
    d = decoder.decode(tag::DefineBitsLossless, body);
    EXPECT_NE(d.diagnostic, "");
    if (d.bitmap) {
        EXPECT_EQ(at(*d.bitmap, 0, 7).a, 0);
    }

    for (const Bytes& bad :
         {Bytes{5, 1}, Bytes{7, 1, 0, 1, 0, 0}, Bytes{5, 0, 0, 1, 0}, Bytes{5, 4, 0, 4, 0, 1, 2, 3}}) {
        d = decoder.decode(tag::DefineBitsLossless2, bad);
        EXPECT_FALSE(d.bitmap);
        EXPECT_NE(d.diagnostic, "");
    }
}

TEST(BitmapJpeg, EveryJpegTagAndTheStreamRepairs) {
    Bytes tables;
    // With a tables pointer the encoder writes an abbreviated image and puts the tables in a
    // separate stream; without it the tables stay in the image.
    const Bytes abbreviated = encodeJpeg(16, 8, 200, 40, 40, &tables);
    const Bytes whole = encodeJpeg(16, 8, 200, 40, 40);
    const Bytes progressive = encodeJpeg(16, 8, 200, 40, 40, nullptr, true);
    // DefineBitsJPEG2 as Flash 8 and earlier wrote it: tables and image as two streams.
    const Bytes twoStreams = concat({tables, abbreviated});
    struct Case {
        const char* name;
        uint16_t code;
        Bytes jpegTables;
        Bytes body;
    } cases[] = {
        {"DefineBits with JPEGTables", tag::DefineBits, tables, abbreviated},
        {"DefineBits, erroneous headers on both", tag::DefineBits, concat({kBadHeader, tables}),
         concat({kBadHeader, abbreviated})},
        {"DefineBits whose image carries its tables", tag::DefineBits, {}, whole},
        {"JPEG2", tag::DefineBitsJPEG2, {}, whole},
        {"JPEG2, erroneous header", tag::DefineBitsJPEG2, {}, concat({kBadHeader, whole})},
        {"JPEG2, tables and image as two streams", tag::DefineBitsJPEG2, {}, twoStreams},
        {"JPEG2, erroneous header and two streams",
         tag::DefineBitsJPEG2,
         {},
         concat({kBadHeader, twoStreams})},
        {"JPEG2, progressive", tag::DefineBitsJPEG2, {}, progressive},
        {"JPEG3 without alpha data", tag::DefineBitsJPEG3, {}, jpeg3Body(whole, {})},
    };
    for (const Case& c : cases) {
        BitmapDecoder decoder;
        // Tables are set on every case, even empty ones, so DefineBits with a whole image proves
        // the image's own tables suffice.
        decoder.setJpegTables(c.jpegTables);
        Decoded d = decoder.decode(c.code, c.body);
        ASSERT_TRUE(d.bitmap) << c.name << ": " << d.diagnostic;
        EXPECT_EQ(d.diagnostic, "") << c.name;
        EXPECT_EQ(d.bitmap->width, 16) << c.name;
        EXPECT_EQ(d.bitmap->height, 8) << c.name;
        // The middle pixel, with tolerance 4 for JPEG loss, checks the colour passed to the
        // encoder.
        expectNear(at(*d.bitmap, 7, 4), {200, 40, 40, 255}, 4, c.name);
    }
}

TEST(BitmapJpeg, AlphaPlaneClampsColourToAlpha) {
    const Bytes whole = encodeJpeg(8, 8, 200, 40, 40);
    Bytes alpha(64, 255);
    for (int i = 0; i < 32; ++i) {
        // The 8 x 8 alpha plane: its first 32 bytes are the top four rows.
        alpha[size_t(i)] = 100; // the top half 100
    }
    for (bool jpeg4 : {false, true}) {
        BitmapDecoder decoder;
        Decoded d = decoder.decode(jpeg4 ? tag::DefineBitsJPEG4 : tag::DefineBitsJPEG3,
                                   jpeg3Body(whole, zlibPack(alpha), jpeg4));
        ASSERT_TRUE(d.bitmap) << d.diagnostic;
        EXPECT_EQ(d.diagnostic, "");
        // The colour is clamped, not multiplied: red 200 over alpha 100 becomes 100 (multiplying
        // would give about 78), and green 40 is already below alpha, so it stays.
        expectNear(at(*d.bitmap, 3, 1), {100, 40, 40, 100}, 4, "clamped to alpha 100");
        expectNear(at(*d.bitmap, 3, 6), {200, 40, 40, 255}, 4, "opaque");
    }

    // A damaged alpha plane: the image is kept, with a diagnostic.
    BitmapDecoder decoder;
    Bytes cut = zlibPack(alpha);
    // Three bytes of the packed alpha plane leave it damaged while the image itself is whole.
    cut.resize(3);
    Decoded d = decoder.decode(tag::DefineBitsJPEG3, jpeg3Body(whole, cut));
    ASSERT_TRUE(d.bitmap);
    EXPECT_NE(d.diagnostic.find("alpha"), std::string::npos);
}

TEST(BitmapJpeg, PngAndGifPayloadsByTheirSignature) {
    Bytes rgba = {255, 0, 0, 255, 0, 0, 255, 128, 0, 255, 0, 0, 10, 20, 30, 64};
    const Bytes png = encodePng(2, 2, rgba);
    // A GIF on a 4 x 3 screen with a 2 x 2 frame at (1, 1); index 2 transparent.
    const Bytes gif = encodeGif(4, 3, 1, 1, 2, 2, {0, 1, 2, 1}, {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}}, 2);
    for (uint16_t code : {tag::DefineBitsJPEG2, tag::DefineBitsJPEG3, tag::DefineBitsJPEG4}) {
        BitmapDecoder decoder;
        // For JPEG3 and JPEG4 an alpha plane of four bytes of 7 is appended, yet the expectations
        // below keep the PNG's own alpha.
        Bytes body = code == tag::DefineBitsJPEG2
                         ? png
                         : jpeg3Body(png, zlibPack(Bytes(4, 7)), code == tag::DefineBitsJPEG4);
        Decoded d = decoder.decode(code, body);
        ASSERT_TRUE(d.bitmap) << d.diagnostic;
        EXPECT_EQ(d.bitmap->width, 2);
        expectNear(at(*d.bitmap, 0, 0), {255, 0, 0, 255}, 0, "opaque red");
        expectNear(at(*d.bitmap, 1, 0), {0, 0, 128, 128}, 1, "half blue, premultiplied");
        expectNear(at(*d.bitmap, 0, 1), {0, 0, 0, 0}, 0, "transparent");
        // Straight {10, 20, 30} at alpha 64 premultiplies to about 2.5, 5 and 7.5, hence 3, 5, 8
        // with tolerance 1.
        expectNear(at(*d.bitmap, 1, 1), {3, 5, 8, 64}, 1, "quarter alpha");

        d = decoder.decode(
            code, code == tag::DefineBitsJPEG2 ? gif : jpeg3Body(gif, {}, code == tag::DefineBitsJPEG4));
        ASSERT_TRUE(d.bitmap) << d.diagnostic;
        EXPECT_EQ(d.bitmap->width, 4);
        EXPECT_EQ(d.bitmap->height, 3);
        expectNear(at(*d.bitmap, 0, 0), {0, 0, 0, 0}, 0, "outside the frame");
        expectNear(at(*d.bitmap, 1, 1), {255, 0, 0, 255}, 0, "index 0");
        expectNear(at(*d.bitmap, 2, 1), {0, 0, 255, 255}, 0, "index 1");
        expectNear(at(*d.bitmap, 1, 2), {0, 0, 0, 0}, 0, "transparent index");
    }
}

TEST(BitmapCaps, DeclaredSizesAreRefusedBeforeAllocating) {
    // Each declares 65535 x 65535 (or as near as its format allows) in a few bytes.
    Bytes jpeg = encodeJpeg(8, 8, 1, 2, 3);
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        // Finds the baseline frame header; after its two length bytes and one precision byte come
        // height (i + 5, i + 6) and width (i + 7, i + 8), big-endian.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0xFF;
            jpeg[i + 6] = jpeg[i + 8] = 0xDC; // 65500, the most JPEG allows
            break;
        }
    }
    Bytes png = encodePng(1, 1, {1, 2, 3, 4});
    // IHDR width occupies bytes 16..19 and height bytes 20..23, both big-endian, so each becomes
    // 65535.
    png[16] = png[17] = png[20] = png[21] = 0;
    png[18] = png[19] = png[22] = png[23] = 0xFF;
    // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is stored
    // big-endian at 29..32; recomputing it lets the decoder reach the size check instead of
    // stopping at a bad checksum.
    uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    png[29] = uint8_t(crc >> 24), png[30] = uint8_t(crc >> 16), png[31] = uint8_t(crc >> 8),
    png[32] = uint8_t(crc);
    Bytes gif = encodeGif(1, 1, 0, 0, 1, 1, {0}, {{1, 2, 3}, {4, 5, 6}}, -1);
    // The GIF logical screen width and height, little-endian, at bytes 6..9.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    Bytes lossless = {5, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes packedZeros = zlibPack(Bytes(1 << 20, 0)); // a small bomb behind the header
    lossless.insert(lossless.end(), packedZeros.begin(), packedZeros.end());

    struct Case {
        const char* name;
        uint16_t code;
        Bytes body;
    } cases[] = {
        {"JPEG", tag::DefineBitsJPEG2, jpeg},
        {"PNG", tag::DefineBitsJPEG2, png},
        {"GIF", tag::DefineBitsJPEG3, jpeg3Body(gif, {})},
        {"lossless", tag::DefineBitsLossless2, lossless},
    };
    for (const Case& c : cases) {
        BitmapDecoder decoder;
        Decoded d = decoder.decode(c.code, c.body);
        EXPECT_FALSE(d.bitmap) << c.name;
        EXPECT_NE(d.diagnostic.find("cap per bitmap"), std::string::npos) << c.name << ": " << d.diagnostic;
        // A refused size must not count toward the movie's pixels.
        EXPECT_EQ(decoder.pixelsDecoded(), 0u);
    }
}

TEST(BitmapCaps, TheMovieBudgetStopsLaterBitmapsOnly) {
    // Sizes below: 8 x 8 is 64 pixels, so two take 128 and a third would reach 192, past 150; a 4
    // x 4 JPEG then adds 16 for 144; an 11 x 10 image is 110, over the per-bitmap cap of 100.
    BitmapDecoder decoder(Limits{.maxPixelsPerBitmap = 100, .maxPixelsPerMovie = 150});
    const Bytes eightByEight = losslessBody(5, 8, 8, Bytes(8 * 8 * 4, 9));
    EXPECT_TRUE(decoder.decode(tag::DefineBitsLossless, eightByEight).bitmap);
    EXPECT_TRUE(decoder.decode(tag::DefineBitsLossless, eightByEight).bitmap);
    Decoded third = decoder.decode(tag::DefineBitsLossless, eightByEight);
    EXPECT_FALSE(third.bitmap);
    EXPECT_NE(third.diagnostic.find("budget"), std::string::npos) << third.diagnostic;
    // Something small still fits.
    EXPECT_TRUE(decoder.decode(tag::DefineBitsJPEG2, encodeJpeg(4, 4, 1, 2, 3)).bitmap);
    EXPECT_EQ(decoder.pixelsDecoded(), 144u);
    Decoded big = decoder.decode(tag::DefineBitsLossless, losslessBody(5, 11, 10, Bytes(11 * 10 * 4, 9)));
    EXPECT_FALSE(big.bitmap);
}

TEST(BitmapDamage, CorruptImagesNeverCrash) {
    const Bytes jpeg = encodeJpeg(64, 64, 90, 180, 30);
    const Bytes png = encodePng(16, 16, Bytes(16 * 16 * 4, 77));
    const Bytes gif = encodeGif(8, 8, 0, 0, 8, 8, Bytes(64, 1), {{1, 2, 3}, {4, 5, 6}}, -1);

    // Cut inside its scan, a JPEG keeps its top rows; nothing is required of the others.
    size_t sos = 0;
    // Finds the start-of-scan marker; cutting halfway from there to the end keeps every header and
    // part of the scan.
    while (sos + 1 < jpeg.size() && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA)) {
        ++sos;
    }
    BitmapDecoder decoder;
    Decoded d = decoder.decode(tag::DefineBitsJPEG2,
                               Bytes(jpeg.begin(), jpeg.begin() + long((sos + jpeg.size()) / 2)));
    ASSERT_TRUE(d.bitmap) << d.diagnostic;
    EXPECT_NE(d.diagnostic, "");
    expectNear(at(*d.bitmap, 5, 2), {90, 180, 30, 255}, 4, "top row of a cut JPEG");

    // A fixed seed keeps the trials repeatable. Every third trial truncates, possibly to nothing;
    // the others overwrite one to five bytes.
    std::mt19937 rng(12);
    for (const Bytes* image : {&jpeg, &png, &gif}) {
        for (int trial = 0; trial < 60; ++trial) {
            Bytes bad = *image;
            if (trial % 3 == 0) {
                bad.resize(rng() % bad.size());
            } else {
                for (int k = 0; k < 1 + trial % 5; ++k) {
                    bad[rng() % bad.size()] = uint8_t(rng());
                }
            }
            // One decoder serves every trial, so a spent movie budget only means fewer bitmaps;
            // whatever is returned must hold exactly width x height x 4 bytes.
            for (uint16_t code : {tag::DefineBits, tag::DefineBitsJPEG2}) {
                d = decoder.decode(code, bad);
                if (d.bitmap) {
                    EXPECT_EQ(d.bitmap->pixels.size(),
                              size_t(d.bitmap->width) * size_t(d.bitmap->height) * 4);
                }
            }
        }
    }
    for (const Bytes& junk :
         {Bytes{}, Bytes{0xFF}, Bytes{0xFF, 0xD8}, Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, Bytes(100, 0xFF)}) {
        d = decoder.decode(tag::DefineBitsJPEG2, junk);
        EXPECT_FALSE(d.bitmap);
        EXPECT_NE(d.diagnostic, "");
    }
}

TEST(BitmapRows, RowsOfWholeKibibytesArePaddedOthersLeftAlone) {
    struct Case {
        int w, h;
        int rowPixels; // expected after padRows
    };
    // Widths of 256 and 1024 pixels, rows of 1 and 4 KiB, gain 16 pixels per row; other widths,
    // and an empty bitmap, keep rowPixels at 0.
    const Case cases[] = {{256, 3, 272}, {1024, 2, 1040}, {255, 3, 0}, {100, 4, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        Bitmap b;
        b.width = c.w;
        b.height = c.h;
        b.pixels.resize(size_t(c.w) * size_t(c.h) * 4);
        for (size_t i = 0; i < b.pixels.size(); ++i)
            b.pixels[i] = uint8_t(i * 7 + i / 1024);
        const PixelBuffer before = b.pixels;
        padRows(b);
        EXPECT_EQ(b.rowPixels, c.rowPixels) << c.w;
        const size_t stride = size_t(c.rowPixels ? c.rowPixels : c.w);
        ASSERT_EQ(b.pixels.size(), stride * size_t(c.h) * 4) << c.w;
        for (int y = 0; y < c.h; ++y) {
            const uint8_t* row = b.pixels.data() + size_t(y) * stride * 4;
            EXPECT_TRUE(std::equal(row, row + size_t(c.w) * 4, before.data() + size_t(y) * size_t(c.w) * 4))
                << c.w << " row " << y;
            // The added pixels at the end of each row must be zero.
            EXPECT_TRUE(
                std::all_of(row + size_t(c.w) * 4, row + stride * 4, [](uint8_t v) { return v == 0; }))
                << c.w << " row " << y;
        }
        // A second call must keep the stride found by the first call rather than pad again.
        padRows(b); // once only
        EXPECT_EQ(b.rowPixels, c.rowPixels);
    }
}
