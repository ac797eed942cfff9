// PNG encoding and decoding on zlib, for the render tool, tests and benchmarks.
//
// The writer emits 8-bit RGBA, non-interlaced. The reader accepts what the
// reference images use: bit depths 1, 2, 4, 8 and 16 (16 is reduced to 8) for
// grey, grey+alpha, RGB, RGBA and palette images, with tRNS transparency.
// Adam7-interlaced images are not supported and are reported as an error.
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
