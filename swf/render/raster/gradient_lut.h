// Internal: a gradient prepared for shading, a 256-entry colour ramp plus the map from
// device pixels to the ramp.
#pragma once

#include "swf/render/raster/paint.h"

#include <array>
#include <cstdint>

namespace vexlo::swf::render::raster {

class GradientLut {
public:
    // False when nothing would be drawn (no stops, singular matrix).
    bool prepare(const Gradient& g);
    // Premultiplied colours of the n pixels from (x, y) rightwards, sampled at their centres.
    void shade(int x, int y, int n, std::uint32_t* out) const;
    // The colour of pixel (x, y) alone.
    std::uint32_t colorAt(int x, int y) const;
    // Whether the colour cannot change along a row of `width` pixels (a linear gradient
    // running top to bottom), or down any column (left to right, exactly, so that bands
    // of a frame agree): such gradients are filled like a solid colour per row, or from
    // one row of colours.
    bool constantAlongRows(int width) const;
    bool constantDownColumns() const;
    // Narrows the pixels [x0, x1) of row y to those where the gradient may show: a padded
    // radial gradient ending in transparency shows nothing outside its circle. False when
    // none of them shows.
    bool visibleSpan(int y, int& x0, int& x1) const;

private:
    void buildRamp(const Gradient& g);

    std::array<std::uint32_t, 256> ramp_{};
    Matrix inv_; // device pixels to the unit gradient square (-1..1)
    GradientType type_ = GradientType::Linear;
    Spread spread_ = Spread::Pad;
    float focal_ = 0;
    // The stops the ramp was built from, to skip rebuilding it for the same gradient.
    std::array<GradientStop, kMaxGradientStops> builtStops_{};
    int builtCount_ = -1;
    Interpolation builtInterp_ = Interpolation::Rgb;
};

} // namespace vexlo::swf::render::raster
