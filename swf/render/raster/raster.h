// The software rasterizer of the SWF engine.
//
// Fills straight-segment paths (geometry.h) with a paint (paint.h) into a caller-owned
// RGBA8 buffer, anti-aliased by exact area coverage: every edge adds its signed area to
// the cells it crosses, and a left-to-right sweep of each row turns the running sum into
// coverage, with the non-zero or even-odd rule. Runs of cells no edge touched are handled
// as spans (one coverage for the whole run), so large interiors cost little. The aliased
// mode (quality "low") samples each pixel at its centre instead.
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
#include "swf/render/raster/paint.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vexlo::swf::render::raster {

// A caller-owned pixel buffer: rows of `width` pixels, 4 bytes each in memory order
// R, G, B, A, PREMULTIPLIED alpha. `stride` is the distance between rows in bytes, at
// least width * 4 in size; negative for bottom-up buffers, with `pixels` at the top row.
// Compositing is source-over. The frame renderer clears it first (e.g. to an opaque
// background with `clear`).
struct Surface {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    std::uint8_t* row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
};

// Sets every pixel of `s` to `c` (straight alpha; stored premultiplied).
void clear(const Surface& s, Color c);

// Integer pixel rectangle [x0, x1) x [y0, y1).
struct IntRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// An 8-bit coverage mask the size of a surface, for clipping layers (SWF clip depth):
// render the clip shapes into it with Rasterizer::fillMask, combine nested layers with
// intersect, and pass it in FillOptions::clip to fill through it. 0 hides, 255 shows.
class Mask {
public:
    // Resizes to w x h (negative counts as 0) and clears to 0 (everything hidden). At the
    // same size only the bounds are cleared, so a mask reused every frame costs no more
    // than what was drawn into it.
    void reset(int w, int h);
    // Sets every value to 255 (everything shown).
    void fillAll();
    // this = this * other / 255 on the common area; outside `other` becomes 0.
    void intersect(const Mask& other);

    int width() const { return w_; }
    int height() const { return h_; }
    // Writable row: the caller may set any value, so bounds() becomes the whole mask.
    std::uint8_t* row(int y) {
        bounds_ = {0, 0, w_, h_};
        return rowData(y);
    }
    const std::uint8_t* row(int y) const {
        return data_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
    }
    std::uint8_t at(int x, int y) const { return row(y)[x]; }
    // A rectangle outside which every value is 0 (may be larger than the exact one).
    IntRect bounds() const { return bounds_; }

private:
    friend class Rasterizer;
    std::uint8_t* rowData(int y) {
        return data_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
    }
    std::vector<std::uint8_t> data_;
    int w_ = 0, h_ = 0;
    IntRect bounds_;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

struct FillOptions {
    FillRule rule = FillRule::NonZero;
    bool antiAlias = true;      // false: aliased, pixel centres only (quality "low")
    const Mask* clip = nullptr; // coverage multiplied by the mask (sizes may differ; outside it is hidden)
    float dx = 0, dy = 0;       // added to every point, to reuse a flattened path at another offset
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
