// Plain SWF value types, in the units the file format uses: twips (1/20 px)
// for coordinates, 16.16 fixed point for matrix scale and skew, 8.8 fixed
// point for colour-transform multipliers.
#pragma once

#include <cstdint>

namespace vexlo::swf {

constexpr int32_t kTwipsPerPixel = 20;

// RECT: edges in twips. Width and height may be negative in broken files.
struct Rect {
    int32_t xMin = 0;
    int32_t xMax = 0;
    int32_t yMin = 0;
    int32_t yMax = 0;

    int64_t width() const { return int64_t{xMax} - xMin; }
    int64_t height() const { return int64_t{yMax} - yMin; }
    bool operator==(const Rect&) const = default;
};

struct Rgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};

// MATRIX: x' = scaleX * x + rotateSkew1 * y + translateX
//         y' = rotateSkew0 * x + scaleY * y + translateY
// scale and skew are 16.16 fixed (65536 = 1.0); translation is in twips.
struct Matrix {
    int32_t scaleX = 65536;
    int32_t scaleY = 65536;
    int32_t rotateSkew0 = 0;
    int32_t rotateSkew1 = 0;
    int32_t translateX = 0;
    int32_t translateY = 0;
    bool operator==(const Matrix&) const = default;
};

// CXFORM / CXFORMWITHALPHA: c' = clamp(c * mult / 256 + add). Multipliers
// are 8.8 fixed (256 = 1.0). A CXFORM without alpha leaves alpha as identity.
struct ColorTransform {
    int16_t redMult = 256;
    int16_t greenMult = 256;
    int16_t blueMult = 256;
    int16_t alphaMult = 256;
    int16_t redAdd = 0;
    int16_t greenAdd = 0;
    int16_t blueAdd = 0;
    int16_t alphaAdd = 0;
    bool operator==(const ColorTransform&) const = default;
};

} // namespace vexlo::swf
