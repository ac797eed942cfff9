// The software rasterizer of the SWF engine.
//
// Fills straight-segment paths (geometry.h) with a paint (paint.h) into a caller-owned
// RGBA8 buffer, anti-aliased by exact area coverage: every edge adds its signed area to
// the cells it crosses, and a left-to-right sweep of each row turns the running sum into
// coverage, with the non-zero or even-odd rule. Runs of cells no edge touched are handled
// as spans (one coverage for the whole run), so large interiors cost little. The aliased
// mode (quality "low") samples each pixel at its centre instead.
//
// The stages, one file each: geometry (paths, flattening), stroke (outlines of lines),
// paint (colours and gradients), surface, mask, coverage (the accumulator and its sweep),
// composite (the sinks that put coverage on a surface or mask) and pixel (the arithmetic,
// with its SIMD variant beside it). This file ties them together.
//
// Nothing is allocated per fill once the scratch buffers have grown to the largest fill
// seen (at most 16 MB of accumulator: taller fills are done in bands); keep one
// Rasterizer per thread and reuse it.
//
// Any coordinates are safe: segments are clipped to the surface (and mask) in double
// precision, contours holding NaN or infinite points are skipped, and the work per fill is
// bounded by the clipped area plus the number of segments.
#pragma once

#include "swf/render/raster/geometry.h"
#include "swf/render/raster/mask.h"
#include "swf/render/raster/paint.h"
#include "swf/render/raster/surface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vexlo::swf::render::raster {

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

struct FillOptions {
    FillRule rule = FillRule::NonZero;
    bool antiAlias = true;      // false: aliased, pixel centres only (quality "low")
    const Mask* clip = nullptr; // coverage multiplied by the mask (sizes may differ; outside it is hidden)
    float dx = 0, dy = 0;       // added to every point, to reuse a flattened path at another offset
    // Rows of a larger picture above `dst` (drawn in bands): gradients and bitmaps are
    // sampled as if `dst` started that far down, so bands meet without a seam.
    int paintRow = 0;
};

class Rasterizer {
public:
    Rasterizer();
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Composites `paint` source-over into `dst` where `path` covers it.
    void fill(const Surface& dst, const Path& path, const Paint& paint, const FillOptions& opt = {});

    // Adds the coverage of `path` to `mask` (union: m = m + c - m*c), using opt.rule,
    // opt.antiAlias, opt.dx/dy and, when set, opt.clip as a further mask.
    void fillMask(Mask& mask, const Path& path, const FillOptions& opt = {});

    // Fills that make up one picture, such as the fill styles of one shape, whose areas
    // meet edge to edge. Drawn one after another, each fill's anti-aliased edge would let
    // the background through along a shared edge; here the fills are swept together and,
    // per pixel, their coverages add up before the sum is composited (source-over), so
    // full coverage stays full. Where fills overlap, later ones lie on top of earlier ones.
    struct Fill {
        const Path* path = nullptr;
        Paint paint;
    };
    void fillTogether(const Surface& dst, std::span<const Fill> fills, const FillOptions& opt = {});
    // The same for a mask: the fills' coverages add up, and the sum is united with `mask`.
    void fillMaskTogether(Mask& mask, std::span<const Path* const> paths, const FillOptions& opt = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vexlo::swf::render::raster
