// Paint for the software rasterizer: solid colours, gradients, bitmaps and colour
// transforms.
//
// Colours in paints are straight (not premultiplied) 8-bit RGBA, as SWF stores them;
// the rasterizer premultiplies them when it composites.
#pragma once

#include "swf/render/raster/geometry.h"

#include <array>
#include <cstdint>

namespace vexlo::swf::render::raster {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color&) const = default;
};

// SWF's CXFORMWITHALPHA: each channel becomes clamp(c * mul + add, 0, 255), with mul a
// plain factor (SWF's 8.8 term / 256) and add in 0..255 units (SWF's add term as is).
struct ColorTransform {
    float rMul = 1, gMul = 1, bMul = 1, aMul = 1;
    float rAdd = 0, gAdd = 0, bAdd = 0, aAdd = 0;

    Color apply(Color c) const;
    bool isIdentity() const;
    // `inner` first, then this; no clamping in between.
    ColorTransform operator*(const ColorTransform& inner) const;
    // From SWF's terms: multiply terms in 8.8 fixed point (256 = 1.0), add terms as stored.
    static ColorTransform fromSwf(int rMul, int gMul, int bMul, int aMul, int rAdd, int gAdd, int bAdd,
                                  int aAdd);
};

enum class GradientType : std::uint8_t { Linear, Radial, Focal };
enum class Spread : std::uint8_t { Pad, Reflect, Repeat };
enum class Interpolation : std::uint8_t { Rgb, LinearRgb };

struct GradientStop {
    std::uint8_t ratio = 0; // position 0..255 along the gradient
    Color color;
};

// SWF's gradient square spans -16384..16384 twips on both axes.
inline constexpr float kGradientSquareHalf = 16384.0f;
inline constexpr int kMaxGradientStops = 16;

// A gradient as SWF defines it, in its square of -16384..16384:
//  - Linear: ratio 0 at x = -16384, ratio 255 at x = +16384 (y is ignored);
//  - Radial: ratio 0 at the centre, ratio 255 on the circle of radius 16384;
//  - Focal: like Radial, but ratio 0 sits at the focal point (focal * 16384, 0),
//    focal in -1..1 (values beyond are clamped just inside the circle).
// `toDevice` maps gradient-square coordinates to device pixels: SWF's gradient MATRIX
// followed by the shape's matrix to device pixels. Stops must be sorted by ratio; with
// no stop the paint is transparent, with one it is that colour.
struct Gradient {
    GradientType type = GradientType::Linear;
    Spread spread = Spread::Pad;
    Interpolation interpolation = Interpolation::Rgb;
    float focal = 0;
    Matrix toDevice;
    std::array<GradientStop, kMaxGradientStops> stops{};
    int stopCount = 0;

    void addStop(std::uint8_t ratio, Color color); // ignored once full
};

// A bitmap as a fill: `pixels` holds `height` rows of `width` pixels, R G B A bytes,
// PREMULTIPLIED, each row `rowPixels` pixels after the one before (0: `width`, no
// padding); the caller keeps them alive while the paint is used.
// `toDevice` maps bitmap pixels to device pixels. Outside the bitmap a repeating fill
// starts over and a clipped one repeats its edge pixels. `smooth`: bilinear sampling,
// otherwise the nearest pixel. `cx` applies to every sample (on straight colours).
struct BitmapPaint {
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int rowPixels = 0;
    Matrix toDevice;
    bool repeat = false;
    bool smooth = false;
    ColorTransform cx;
};

struct Paint {
    enum class Kind : std::uint8_t { Solid, Gradient, Bitmap };
    Kind kind = Kind::Solid;
    Color color;        // Kind::Solid
    Gradient gradient;  // Kind::Gradient
    BitmapPaint bitmap; // Kind::Bitmap

    static Paint solid(Color c);
    static Paint fromGradient(const Gradient& g);
    static Paint fromBitmap(const BitmapPaint& b);
    // The same paint with `cx` applied to its colour or to every stop.
    Paint transformed(const ColorTransform& cx) const;
};

} // namespace vexlo::swf::render::raster
