// The PNG writer and the reader for reference images.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/png.h"

namespace vexlo::tools {
namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

void chunk(Bytes& out, const char* type, const Bytes& body) {
    put32(out, uint32_t(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(body.size() + 4))));
}

// A PNG from raw scanlines (each starting with its filter byte).
Bytes makePng(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, const Bytes& scanlines,
              const std::vector<std::pair<const char*, Bytes>>& extra = {}, uint8_t interlace = 0) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr.insert(ihdr.end(), {depth, colorType, 0, 0, interlace});
    chunk(out, "IHDR", ihdr);
    for (const auto& [type, body] : extra)
        chunk(out, type, body);
    uLongf size = compressBound(uLong(scanlines.size()));
    Bytes z(size);
    compress(z.data(), &size, scanlines.data(), uLong(scanlines.size()));
    z.resize(size);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

TEST(Png, WriterOutputReadsBackExactly) {
    const int w = 7, h = 5, stride = w * 4 + 4;
    Bytes pixels(size_t(stride) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37 + (i >> 3));
    Bytes png = encodePng(pixels.data(), w, h, stride);
    Image img;
    std::string error;
    ASSERT_TRUE(decodePng(png.data(), png.size(), img, error)) << error;
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(0, std::memcmp(&img.rgba[size_t(y) * w * 4], &pixels[size_t(y) * stride], size_t(w) * 4))
            << y;
}

TEST(Png, ReadsTheFormatsOfReferenceImages) {
    struct Case {
        const char* name;
        Bytes png;
        std::vector<uint8_t> firstTwoPixels; // RGBA RGBA
    };
    const Bytes palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const Case cases[] = {
        // 2-bit palette, indices 3 and 1, the second entry half transparent; Paeth filter row.
        {"palette 2-bit",
         makePng(2, 1, 2, 3, {4, 0b11010000}, {{"PLTE", palette}, {"tRNS", {255, 128}}}),
         {100, 110, 120, 255, 40, 50, 60, 128}},
        // 1-bit grey: white, black.
        {"grey 1-bit", makePng(2, 1, 1, 0, {0, 0b10000000}), {255, 255, 255, 255, 0, 0, 0, 255}},
        // 8-bit RGB with the Sub filter: second pixel = first + (1, 2, 3).
        {"rgb sub", makePng(2, 1, 8, 2, {1, 10, 20, 30, 1, 2, 3}), {10, 20, 30, 255, 11, 22, 33, 255}},
        // 16-bit grey + alpha keeps the high bytes.
        {"grey-alpha 16",
         makePng(2, 1, 16, 4, {0, 0x12, 0x34, 0xFF, 0xFF, 0xAB, 0xCD, 0x80, 0x00}),
         {0x12, 0x12, 0x12, 0xFF, 0xAB, 0xAB, 0xAB, 0x80}},
        // Adam7: the first pixel comes in pass 1, the second in pass 6.
        {"interlaced",
         makePng(2, 1, 8, 2, {0, 10, 20, 30, 0, 40, 50, 60}, {}, 1),
         {10, 20, 30, 255, 40, 50, 60, 255}},
    };
    for (const Case& c : cases) {
        Image img;
        std::string error;
        ASSERT_TRUE(decodePng(c.png.data(), c.png.size(), img, error)) << c.name << ": " << error;
        EXPECT_EQ(Bytes(img.rgba.begin(), img.rgba.begin() + 8), c.firstTwoPixels) << c.name;
    }
}

TEST(Png, RejectsWhatItCannotRead) {
    Bytes good = makePng(2, 2, 8, 2, {0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6});
    struct Case {
        const char* name;
        Bytes png;
    };
    Bytes corrupt = good;
    corrupt[corrupt.size() - 20] ^= 0xFF; // inside the compressed data
    const Case cases[] = {
        {"not png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
        {"truncated", Bytes(good.begin(), good.begin() + 40)},
        {"too large", makePng(16385, 1, 8, 0, Bytes(16386, 0))},
        {"palette without PLTE", makePng(1, 1, 8, 3, {0, 0})},
        {"bad depth", makePng(1, 1, 3, 2, {0, 0, 0, 0})},
        {"short data", makePng(4, 4, 8, 6, {0, 1, 2})},
        {"corrupt", corrupt},
    };
    for (const Case& c : cases) {
        Image img;
        std::string error;
        EXPECT_FALSE(decodePng(c.png.data(), c.png.size(), img, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    Image img;
    std::string error;
    EXPECT_FALSE(readPng("/nonexistent/dir/x.png", img, error));
    EXPECT_FALSE(writePng("/nonexistent/dir/x.png", good.data(), 1, 1, 4, error));
}

} // namespace
} // namespace vexlo::tools
