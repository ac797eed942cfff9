// PNG encoding and decoding on libpng, for the render tool, tests and benchmarks.
//
// The writer emits 8-bit RGBA, non-interlaced. The reader takes any PNG: bit
// depths 1 to 16 (16 keeps its high byte), grey, grey+alpha, RGB, RGBA and
// palette images, tRNS transparency, Adam7 interlacing; sides up to 16384.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::tools {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4, rows top to bottom, no padding
};

// Encodes RGBA rows (stride in bytes) to PNG bytes.
std::vector<uint8_t> encodePng(const uint8_t* rgba, int width, int height, int stride);

// Writes a PNG file; on failure returns false and sets `error`.
bool writePng(const std::string& path, const uint8_t* rgba, int width, int height, int stride,
              std::string& error);

// Decodes PNG bytes to RGBA; on failure returns false and sets `error`.
bool decodePng(const uint8_t* data, size_t size, Image& out, std::string& error);

bool readPng(const std::string& path, Image& out, std::string& error);

} // namespace vexlo::tools
