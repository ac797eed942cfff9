// Internal: a bitmap fill prepared for shading, the map from device pixels to bitmap
// pixels plus the sampling mode.
#pragma once

#include "swf/render/raster/gradient_lut.h"
#include "swf/render/raster/paint.h"

#include <cstdint>

namespace vexlo::swf::render::raster {

class BitmapShader {
public:
    // False when nothing would be drawn (no pixels, singular matrix).
    bool prepare(const BitmapPaint& b);
    // Premultiplied colours of the n pixels from (x, y) rightwards, sampled at their centres.
    void shade(int x, int y, int n, std::uint32_t* out) const;

private:
    template <bool Repeat, bool Smooth> void sample(int x, int y, int n, std::uint32_t* out) const;
    void transform(std::uint32_t* out, int n) const;

    const std::uint32_t* pixels_ = nullptr;
    int w_ = 0, h_ = 0;
    int stride_ = 0; // pixels from one row to the next
    Matrix inv_;     // device pixels to bitmap pixels
    bool repeat_ = false, smooth_ = false;
    ColorTransform cx_;
    bool hasCx_ = false;
    bool simd_ = false; // sampled eight pixels at a time (bitmap_avx2.h)
};

// What the rasterizer shades with: a gradient or a bitmap.
class Shader {
public:
    // `rowOffset` is added to every row shaded (FillOptions::paintRow).
    bool prepare(const Paint& p, int rowOffset = 0);
    void shade(int x, int y, int n, std::uint32_t* out) const {
        y += rowOffset_;
        if (isBitmap_)
            bitmap_.shade(x, y, n, out);
        else
            gradient_.shade(x, y, n, out);
    }
    // Gradients whose colour is the same along a row or down a column (gradient_lut.h);
    // never bitmaps.
    std::uint32_t colorAt(int x, int y) const { return gradient_.colorAt(x, y + rowOffset_); }
    bool constantAlongRows(int width) const { return !isBitmap_ && gradient_.constantAlongRows(width); }
    bool constantDownColumns() const { return !isBitmap_ && gradient_.constantDownColumns(); }
    bool visibleSpan(int y, int& x0, int& x1) const {
        return isBitmap_ ? x1 > x0 : gradient_.visibleSpan(y + rowOffset_, x0, x1);
    }

private:
    GradientLut gradient_;
    BitmapShader bitmap_;
    bool isBitmap_ = false;
    int rowOffset_ = 0;
};

} // namespace vexlo::swf::render::raster
