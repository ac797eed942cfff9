#include "swf/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "swf/render/filters/blend.h"
#include "swf/render/filters/filter.h"
#include "swf/render/glyph_cache.h"
#include "swf/render/morph.h"
#include "swf/render/raster/pixel.h"
#include "swf/render/scale9.h"
#include "swf/text/layout.h"
#include "swf/viewport.h"

namespace vexlo::swf::render {

namespace {

// Clip layers hold a surface-sized mask each; deeper nesting than this is drawn unclipped.
constexpr size_t kMaxMasks = 32;
// Movies whose characters one scene may draw (its own and those it imports from); the
// characters of further ones are skipped.
constexpr size_t kMaxLibraries = 16;
// Flattened outlines kept per shape: a few for a shape whose scale changes, more while
// the frame being drawn shows that many instances at different scales or rotations (a
// shape repeated across the stage), within a budget of points for all shapes.
constexpr size_t kFlattenedPerShape = 4;
constexpr size_t kMaxFlattenedPerShape = 256;
constexpr size_t kMaxFlattenedPoints = size_t{4} << 20; // 32 MB of points
// Past this many points in all cached outlines, those the last frame did not draw go;
// past twice as many, all of them (a frame makes at most kMaxOutlinePointsPerFrame anew).
constexpr size_t kMaxCachedPoints = size_t{8} << 20;
// Shapes of morphs at the ratios drawn, per morph and in edges for all morphs (each
// counted as at least kMorphEdgeFloor): past the budget, those the frame being drawn
// does not show go.
constexpr size_t kMorphRatiosPerShape = 256;
constexpr uint64_t kMaxMorphEdges = 4'000'000;
constexpr uint64_t kMorphEdgeFloor = 64;

// Curves are flattened closer than the rasterizer's default so that pixel centres near an
// outline fall on the same side as with the true curve (aliased rendering shows it).
constexpr float kTolerance = 0.05f;

const raster::Color kWhite{255, 255, 255, 255};

// Large surfaces are drawn band by band, every shape into each band, so that the rows
// being drawn stay in the cache from one shape to the next: bands of about this many
// bytes, from kMinBandRows to kMaxBandRows rows, for surfaces of kBandedPixels or more.
constexpr size_t kBandBytes = size_t{512} << 10;
constexpr int kMinBandRows = 64, kMaxBandRows = 256;
constexpr int64_t kBandedPixels = int64_t{2560} * 1440;

// Work one frame may do, whatever the movie declares. Shapes are costed by their edges
// before anything is flattened; outlines (flattened fills, outlined strokes) stop at the
// frame's budget of points; and once flattened, a shape is costed by what the rasterizer
// will do with it in sight (fillWork) before it is drawn. Once a budget is spent, the
// frame's remaining shapes are skipped for that frame.
constexpr uint64_t kMaxEdgesPerFrame = 2'000'000;
constexpr size_t kMaxOutlinePointsPerFrame = size_t{1} << 20;
constexpr uint64_t kMaxFillWorkPerFrame = 40'000'000; // about 40 ms
// Pixels of offscreen layers (clip masks) one frame may allocate.
constexpr uint64_t kMaxLayerPixelsPerFrame = uint64_t{96} << 20;
// Filters reach at most this many pixels beyond their object, however many there are.
constexpr int kMaxFilterReach = 1024;
// An object's own layer holds four bytes a pixel: it counts four times against the budget.
constexpr uint64_t kLayerPixelCost = 4;
// Filter work one frame may do, in layer pixels times blur passes: ten times a full-HD
// frame blurred at high quality. Filters past it are left out for that frame.
constexpr uint64_t kMaxFilterWorkPerFrame = uint64_t{64} << 20;
// A stroke stretched more than this (largest over smallest scale) while thinner than a
// pixel across is outlined in device space as a pixel-wide line: outlining it in the
// shape's space at a pixel's width would make a huge outline at a tiny tolerance.
constexpr float kMaxStrokeStretch = 16;

// What drawing `shape` costs against kMaxEdgesPerFrame.
uint64_t edgeCost(const Shape& shape) {
    uint64_t cost = 0;
    for (const ShapeLayer& layer : shape.layers)
        cost += layer.path.verbs().size();
    return cost;
}

// Where a shape can draw, from its edges (control points included) and the widths of its
// strokes, not from the bounds it declares: a damaged or hostile file may declare them
// too small, and culling by them would lose what it draws.
struct Extent {
    bool any = false; // false: no finite point, nothing to draw
    raster::Rect box; // twips, grown by half the widest scaled stroke
    // Half the widest stroke that keeps its width, in twips of the stage.
    float noScaleTwips = 0;
    // How far the strokes reach out, in half widths (miters and square caps reach further); 0: no strokes.
    float strokeReach = 0;
};

Extent measureExtent(const Shape& shape) {
    Extent e;
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY, pad = 0;
    for (const ShapeLayer& layer : shape.layers) {
        for (const raster::Point& p : layer.path.points()) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        if (!layer.isStroke || layer.path.empty())
            continue;
        const LineStyle& line = layer.line;
        // Miters reach miterLimit half widths out, square caps a diagonal.
        float reach = line.join == raster::Join::Miter ? std::max(line.miterLimit, 1.0f) : 1.0f;
        if (line.startCap == raster::Cap::Square || line.endCap == raster::Cap::Square)
            reach = std::max(reach, 1.5f);
        const float half = std::isfinite(line.width) ? std::max(line.width, 0.0f) * 0.5f * reach : 0;
        if (line.noHScale && line.noVScale)
            e.noScaleTwips = std::max(e.noScaleTwips, half);
        else
            pad = std::max(pad, half);
        e.strokeReach = std::max(e.strokeReach, reach);
    }
    e.any = minX <= maxX && minY <= maxY;
    if (e.any)
        e.box = {minX - pad, minY - pad, maxX + pad, maxY + pad};
    return e;
}

// About how many nanoseconds the rasterizer takes to fill `paths` together over a view of
// `w` x `h` pixels, the paths shifted by (dx, dy): every edge costs the rows and columns
// it crosses in sight; the accumulator takes the rows in bands of kBandCells cells (the
// fills' boxes side by side) and looks at each edge of a contour once in every band the
// contour reaches; and every pixel of a fill's box is swept and painted, at the cost of
// its paint (pixelCost: 1 for a solid colour). Measured on the hostile movies' frames.
uint64_t fillWork(std::span<const raster::Path* const> paths, std::span<const double> pixelCost, float dx,
                  float dy, int w, int h) {
    constexpr double kBandCells = 65536, kEdge = 4, kRow = 5, kColumn = 1.5, kBandVisit = 8, kPixel = 0.5;
    const double W = w, H = h;
    double rowCells = 0;
    for (const raster::Path* p : paths) {
        const raster::Rect b = p->bounds();
        rowCells += std::clamp(double(b.x1) + dx, 0.0, W) - std::clamp(double(b.x0) + dx, 0.0, W) + 2;
    }
    const double bandRows = std::max(1.0, std::floor(kBandCells / std::max(rowCells, 1.0)));
    double work = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        const raster::Path& path = *paths[k];
        if (path.empty())
            continue;
        const raster::Rect b = path.bounds();
        const double bx = std::clamp(double(b.x1) + dx, 0.0, W) - std::clamp(double(b.x0) + dx, 0.0, W);
        const double by = std::clamp(double(b.y1) + dy, 0.0, H) - std::clamp(double(b.y0) + dy, 0.0, H);
        work += bx * by * kPixel * pixelCost[k];
        const auto& pts = path.points();
        for (const auto& c : path.contours()) {
            double top = INFINITY, bottom = -INFINITY;
            for (uint32_t i = 0; i < c.count; ++i) {
                const raster::Point p = pts[c.first + i], q = pts[c.first + (i + 1) % c.count];
                const double y0 = std::clamp(double(std::min(p.y, q.y)) + dy, 0.0, H);
                const double y1 = std::clamp(double(std::max(p.y, q.y)) + dy, 0.0, H);
                const double x0 = std::clamp(double(std::min(p.x, q.x)) + dx, 0.0, W);
                const double x1 = std::clamp(double(std::max(p.x, q.x)) + dx, 0.0, W);
                top = std::min(top, y0);
                bottom = std::max(bottom, y1);
                if (y1 > y0)
                    work += kRow * (y1 - y0 + 1) + kColumn * (x1 - x0);
            }
            work += kEdge * c.count;
            if (bottom > top)
                work += kBandVisit * c.count * std::floor((bottom - top) / bandRows);
        }
    }
    return work < 1e18 ? uint64_t(work) : uint64_t(1e18);
}

// Whether a stroke of half width `hw` along `polylines` surely covers the four `corners`
// (a convex area): one segment's piece holds them all. With round joins and caps every
// point within hw of a segment is covered; otherwise only the rectangle along it is.
bool coversAll(const raster::Path& polylines, double hw, bool round, const raster::Point (&corners)[4]) {
    const auto& pts = polylines.points();
    for (const auto& contour : polylines.contours()) {
        const uint32_t n = contour.count;
        const uint32_t segments = contour.closed ? n : (n > 0 ? n - 1 : 0);
        for (uint32_t k = 0; k < segments; ++k) {
            const raster::Point p = pts[contour.first + k], q = pts[contour.first + (k + 1) % n];
            const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, len2 = dx * dx + dy * dy;
            if (!(len2 > 0) || !std::isfinite(len2))
                continue;
            bool all = true;
            for (const raster::Point& c : corners) {
                const double cx = double(c.x) - p.x, cy = double(c.y) - p.y;
                const double t = (cx * dx + cy * dy) / len2;
                if (round) {
                    const double u = std::clamp(t, 0.0, 1.0), ex = cx - u * dx, ey = cy - u * dy;
                    all = ex * ex + ey * ey <= hw * hw;
                } else {
                    const double across = (cx * dy - cy * dx);
                    all = t >= 0 && t <= 1 && across * across <= hw * hw * len2;
                }
                if (!all)
                    break;
            }
            if (all)
                return true;
        }
    }
    return false;
}

// Contours of `polylines` without the segments that lie wholly outside `keep`: what
// remains is cut into open pieces whose caps fall outside `keep` too.
void dropOutside(const raster::Path& polylines, const raster::Rect& keep, raster::Path& out) {
    const auto& pts = polylines.points();
    std::vector<raster::Point> piece;
    for (const auto& contour : polylines.contours()) {
        const uint32_t n = contour.count;
        const uint32_t segments = contour.closed ? n : (n > 0 ? n - 1 : 0);
        bool whole = true;
        piece.clear();
        for (uint32_t k = 0; k < segments; ++k) {
            const raster::Point p = pts[contour.first + k], q = pts[contour.first + (k + 1) % n];
            const bool outside = std::max(p.x, q.x) < keep.x0 || std::min(p.x, q.x) > keep.x1 ||
                                 std::max(p.y, q.y) < keep.y0 || std::min(p.y, q.y) > keep.y1;
            if (outside) {
                whole = false;
                if (!piece.empty())
                    out.addPolygon(piece.data(), piece.size(), false);
                piece.clear();
                continue;
            }
            if (piece.empty())
                piece.push_back(p);
            piece.push_back(q);
        }
        if (whole) {
            out.addPolygon(pts.data() + contour.first, n, contour.closed);
        } else if (!piece.empty()) {
            out.addPolygon(piece.data(), piece.size(), false);
        }
    }
}

// The bounds of `r` mapped by `m`.
raster::Rect mappedBounds(const raster::Rect& r, const raster::Matrix& m) {
    const raster::Point c[4] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}), m.apply({r.x0, r.y1}),
                                m.apply({r.x1, r.y1})};
    raster::Rect out{c[0].x, c[0].y, c[0].x, c[0].y};
    for (const raster::Point& p : c) {
        out.x0 = std::min(out.x0, p.x);
        out.y0 = std::min(out.y0, p.y);
        out.x1 = std::max(out.x1, p.x);
        out.y1 = std::max(out.y1, p.y);
    }
    return out;
}

// The device pixels `e` can touch under `m`.
raster::Rect deviceBox(const Extent& e, const raster::Matrix& m, float viewScale) {
    const raster::Rect box = mappedBounds(e.box, m);
    // Around it: anti-aliasing, and strokes never thinner than a pixel, which a shape
    // stretched unevenly stretches (by at most kMaxStrokeStretch, see strokeLayer).
    float pad = 2 + e.noScaleTwips * viewScale;
    if (e.strokeReach > 0) {
        const float q = std::hypot((m.a + m.d) * 0.5f, (m.b - m.c) * 0.5f);
        const float r = std::hypot((m.a - m.d) * 0.5f, (m.b + m.c) * 0.5f);
        const float stretch = std::fabs(q - r) > 0 ? (q + r) / std::fabs(q - r) : kMaxStrokeStretch;
        pad += 0.5f * e.strokeReach * std::clamp(stretch, 1.0f, kMaxStrokeStretch);
    }
    return {box.x0 - pad, box.y0 - pad, box.x1 + pad, box.y1 + pad};
}

// Strokes are drawn the way Flash draws them: outlined in the shape's own space and then
// transformed, so a stretched shape has thicker lines across the stretch. Widths are never
// below a pixel (hairlines), and strokes that keep their width ignore the object's scale.
// With `keep`, only what is near it is outlined, and a stroke wide enough that one of its
// pieces covers all of `keep` becomes that rectangle. The outline holds at most about
// maxPoints points; false when it was cut short there.
bool strokeLayer(const LineStyle& line, const raster::CurvePath& path, const raster::Matrix& linear,
                 float viewScale, const raster::Rect* keep, size_t maxPoints, raster::Path& out) {
    // The matrix's largest and smallest stretch (its singular values).
    const float q = std::hypot((linear.a + linear.d) * 0.5f, (linear.b - linear.c) * 0.5f);
    const float r = std::hypot((linear.a - linear.d) * 0.5f, (linear.b + linear.c) * 0.5f);
    const float maxScale = q + r, minScale = std::fabs(q - r);
    const bool uniform = maxScale - minScale <= 1e-3f * maxScale;
    const bool noScale = line.noHScale && line.noVScale;
    const bool round = line.join == raster::Join::Round && line.startCap == raster::Cap::Round &&
                       line.endCap == raster::Cap::Round;
    raster::StrokeStyle style;
    style.startCap = line.startCap;
    style.endCap = line.endCap;
    style.join = line.join;
    style.miterLimit = line.miterLimit;
    style.tolerance = kTolerance;
    style.maxPoints = maxPoints;
    raster::Path polylines, visible;
    auto coverKeep = [&] {
        const raster::Point c[4] = {
            {keep->x0, keep->y0}, {keep->x1, keep->y0}, {keep->x1, keep->y1}, {keep->x0, keep->y1}};
        out.addPolygon(c, 4, true);
        return true;
    };
    const bool stretchedHairline = line.width * minScale < 1 && maxScale > kMaxStrokeStretch * minScale;
    if (noScale || uniform || stretchedHairline || line.width <= 0 || !(minScale > 0) ||
        !std::isfinite(maxScale)) {
        style.width = line.width * (noScale ? viewScale : minScale);
        const bool whole = raster::flatten(path, linear, kTolerance, polylines, keep, maxPoints);
        if (!keep)
            return raster::stroke(polylines, style, out) && whole;
        const raster::Point c[4] = {
            {keep->x0, keep->y0}, {keep->x1, keep->y0}, {keep->x1, keep->y1}, {keep->x0, keep->y1}};
        if (style.width > 1 && coversAll(polylines, style.width * 0.5, round, c))
            return coverKeep();
        const float margin = std::max(style.width, 1.0f) * std::max(style.miterLimit, 1.0f) + 2;
        const raster::Rect grown{keep->x0 - margin, keep->y0 - margin, keep->x1 + margin, keep->y1 + margin};
        dropOutside(polylines, grown, visible);
        return raster::stroke(visible, style, out) && whole;
    }
    const float localTolerance = kTolerance / maxScale;
    style.width = std::max(line.width, 1.0f / minScale); // at least a pixel across its thinnest direction
    style.tolerance = localTolerance;
    raster::Matrix inverse;
    const bool cull = keep && linear.invert(&inverse);
    raster::Rect localKeep;
    if (cull) {
        const float margin = style.width * std::max(style.miterLimit, 1.0f) + 2 / minScale;
        localKeep = mappedBounds(*keep, inverse);
        localKeep = {localKeep.x0 - margin, localKeep.y0 - margin, localKeep.x1 + margin,
                     localKeep.y1 + margin};
    }
    bool whole = raster::flatten(path, raster::Matrix{}, localTolerance, polylines,
                                 cull ? &localKeep : nullptr, maxPoints);
    if (cull) {
        const raster::Point c[4] = {inverse.apply({keep->x0, keep->y0}), inverse.apply({keep->x1, keep->y0}),
                                    inverse.apply({keep->x1, keep->y1}), inverse.apply({keep->x0, keep->y1})};
        if (coversAll(polylines, style.width * 0.5, round, c))
            return coverKeep();
        dropOutside(polylines, localKeep, visible);
        polylines.clear();
        polylines.append(visible);
    }
    raster::Path local;
    whole = raster::stroke(polylines, style, local) && whole;
    std::vector<raster::Point> points;
    for (const auto& contour : local.contours()) {
        points.clear();
        for (uint32_t k = 0; k < contour.count; ++k)
            points.push_back(linear.apply(local.points()[contour.first + k]));
        out.addPolygon(points.data(), points.size(), contour.closed);
    }
    return whole;
}

} // namespace

struct FrameRenderer::Flattened {
    float a = 0, b = 0, c = 0, d = 0, viewScale = 0;
    // Flattened for the part in sight at this offset and surface size only.
    bool culled = false;
    float tx = 0, ty = 0;
    int width = 0, height = 0;
    raster::Rect bounds; // of all layers' outlines; empty when they have no finite point
    uint64_t lastUse = 0;
    uint64_t lastRender = 0;
    size_t points = 0;
    uint64_t work = 0;               // what filling it costs the rasterizer (fillWork)
    bool partial = false;            // a stroke was cut short at the frame's budget: not reused
    std::vector<raster::Path> paths; // one per layer, device pixels without translation
};

struct FrameRenderer::CachedShape {
    bool valid = false;
    Shape shape;
    // Morph shapes: the parsed tag, and the shapes at the ratios drawn lately with their
    // outlines, so that a looping tween interpolates and flattens each ratio once.
    std::unique_ptr<MorphShape> morph;
    std::map<uint16_t, std::unique_ptr<CachedShape>> ratios;
    uint64_t lastRender = 0; // of a shape at a ratio
    bool diagnosed = false;
    std::vector<Flattened> flattened;
    uint64_t uses = 0;
    uint64_t cost = 0; // edges, as the frame budget counts them
    Extent extent;
    // Static text: the glyphs of each layer as placed, to draw them glyph by glyph.
    std::vector<std::vector<text::PlacedGlyph>> glyphs;
};

struct FrameRenderer::CachedBitmap {
    std::optional<swf::media::Bitmap> bitmap; // none when it did not decode or is not a bitmap
};

// A drawing made by a script, for as long as a scene holds it.
struct FrameRenderer::CachedDrawing {
    std::weak_ptr<const void> owner; // a drawing or a text field's state
    std::unique_ptr<CachedShape> shape;
};

// The characters of one movie as drawn: ids are only unique within a movie.
struct FrameRenderer::Library {
    const swf::Movie* movie = nullptr;
    std::map<uint16_t, std::unique_ptr<CachedShape>> shapes;
    std::map<uint16_t, std::unique_ptr<CachedBitmap>> bitmaps;
    std::unique_ptr<swf::media::BitmapDecoder> bitmapDecoder;
    std::map<uint16_t, std::unique_ptr<text::Font>> fonts; // null: not a font
    std::optional<std::map<uint16_t, swf::Rect>> grids;    // scaling grids, read when first asked
    // Shapes bent by a scaling grid, by container and child, with what they were bent for.
    struct Warped {
        std::vector<float> key;
        std::unique_ptr<CachedShape> shape;
    };
    std::map<std::pair<uint16_t, int32_t>, Warped> warped;
};

// The container being drawn through its scaling grid: its own shapes are bent.
struct FrameRenderer::GridScope {
    const std::vector<runtime::SceneNode>* children = nullptr;
    uint16_t owner = 0;
    raster::Matrix matrix; // the container's
    GridWarp warp;
    float scaleX = 1, scaleY = 1;
};

struct FrameRenderer::Context {
    raster::Surface surface; // the band being drawn
    int fullHeight = 0;      // of the whole surface
    float bandY = 0;         // the band's first row on the whole surface
    // Whether each shape drawn (in drawing order) fits the frame's edge budget, decided in
    // the first band so that every band draws the same shapes.
    std::vector<uint8_t> admitted;
    size_t visit = 0;
    bool antiAlias = true;
    float viewScale = 1;
    uint64_t edges = 0;               // spent of kMaxEdgesPerFrame
    size_t outlinePoints = 0;         // spent of kMaxOutlinePointsPerFrame
    uint64_t fillWork = 0;            // spent of kMaxFillWorkPerFrame
    uint64_t layerPixels = 0;         // spent of kMaxLayerPixelsPerFrame
    uint64_t filterWork = 0;          // spent of kMaxFilterWorkPerFrame
    raster::Mask* intoMask = nullptr; // set while a clip layer's shapes build its mask
    bool firstBand = true;
    // Set while walking objects another band draws but this one does not: their shapes
    // are counted against the edge budget as in every band, not drawn.
    bool countOnly = false;
    // Whether the surface is an object's own layer rather than the stage.
    bool inLayer = false;
    // Layer pixels per stage pixel, which filter sizes are given in.
    float stageScaleX = 1, stageScaleY = 1;
    std::vector<raster::Rasterizer::Fill> fills;
    std::vector<const raster::Path*> maskPaths;
    const GridScope* grid = nullptr;
    // The band still waits for its background: the first shape may cover it whole with
    // an opaque fill, and then the clear would only be painted over.
    bool clearPending = false;
    raster::Color background;
};

FrameRenderer::FrameRenderer(const swf::Movie* movie) {
    setMovie(movie);
}

FrameRenderer::~FrameRenderer() = default;

void FrameRenderer::setMovie(const swf::Movie* movie) {
    dropLibraries();
    noticed_ = 0;
    diagnostics_.clear();
    root_.reset();
    sceneStale_ = true;
    movie_ = movie && movie->valid ? movie : nullptr;
    if (movie_)
        root_ = std::make_unique<runtime::TimelineInstance>(*movie_, movie_->timeline,
                                                            movie_->playerFrameCount());
}

void FrameRenderer::dropLibraries() {
    glyphCache_->clear();
    libraries_.clear();
    drawings_.clear();
    lib_ = nullptr;
    flattenedPoints_ = 0;
    morphEdges_ = 0;
}

bool FrameRenderer::useLibrary(const swf::Movie* movie) {
    if (lib_ && lib_->movie == movie)
        return true;
    for (const auto& l : libraries_) {
        if (l->movie == movie) {
            lib_ = l.get();
            return true;
        }
    }
    if (!movie || !movie->valid || libraries_.size() >= kMaxLibraries) {
        notice(kLibraryNotice, "characters of more than " + std::to_string(kMaxLibraries) +
                                   " movies in one scene are skipped");
        return false;
    }
    libraries_.push_back(std::make_unique<Library>());
    lib_ = libraries_.back().get();
    lib_->movie = movie;
    return true;
}

int32_t FrameRenderer::frame() const {
    return root_ ? root_->frame() : 0;
}

int32_t FrameRenderer::frameCount() const {
    return root_ ? root_->frameCount() : 0;
}

void FrameRenderer::step() {
    if (root_)
        root_->step();
    sceneStale_ = true;
}

void FrameRenderer::goTo(int32_t frame) {
    if (root_)
        root_->goTo(frame);
    sceneStale_ = true;
}

void FrameRenderer::follow(const swf::Clock& clock, int32_t frame, swf::Clock::Change change) {
    // Whatever the change says, never keep drawing a movie the clock no longer holds.
    const swf::Movie* current = clock.movie();
    if (current != movie_ && change != swf::Clock::Change::Loaded && change != swf::Clock::Change::Unloaded) {
        setMovie(current);
        goTo(frame);
        return;
    }
    switch (change) {
    case swf::Clock::Change::Loaded:
    case swf::Clock::Change::Unloaded:
        setMovie(clock.movie());
        break;
    case swf::Clock::Change::Step:
    case swf::Clock::Change::Loop:
        step();
        break;
    case swf::Clock::Change::Jump:
        goTo(frame);
        break;
    }
    if (root_ && root_->frame() != frame)
        goTo(frame);
}

FrameRenderer::CachedShape* FrameRenderer::shape(uint16_t id) {
    auto it = lib_->shapes.find(id);
    if (it != lib_->shapes.end())
        return it->second->valid ? it->second.get() : nullptr;
    auto cached = std::make_unique<CachedShape>();
    const swf::Movie& movie = *lib_->movie;
    auto def = movie.dictionary.find(id);
    if (def != movie.dictionary.end()) {
        const int version = shapeVersion(def->second.tag.code);
        const int morphVersion = morphShapeVersion(def->second.tag.code);
        std::string error;
        if (version > 0) {
            cached->valid = parseShape(def->second.tag.body, version, cached->shape);
        } else if (morphVersion > 0) {
            cached->morph = std::make_unique<MorphShape>();
            cached->valid = parseMorphShape(def->second.tag.body, morphVersion, *cached->morph, &error);
        } else if (text::isTextCharacter(def->second.tag.code)) {
            cached->valid = textShape(def->second, cached->shape);
            if (cached->valid)
                placeGlyphs(def->second, *cached);
        }
        if (!error.empty())
            diagnose("morph shape " + std::to_string(id) + ": " + error);
    }
    cached->cost = edgeCost(cached->shape);
    cached->extent = measureExtent(cached->shape);
    CachedShape* result = cached->valid ? cached.get() : nullptr;
    lib_->shapes.emplace(id, std::move(cached));
    return result;
}

void FrameRenderer::dropFlattened(CachedShape& s) {
    for (const Flattened& f : s.flattened)
        flattenedPoints_ -= f.points;
    s.flattened.clear();
}

FrameRenderer::CachedShape*
FrameRenderer::drawingShape(const std::shared_ptr<const std::vector<uint8_t>>& drawing) {
    std::unique_ptr<CachedDrawing>& e = drawings_[drawing.get()];
    if (e && e->owner.lock() == drawing)
        return e->shape->valid ? e->shape.get() : nullptr;
    if (e)
        dropFlattened(*e->shape); // another drawing at a freed one's address
    e = std::make_unique<CachedDrawing>();
    e->owner = drawing;
    e->shape = std::make_unique<CachedShape>();
    CachedShape& s = *e->shape;
    s.valid = parseShape(*drawing, 4, s.shape);
    s.cost = edgeCost(s.shape);
    s.extent = measureExtent(s.shape);
    return s.valid ? &s : nullptr;
}

FrameRenderer::CachedShape*
FrameRenderer::fieldShape(const std::shared_ptr<const runtime::SceneText>& field) {
    std::unique_ptr<CachedDrawing>& e = drawings_[field.get()];
    if (e && e->owner.lock() == field)
        return e->shape->valid ? e->shape.get() : nullptr;
    if (e)
        dropFlattened(*e->shape);
    e = std::make_unique<CachedDrawing>();
    e->owner = field;
    e->shape = std::make_unique<CachedShape>();
    CachedShape& s = *e->shape;
    std::string warning;
    const text::FontCatalog fonts(
        lib_->movie, [this](uint16_t id) { return font(id); }, deviceFonts_.get());
    text::TextDrawing drawing =
        text::layoutField(field->field, field->content, fonts, {field->scroll, field->hscroll, field->caret},
                          nullptr, true, &warning);
    if (!warning.empty())
        diagnose(warning);
    s.shape.bounds = drawing.bounds;
    for (size_t i = 0; i < drawing.runs.size(); ++i) {
        ShapeLayer& layer = s.shape.layers.emplace_back();
        layer.group = uint32_t(i);
        layer.fill.color = toRaster(drawing.runs[i].color);
        layer.path = std::move(drawing.runs[i].outline);
    }
    s.valid = true;
    s.cost = edgeCost(s.shape);
    s.extent = measureExtent(s.shape);
    return &s;
}

const text::Font* FrameRenderer::font(uint16_t id) {
    auto it = lib_->fonts.find(id);
    if (it != lib_->fonts.end())
        return it->second.get();
    std::unique_ptr<text::Font> font;
    const swf::Movie& movie = *lib_->movie;
    auto def = movie.dictionary.find(id);
    const int version = def == movie.dictionary.end() ? 0 : text::fontVersion(def->second.tag.code);
    if (version > 0) {
        font = std::make_unique<text::Font>();
        std::string warning;
        if (!text::parseFont(def->second.tag.body, version, *font, &warning))
            font.reset();
        if (!warning.empty())
            diagnose(warning);
        // The tags that add names, codes and zones to a font follow it at the top level.
        for (const swf::TagRecord& tag : font ? movie.tags : std::vector<swf::TagRecord>{}) {
            if (text::referencedFontId(tag.body) != id)
                continue;
            if (tag.code == swf::tag::DefineFontInfo || tag.code == swf::tag::DefineFontInfo2)
                text::applyFontInfo(tag.body, tag.code == swf::tag::DefineFontInfo ? 1 : 2, *font);
            else if (tag.code == swf::tag::DefineFontName)
                text::applyFontName(tag.body, *font);
            else if (tag.code == swf::tag::DefineFontAlignZones)
                text::applyFontAlignZones(tag.body, *font);
        }
    }
    const text::Font* result = font.get();
    lib_->fonts.emplace(id, std::move(font));
    return result;
}

// Text becomes a shape: one fill layer per run of one colour, outlines in the
// character's twips, so it is cached, clipped and colour-transformed like any shape.
bool FrameRenderer::textShape(const swf::Character& def, Shape& out) {
    text::TextDrawing drawing;
    std::string warning;
    const text::FontCatalog fonts(
        lib_->movie, [this](uint16_t id) { return font(id); }, deviceFonts_.get());
    const bool ok = text::drawText(def, fonts, drawing, &warning);
    if (!warning.empty())
        diagnose(warning);
    if (!ok)
        return false;
    out = Shape{};
    out.id = def.id;
    out.bounds = drawing.bounds;
    for (size_t i = 0; i < drawing.runs.size(); ++i) {
        ShapeLayer& layer = out.layers.emplace_back();
        layer.group = uint32_t(i); // runs overlap: each one lies on top of the ones before
        layer.fill.color = toRaster(drawing.runs[i].color);
        layer.path = std::move(drawing.runs[i].outline);
    }
    return true;
}

// Where static text's glyphs lie, when its matrix only scales and moves them and every
// run's glyphs were found: then its layers can be drawn glyph by glyph.
void FrameRenderer::placeGlyphs(const swf::Character& def, CachedShape& s) {
    const int version = text::staticTextVersion(def.tag.code);
    text::StaticText st;
    if (version == 0 || !text::parseStaticText(def.tag.body, version, st))
        return;
    const swf::Matrix& tm = st.matrix;
    if (tm.rotateSkew0 != 0 || tm.rotateSkew1 != 0)
        return;
    std::vector<std::vector<text::PlacedGlyph>> placed;
    text::layoutStaticText(
        st, [this](uint16_t id) { return font(id); }, nullptr, deviceFonts_.get(), &placed);
    if (placed.size() != s.shape.layers.size())
        return;
    const float a = float(tm.scaleX) / 65536.0f, d = float(tm.scaleY) / 65536.0f;
    for (auto& run : placed)
        for (text::PlacedGlyph& g : run) {
            g.x = a * g.x + float(tm.translateX);
            g.y = d * g.y + float(tm.translateY);
            g.scaleX *= a;
            g.scaleY *= d;
        }
    s.glyphs = std::move(placed);
}

// Draws static text glyph by glyph from kept coverage; false when it must be filled as
// outlines (a matrix that turns or mirrors it, aliased drawing, or glyphs too large).
bool FrameRenderer::drawGlyphs(const CachedShape& s, const raster::Matrix& m,
                               const raster::ColorTransform& cx, const raster::Mask* clip, Context& ctx) {
    if (s.glyphs.empty() || !ctx.antiAlias || m.b != 0 || m.c != 0 || !(m.a > 0) || !(m.d > 0))
        return false;
    glyphCache_->trim();
    // Every glyph's coverage first: one too large sends the whole text to the outlines.
    glyphPlaces_.clear();
    const bool evenOdd = !s.shape.nonZero;
    for (const auto& run : s.glyphs) {
        for (const text::PlacedGlyph& g : run) {
            const float x = m.a * g.x + m.tx, y = m.d * g.y + m.ty - ctx.bandY;
            if (!(std::fabs(x) < 1e6f && std::fabs(y) < 1e6f)) {
                glyphPlaces_.push_back({nullptr, 0, 0});
                continue;
            }
            const float qx = std::floor(x * 4), qy = std::floor(y * 4);
            const int px = int(std::floor(qx / 4)), py = int(std::floor(qy / 4));
            const GlyphCache::Coverage* cov =
                glyphCache_->get(rasterizer_, *g.outline, g.scaleX * m.a, g.scaleY * m.d, int(qx) - px * 4,
                                 int(qy) - py * 4, evenOdd);
            if (!cov)
                return false;
            glyphPlaces_.push_back({cov, px, py});
        }
    }
    size_t k = 0;
    for (size_t i = 0; i < s.glyphs.size(); ++i) {
        const raster::Color c = cx.apply(s.shape.layers[i].fill.color);
        const uint32_t color = raster::premultiply(c.r, c.g, c.b, c.a);
        for (size_t n = 0; n < s.glyphs[i].size(); ++n, ++k) {
            const GlyphPlace& p = glyphPlaces_[k];
            if (p.coverage && color != 0)
                GlyphCache::draw(ctx.surface, *p.coverage, p.x, p.y, color, clip, glyphRow_);
        }
    }
    return true;
}

const FrameRenderer::Flattened& FrameRenderer::flattened(CachedShape& s, const raster::Matrix& m,
                                                         float viewScale, Context& ctx, bool cull) {
    ++s.uses;
    const int width = ctx.surface.width, height = ctx.fullHeight;
    for (Flattened& f : s.flattened) {
        if (f.a == m.a && f.b == m.b && f.c == m.c && f.d == m.d && f.viewScale == viewScale &&
            f.culled == cull && (!f.partial || f.lastRender == renderCount_) &&
            (!cull || (f.tx == m.tx && f.ty == m.ty && f.width == width && f.height == height))) {
            f.lastUse = s.uses;
            f.lastRender = renderCount_;
            return f;
        }
    }
    // Replacing an outline this frame already drew would flatten it again on every
    // redraw when more instances show than there are entries: grow instead, if allowed.
    Flattened* f = nullptr;
    if (!s.flattened.empty())
        f = &*std::min_element(s.flattened.begin(), s.flattened.end(),
                               [](const Flattened& x, const Flattened& y) { return x.lastUse < y.lastUse; });
    const bool grow = s.flattened.size() < kFlattenedPerShape ||
                      (f->lastRender == renderCount_ && s.flattened.size() < kMaxFlattenedPerShape &&
                       flattenedPoints_ < kMaxFlattenedPoints);
    if (grow) {
        f = &s.flattened.emplace_back();
    } else {
        flattenedPoints_ -= f->points;
    }
    ++flattenCount_;
    f->a = m.a;
    f->b = m.b;
    f->c = m.c;
    f->d = m.d;
    f->viewScale = viewScale;
    f->culled = cull;
    f->tx = m.tx;
    f->ty = m.ty;
    f->width = width;
    f->height = height;
    f->lastUse = s.uses;
    // The visible area in the flattened paths' space (device pixels before the offset).
    const raster::Rect keep{-1 - m.tx, -1 - m.ty, float(width) + 1 - m.tx, float(height) + 1 - m.ty};
    f->lastRender = renderCount_;
    f->paths.resize(s.shape.layers.size());
    f->partial = false;
    const raster::Matrix linear{m.a, m.b, m.c, m.d, 0, 0};
    for (size_t i = 0; i < s.shape.layers.size(); ++i) {
        const ShapeLayer& layer = s.shape.layers[i];
        raster::Path& out = f->paths[i];
        out.clear();
        // Outlines stop at the frame's budget of points: a cut stroke keeps the pieces it
        // has, a cut fill is dropped (its open outline would fill the wrong area).
        const size_t left =
            kMaxOutlinePointsPerFrame - std::min(ctx.outlinePoints, kMaxOutlinePointsPerFrame);
        const bool whole =
            layer.isStroke
                ? strokeLayer(layer.line, layer.path, linear, viewScale, cull ? &keep : nullptr, left, out)
                : raster::flatten(layer.path, linear, kTolerance, out, cull ? &keep : nullptr, left);
        ctx.outlinePoints += out.points().size();
        if (!whole) {
            if (!layer.isStroke)
                out.clear();
            f->partial = true;
            notice(kOutlineNotice, "outlines past the frame's budget of " +
                                       std::to_string(kMaxOutlinePointsPerFrame) + " points are cut short");
        }
    }
    // What filling it costs at this place: strokes alone, the fills of a style group together.
    f->work = 0;
    std::vector<const raster::Path*> group;
    std::vector<double> weights;
    for (size_t i = 0; i < s.shape.layers.size();) {
        const ShapeLayer& layer = s.shape.layers[i];
        size_t end = i + 1;
        while (!layer.isStroke && end < s.shape.layers.size() && !s.shape.layers[end].isStroke &&
               s.shape.layers[end].group == layer.group)
            ++end;
        group.clear();
        weights.clear();
        for (size_t k = i; k < end; ++k) {
            const ShapeLayer& l = s.shape.layers[k];
            const FillStyle::Kind kind = l.isStroke ? l.line.fill.kind : l.fill.kind;
            group.push_back(&f->paths[k]);
            weights.push_back(kind == FillStyle::Kind::Solid ? 1 : kind == FillStyle::Kind::Gradient ? 2 : 4);
        }
        f->work += fillWork(group, weights, m.tx, m.ty, width, height);
        i = end;
    }
    f->points = 0;
    f->bounds = {};
    bool any = false;
    for (const raster::Path& p : f->paths) {
        f->points += p.points().size();
        const raster::Rect b = p.bounds();
        if (p.empty() || b.x1 < b.x0 || b.y1 < b.y0)
            continue;
        f->bounds = !any ? b
                         : raster::Rect{std::min(f->bounds.x0, b.x0), std::min(f->bounds.y0, b.y0),
                                        std::max(f->bounds.x1, b.x1), std::max(f->bounds.y1, b.y1)};
        any = true;
    }
    flattenedPoints_ += f->points;
    return *f;
}

raster::Mask* FrameRenderer::acquireMask(int width, int height, Context& ctx) {
    if (masksInUse_ >= kMaxMasks)
        return nullptr;
    // Counted as if the mask covered the whole surface, each band anew: every band then
    // gets the masks the whole frame would.
    const uint64_t pixels = uint64_t(width) * uint64_t(std::max(height, ctx.fullHeight));
    if (ctx.layerPixels + pixels > kMaxLayerPixelsPerFrame) {
        notice(kLayerNotice, "offscreen layers past the frame's budget are drawn unclipped");
        return nullptr;
    }
    ctx.layerPixels += pixels;
    if (masks_.size() <= masksInUse_)
        masks_.push_back(std::make_unique<raster::Mask>());
    raster::Mask* mask = masks_[masksInUse_++].get();
    mask->reset(width, height);
    return mask;
}

void FrameRenderer::releaseMask() {
    if (masksInUse_ > 0)
        --masksInUse_;
}

void FrameRenderer::diagnose(std::string line) {
    // Bounded: a hostile movie must not grow this without end.
    if (diagnostics_.size() < 1000) {
        notices_.push_back(line); // said once, like the budgets' notices
        diagnostics_.push_back(std::move(line));
    }
}

// Bitmaps are decoded on first use, once per character; the decoder counts every
// movie's pixels against its cap.
const swf::media::Bitmap* FrameRenderer::bitmap(uint16_t id) {
    if (!lib_)
        return nullptr;
    auto it = lib_->bitmaps.find(id);
    if (it != lib_->bitmaps.end())
        return it->second->bitmap ? &*it->second->bitmap : nullptr;
    auto entry = std::make_unique<CachedBitmap>();
    CachedBitmap* e = entry.get();
    lib_->bitmaps.emplace(id, std::move(entry));
    const swf::Movie& movie = *lib_->movie;
    const auto c = movie.dictionary.find(id);
    if (c == movie.dictionary.end()) {
        diagnose("a fill names bitmap " + std::to_string(id) + ", which the movie does not define");
        return nullptr;
    }
    const swf::TagRecord& tag = c->second.tag;
    if (!swf::media::isBitmapTag(tag.code)) {
        diagnose("a fill names character " + std::to_string(id) + ", which is a " + swf::tagName(tag.code) +
                 ", not a bitmap");
        return nullptr;
    }
    auto& decoder = lib_->bitmapDecoder;
    if (!decoder) {
        decoder = std::make_unique<swf::media::BitmapDecoder>(bitmapLimits_);
        for (const swf::TagRecord& t : movie.tags)
            if (t.code == swf::media::tag::JPEGTables) {
                decoder->setJpegTables(t.body);
                break;
            }
    }
    const auto body = tag.body.size() >= 2 ? tag.body.subspan(2) : std::span<const uint8_t>{};
    swf::media::Decoded d = decoder->decode(tag.code, body);
    if (!d.diagnostic.empty())
        diagnose("bitmap " + std::to_string(id) + ": " + d.diagnostic);
    e->bitmap = std::move(d.bitmap);
    if (e->bitmap && (e->bitmap->width <= 0 || e->bitmap->height <= 0))
        e->bitmap.reset();
    if (e->bitmap)
        swf::media::padRows(*e->bitmap);
    return e->bitmap ? &*e->bitmap : nullptr;
}

// The paint of a fill style under the shape's matrix and colour transform; false for
// fills that are not drawn.
bool FrameRenderer::layerPaint(const FillStyle& style, const raster::Matrix& m,
                               const raster::ColorTransform& cx, bool antiAlias, raster::Paint& paint) {
    if (style.kind == FillStyle::Kind::Solid) {
        paint = raster::Paint::solid(style.color);
    } else if (style.kind == FillStyle::Kind::Gradient) {
        raster::Gradient g = style.gradient;
        g.toDevice = m * g.toDevice;
        paint = raster::Paint::fromGradient(g);
    } else {
        // A fill naming no bitmap draws nothing.
        const swf::media::Bitmap* b = bitmap(style.bitmapId);
        if (!b)
            return false;
        raster::BitmapPaint bp;
        bp.pixels = b->pixels.data();
        bp.width = b->width;
        bp.height = b->height;
        bp.rowPixels = b->rowPixels;
        bp.toDevice = m * style.bitmapMatrix;
        bp.repeat = style.bitmapRepeat;
        // Low quality draws every bitmap unsmoothed.
        bp.smooth = style.bitmapSmooth && antiAlias;
        paint = raster::Paint::fromBitmap(bp);
    }
    if (!cx.isIdentity())
        paint = paint.transformed(cx);
    return true;
}

void FrameRenderer::drawShape(CachedShape& s, const raster::Matrix& m, const raster::ColorTransform& cx,
                              const raster::Mask* clip, raster::Mask* intoMask, Context& ctx) {
    // Out of sight: nothing is flattened. Partly in sight: only what is near the surface
    // is flattened finely and outlined.
    if (!s.extent.any)
        return;
    const raster::Rect box = deviceBox(s.extent, m, ctx.viewScale);
    const float w = float(ctx.surface.width), h = float(ctx.fullHeight);
    if (box.x1 < -1 || box.y1 < -1 || box.x0 > w + 1 || box.y0 > h + 1)
        return;
    // One reaching only a little past the surface is flattened whole: that outline serves
    // it wherever it moves in sight.
    constexpr float kWholeMargin = 16;
    const bool cull = !(box.x0 >= -kWholeMargin && box.y0 >= -kWholeMargin && box.x1 <= w + kWholeMargin &&
                        box.y1 <= h + kWholeMargin);
    const size_t visit = ctx.visit++;
    if (ctx.firstBand) {
        bool fits = ctx.edges + s.cost <= kMaxEdgesPerFrame;
        if (fits) {
            ctx.edges += s.cost;
            // A shape only counted here is drawn by a later band, which outlines it then.
            if (!ctx.countOnly) {
                const Flattened& f = flattened(s, m, ctx.viewScale, ctx, cull);
                fits = ctx.fillWork + f.work <= kMaxFillWorkPerFrame;
                if (fits)
                    ctx.fillWork += f.work;
                else
                    notice(kWorkNotice, "shapes past the frame's budget of drawing work are skipped");
            }
        } else {
            notice(kEdgeNotice, "shapes past the frame's budget of " + std::to_string(kMaxEdgesPerFrame) +
                                    " edges are skipped");
        }
        ctx.admitted.push_back(fits);
    }
    if (visit >= ctx.admitted.size() || !ctx.admitted[visit] || ctx.countOnly)
        return;
    const Flattened& f = flattened(s, m, ctx.viewScale, ctx, cull);
    // Shapes wholly outside the band cost nothing more (their paints are not even made).
    const float top = f.bounds.y0 + m.ty - ctx.bandY, bottom = f.bounds.y1 + m.ty - ctx.bandY;
    if ((bottom < 0 || top > float(ctx.surface.height)) && std::isfinite(top) && std::isfinite(bottom))
        return;
    if (ctx.clearPending && !intoMask) {
        if (!clip && !ctx.inLayer && s.glyphs.empty() && coversBand(s, f, m, cx, ctx))
            ctx.clearPending = false;
        else
            clearBand(ctx);
    }
    if (!intoMask && drawGlyphs(s, m, cx, clip, ctx))
        return;
    const auto& layers = s.shape.layers;
    raster::FillOptions opt;
    opt.antiAlias = ctx.antiAlias;
    opt.clip = clip;
    opt.dx = m.tx;
    opt.dy = m.ty - ctx.bandY;
    opt.paintRow = int(ctx.bandY);
    for (size_t i = 0; i < layers.size();) {
        const ShapeLayer& layer = layers[i];
        if (!layer.isStroke) {
            // The fills of one style group meet edge to edge: they are drawn together so
            // that their shared edges show no seam.
            size_t end = i + 1;
            while (end < layers.size() && !layers[end].isStroke && layers[end].group == layer.group)
                ++end;
            opt.rule = s.shape.nonZero ? raster::FillRule::NonZero : raster::FillRule::EvenOdd;
            if (intoMask) {
                ctx.maskPaths.clear();
                for (size_t k = i; k < end; ++k)
                    ctx.maskPaths.push_back(&f.paths[k]);
                rasterizer_.fillMaskTogether(*intoMask, ctx.maskPaths, opt);
            } else {
                ctx.fills.clear();
                for (size_t k = i; k < end; ++k) {
                    raster::Paint paint;
                    if (!f.paths[k].empty() && layerPaint(layers[k].fill, m, cx, ctx.antiAlias, paint))
                        ctx.fills.push_back({&f.paths[k], paint});
                }
                rasterizer_.fillTogether(ctx.surface, ctx.fills, opt);
            }
            i = end;
            continue;
        }
        const raster::Path& path = f.paths[i++];
        if (path.empty())
            continue;
        opt.rule = raster::FillRule::NonZero;
        if (intoMask) {
            rasterizer_.fillMask(*intoMask, path, opt);
            continue;
        }
        raster::Paint paint;
        if (layerPaint(layer.line.fill, m, cx, ctx.antiAlias, paint))
            rasterizer_.fill(ctx.surface, path, paint, opt);
    }
}

void FrameRenderer::clearBand(Context& ctx) {
    if (!ctx.clearPending)
        return;
    raster::clear(ctx.surface, ctx.background);
    ctx.clearPending = false;
}

// Whether the shape's first fill is one opaque rectangle, alone in its style group, over
// every pixel of the band: each of them then gets exactly the fill's colour.
bool FrameRenderer::coversBand(const CachedShape& s, const Flattened& f, const raster::Matrix& m,
                               const raster::ColorTransform& cx, Context& ctx) {
    const auto& layers = s.shape.layers;
    if (layers.empty() || layers[0].isStroke || f.paths.empty() ||
        (layers.size() > 1 && !layers[1].isStroke && layers[1].group == layers[0].group))
        return false;
    const raster::Path& path = f.paths[0];
    if (path.contours().size() != 1)
        return false;
    // The distinct points of the contour, without the closing repeat.
    raster::Point corner[4];
    int n = 0;
    const raster::Path::Contour& c = path.contours()[0];
    for (uint32_t i = 0; i < c.count; ++i) {
        const raster::Point p = path.points()[c.first + i];
        if (n > 0 && p.x == corner[n - 1].x && p.y == corner[n - 1].y)
            continue;
        if (n == 4) {
            if (p.x == corner[0].x && p.y == corner[0].y && i + 1 == c.count)
                break;
            return false;
        }
        corner[n++] = p;
    }
    if (n != 4)
        return false;
    // Four corners in turn, each edge along an axis, spanning a box of some area.
    for (int i = 0; i < 4; ++i) {
        const raster::Point a = corner[i], b = corner[(i + 1) % 4];
        if ((a.x == b.x) == (a.y == b.y))
            return false;
    }
    const float x0 = std::min(corner[0].x, corner[2].x) + m.tx,
                x1 = std::max(corner[0].x, corner[2].x) + m.tx;
    const float y0 = std::min(corner[0].y, corner[2].y) + m.ty - ctx.bandY,
                y1 = std::max(corner[0].y, corner[2].y) + m.ty - ctx.bandY;
    if (!(x0 <= 0 && y0 <= 0 && x1 >= float(ctx.surface.width) && y1 >= float(ctx.surface.height)))
        return false;
    raster::Paint paint;
    if (!layerPaint(layers[0].fill, m, cx, ctx.antiAlias, paint))
        return false;
    if (paint.kind == raster::Paint::Kind::Solid)
        return paint.color.a == 255;
    if (paint.kind != raster::Paint::Kind::Gradient || paint.gradient.stopCount == 0)
        return false;
    for (int i = 0; i < paint.gradient.stopCount; ++i)
        if (paint.gradient.stops[size_t(i)].color.a != 255)
            return false;
    return true;
}

FrameRenderer::CachedShape* FrameRenderer::shapeAt(const runtime::SceneNode& obj) {
    CachedShape* s = shape(obj.characterId);
    if (!s || !s->morph)
        return s;
    std::unique_ptr<CachedShape>& at = s->ratios[obj.ratio];
    if (!at) {
        if (s->ratios.size() > kMorphRatiosPerShape) {
            // The least recently drawn ratio other than this one goes.
            auto old = s->ratios.end();
            for (auto it = s->ratios.begin(); it != s->ratios.end(); ++it)
                if (it->second &&
                    (old == s->ratios.end() || it->second->lastRender < old->second->lastRender))
                    old = it;
            dropMorphRatio(*old->second);
            s->ratios.erase(old);
        }
        at = std::make_unique<CachedShape>();
        size_t unpaired = 0;
        at->valid = true;
        at->shape = morphShapeAt(*s->morph, obj.ratio, &unpaired);
        at->cost = edgeCost(at->shape);
        at->extent = measureExtent(at->shape);
        morphEdges_ += std::max(at->cost, kMorphEdgeFloor);
        if (unpaired > 0 && !s->diagnosed) {
            s->diagnosed = true;
            diagnose("morph shape " + std::to_string(obj.characterId) + ": " + std::to_string(unpaired) +
                     " start edges have no end edge; they keep their start shape");
        }
    }
    at->lastRender = renderCount_;
    return at.get();
}

void FrameRenderer::dropMorphRatio(CachedShape& s) {
    dropFlattened(s);
    morphEdges_ -= std::max(s.cost, kMorphEdgeFloor);
}

void FrameRenderer::trimMorphs() {
    for (const auto& library : libraries_)
        for (auto& entry : library->shapes)
            std::erase_if(entry.second->ratios, [&](auto& r) {
                if (r.second->lastRender == renderCount_)
                    return false;
                dropMorphRatio(*r.second);
                return true;
            });
}

void FrameRenderer::drawObject(const runtime::SceneNode& obj, const raster::Matrix& m,
                               const raster::ColorTransform& cx, const raster::Mask* clip, Context& ctx) {
    if (obj.characterId == 0) {
        if (obj.drawing)
            if (CachedShape* s = drawingShape(obj.drawing))
                drawShape(*s, m, cx, clip, ctx.intoMask, ctx);
        if (obj.text)
            if (CachedShape* s = fieldShape(obj.text))
                drawShape(*s, m, cx, clip, ctx.intoMask, ctx);
        const GridScope* const outer = ctx.grid;
        GridScope scope;
        if (obj.definedBy && gridScope(obj, m, scope))
            ctx.grid = &scope;
        else
            ctx.grid = nullptr; // a grid bends only its own container's shapes
        drawList(obj.children, m, cx, clip, ctx);
        ctx.grid = outer;
    } else if (CachedShape* s = shapeAt(obj)) {
        const GridScope* g = ctx.grid;
        if (g && &obj >= g->children->data() && &obj < g->children->data() + g->children->size())
            if (CachedShape* w = warpedShape(*g, obj, *s)) {
                // The container's matrix as it reaches here (an offscreen layer moves it).
                raster::Matrix inverse, container = g->matrix;
                if (toRaster(obj.matrix).invert(&inverse))
                    container = m * inverse;
                return drawShape(*w, container, cx, clip, ctx.intoMask, ctx);
            }
        drawShape(*s, m, cx, clip, ctx.intoMask, ctx);
    }
}

bool FrameRenderer::gridScope(const runtime::SceneNode& obj, const raster::Matrix& m, GridScope& out) {
    if (!lib_->grids)
        lib_->grids = readScalingGrids(*lib_->movie);
    const auto grid = lib_->grids->find(obj.definedBy);
    const raster::Matrix own = toRaster(obj.matrix);
    // A rotated or skewed instance is only scaled, as a whole.
    if (grid == lib_->grids->end() || own.b != 0 || own.c != 0)
        return false;
    // The content's bounds, in the container's twips.
    raster::Rect bounds;
    bool any = false;
    for (const runtime::SceneNode& child : obj.children) {
        if (child.characterId == 0 || child.clipDepth != 0 || !child.visible)
            continue;
        const CachedShape* s = shapeAt(child);
        if (!s || !s->extent.any)
            continue;
        const raster::Rect r = mappedBounds(s->extent.box, toRaster(child.matrix));
        bounds = any ? raster::Rect{std::min(bounds.x0, r.x0), std::min(bounds.y0, r.y0),
                                    std::max(bounds.x1, r.x1), std::max(bounds.y1, r.y1)}
                     : r;
        any = true;
    }
    out.scaleX = std::fabs(own.a);
    out.scaleY = std::fabs(own.d);
    if (!any || !out.warp.set(bounds, grid->second, out.scaleX, out.scaleY))
        return false;
    out.children = &obj.children;
    out.owner = obj.definedBy;
    out.matrix = m;
    return true;
}

FrameRenderer::CachedShape* FrameRenderer::warpedShape(const GridScope& g, const runtime::SceneNode& obj,
                                                       CachedShape& s) {
    const raster::Matrix c = toRaster(obj.matrix);
    std::vector<float> key{g.scaleX,        g.scaleY, c.a, c.b, c.c, c.d, c.tx, c.ty, float(obj.characterId),
                           float(obj.ratio)};
    Library::Warped& w = lib_->warped[{g.owner, obj.depth}];
    if (!w.shape || w.key != key) {
        if (w.shape)
            dropFlattened(*w.shape);
        w.key = std::move(key);
        w.shape = std::make_unique<CachedShape>();
        w.shape->shape = warpShape(s.shape, c, g.warp);
        w.shape->valid = true;
        w.shape->cost = edgeCost(w.shape->shape);
        w.shape->extent = measureExtent(w.shape->shape);
    }
    return w.shape.get();
}

bool FrameRenderer::objectBounds(const runtime::SceneNode& obj, const raster::Matrix& m, raster::Rect& out) {
    bool any = false;
    auto add = [&](const raster::Rect& r) {
        if (!(r.x0 <= r.x1 && r.y0 <= r.y1))
            return; // empty, or not finite
        out = any ? raster::Rect{std::min(out.x0, r.x0), std::min(out.y0, r.y0), std::max(out.x1, r.x1),
                                 std::max(out.y1, r.y1)}
                  : r;
        any = true;
    };
    if (obj.characterId == 0) {
        if (obj.drawing)
            if (CachedShape* s = drawingShape(obj.drawing); s && s->extent.any)
                add(deviceBox(s->extent, m, viewScale_));
        if (obj.text)
            if (CachedShape* s = fieldShape(obj.text); s && s->extent.any)
                add(deviceBox(s->extent, m, viewScale_));
        for (const runtime::SceneNode& child : obj.children) {
            if (child.clipDepth != 0 || !child.visible)
                continue;
            Library* const outer = lib_;
            raster::Rect r;
            if (useLibrary(child.movie ? child.movie : sceneMovie_) &&
                objectBounds(child, m * toRaster(child.matrix), r))
                add(r);
            lib_ = outer;
        }
    } else if (CachedShape* s = shapeAt(obj)) {
        if (s->extent.any)
            add(deviceBox(s->extent, m, viewScale_));
    }
    return any;
}

// Whether the object is drawn on its own layer first: blend modes and filters need it, and
// a cached bitmap is faded as one picture (its parts do not show through each other).
bool FrameRenderer::needsLayer(const runtime::SceneNode& obj, const raster::ColorTransform& cx) {
    return obj.blendMode > uint8_t(filters::BlendMode::Normal) || !obj.filters.empty() ||
           (obj.cacheAsBitmap && obj.characterId == 0 && (cx.aMul != 1 || cx.aAdd != 0));
}

void FrameRenderer::drawLayered(const runtime::SceneNode& obj, const raster::Matrix& m,
                                const raster::ColorTransform& cx, const raster::Mask* clip, Context& ctx) {
    bool known = true;
    const filters::BlendMode mode = filters::blendModeOf(obj.blendMode, &known);
    if (!known)
        notice(kBlendNotice,
               "blend mode " + std::to_string(obj.blendMode) + " is not known; drawn as normal");
    auto countOnly = [&] {
        const bool was = ctx.countOnly;
        ctx.countOnly = true;
        drawObject(obj, m, cx, clip, ctx);
        ctx.countOnly = was;
    };
    if (ctx.countOnly)
        return drawObject(obj, m, cx, clip, ctx);
    clearBand(ctx);
    // Alpha and erase change the layer they are drawn into; on the stage they show nothing.
    if ((mode == filters::BlendMode::Alpha || mode == filters::BlendMode::Erase) && !ctx.inLayer)
        return countOnly();
    std::vector<filters::Filter> list;
    int reach = 0;
    for (const swf::Filter& raw : obj.filters) {
        filters::Filter f;
        if (!filters::parseFilter(raw.id, raw.data, f)) {
            notice(kFilterNotice,
                   "a filter of kind " + std::to_string(raw.id) + " could not be read; skipped");
            continue;
        }
        reach += filters::filterReach(f, ctx.stageScaleX, ctx.stageScaleY);
        list.push_back(std::move(f));
    }
    raster::Rect b;
    if (!objectBounds(obj, m, b))
        return countOnly();
    // The object's pixels and what its filters add, a pixel more for anti-aliasing; what
    // lies off the surface only as far as the filters reach in from there.
    reach = std::min(reach, kMaxFilterReach) + 1;
    const float w = float(ctx.surface.width), full = float(ctx.fullHeight), grow = float(reach);
    const auto edge = [](float v, float lo, float hi) { return int(std::clamp(v, lo, hi)); };
    const int x0 = edge(std::floor(b.x0) - grow, -grow, w + grow),
              x1 = edge(std::ceil(b.x1) + grow, -grow, w + grow);
    const int fy0 = edge(std::floor(b.y0) - grow, -grow, full + grow);
    const int fy1 = edge(std::ceil(b.y1) + grow, -grow, full + grow);
    const int top = int(ctx.bandY), bottom = top + ctx.surface.height;
    const int y0 = std::clamp(fy0, top - reach, bottom + reach),
              y1 = std::clamp(fy1, top - reach, bottom + reach);
    // Counted at the rows the whole frame needs, each band anew, like the clip masks.
    const uint64_t pixels =
        uint64_t(std::max(0, x1 - x0)) * uint64_t(std::max(0, fy1 - fy0)) * kLayerPixelCost;
    if (ctx.layerPixels + pixels > kMaxLayerPixelsPerFrame) {
        notice(kBlendLayerNotice,
               "offscreen layers past the frame's budget are drawn without their blend mode "
               "and filters");
        drawObject(obj, m, cx, clip, ctx);
        return;
    }
    ctx.layerPixels += pixels;
    // Rows and columns of the surface the layer covers.
    const int cx0 = std::max(x0, 0), cx1 = std::min(x1, ctx.surface.width);
    const int cy0 = std::max(y0, top), cy1 = std::min(y1, bottom);
    if (cx1 <= cx0 || cy1 <= cy0)
        return countOnly();
    const int lw = x1 - x0, lh = y1 - y0;
    if (layers_.size() <= layersInUse_)
        layers_.push_back(std::make_unique<std::vector<uint8_t>>());
    std::vector<uint8_t>& buf = *layers_[layersInUse_++];
    buf.assign(size_t(lw) * size_t(lh) * 4, 0);
    const raster::Surface outer = ctx.surface;
    const float outerY = ctx.bandY;
    const bool outerInLayer = ctx.inLayer;
    ctx.surface = {buf.data(), lw, lh, std::ptrdiff_t{lw} * 4};
    ctx.bandY = float(y0);
    ctx.inLayer = true;
    drawObject(obj, raster::Matrix{1, 0, 0, 1, float(-x0), 0} * m, raster::ColorTransform{}, nullptr, ctx);
    ctx.surface = outer;
    ctx.bandY = outerY;
    ctx.inLayer = outerInLayer;
    uint64_t work = 0;
    for (const filters::Filter& f : list)
        work += pixels / kLayerPixelCost * uint64_t(std::max(f.passes, 1)); // as the whole frame needs
    if (ctx.filterWork + work > kMaxFilterWorkPerFrame) {
        notice(kFilterWorkNotice, "filters past the frame's budget of work are left out");
        list.clear();
    }
    ctx.filterWork += work;
    for (const filters::Filter& f : list)
        filters::applyFilter(f, buf.data(), lw, lh, std::ptrdiff_t{lw} * 4, ctx.stageScaleX, ctx.stageScaleY,
                             filterScratch_);
    // The object's colour transform applies to the layer as a whole, as to one picture,
    // filters included.
    const bool transform = !cx.isIdentity();
    for (int y = cy0; y < cy1; ++y) {
        uint8_t* src = buf.data() + (size_t(y - y0) * size_t(lw) + size_t(cx0 - x0)) * 4;
        if (transform)
            filters::transformRow(src, cx1 - cx0, cx);
        const int oy = y - int(outerY);
        const uint8_t* coverage = nullptr;
        if (clip) {
            if (oy >= clip->height() || cx1 > clip->width())
                continue;
            coverage = clip->row(oy) + cx0;
        }
        filters::blendRow(outer.row(oy) + std::ptrdiff_t{cx0} * 4, src, coverage, cx1 - cx0, mode);
    }
    --layersInUse_;
}

void FrameRenderer::drawList(const std::vector<runtime::SceneNode>& list, const raster::Matrix& m,
                             const raster::ColorTransform& cx, const raster::Mask* clip, Context& ctx) {
    struct Layer {
        int32_t untilDepth;
        raster::Mask* mask;
    };
    std::vector<Layer> layers;
    Library* const outerLibrary = lib_;
    for (const runtime::SceneNode& obj : list) {
        const int32_t depth = obj.depth;
        while (!layers.empty() && depth > layers.back().untilDepth) {
            layers.pop_back();
            releaseMask();
        }
        // Characters imported from another movie are read from that movie's dictionary.
        lib_ = outerLibrary;
        if (!useLibrary(obj.movie ? obj.movie : sceneMovie_))
            continue;
        const raster::Mask* current = layers.empty() ? clip : layers.back().mask;
        const raster::Matrix om = m * toRaster(obj.matrix);
        if (obj.clipDepth > 0) {
            // A clip layer is never drawn itself; inside a mask being built it is ignored.
            if (ctx.intoMask || obj.clipDepth <= depth)
                continue;
            raster::Mask* mask = acquireMask(ctx.surface.width, ctx.surface.height, ctx);
            if (!mask)
                continue;
            raster::Mask* outer = ctx.intoMask;
            ctx.intoMask = mask;
            drawObject(obj, om, cx, current, ctx);
            ctx.intoMask = outer;
            layers.push_back({obj.clipDepth, mask});
            continue;
        }
        if (!obj.visible)
            continue;
        const raster::ColorTransform ocx = cx * toRaster(obj.colorTransform);
        if (!ctx.intoMask && needsLayer(obj, ocx))
            drawLayered(obj, om, ocx, current, ctx);
        else
            drawObject(obj, om, ocx, current, ctx);
    }
    lib_ = outerLibrary;
    for (size_t i = 0; i < layers.size(); ++i)
        releaseMask();
}

void FrameRenderer::render(uint8_t* rgba, int width, int height, int stride, int scaleMode,
                           std::string_view salign, bool highQuality) {
    if (sceneStale_) {
        if (root_) {
            root_->snapshot(scene_);
        } else {
            scene_.movie = nullptr;
            scene_.nodes.clear();
            scene_.objectsCapped = false;
        }
        sceneStale_ = false;
    }
    render(scene_, rgba, width, height, stride, scaleMode, salign, highQuality);
}

void FrameRenderer::render(const runtime::Scene& scene, uint8_t* rgba, int width, int height, int stride,
                           int scaleMode, std::string_view salign, bool highQuality) {
    if (!rgba || width <= 0 || height <= 0)
        return;
    Context ctx;
    ctx.surface = {rgba, width, height, stride};
    ctx.antiAlias = highQuality;
    const swf::Movie* movie = scene.movie && scene.movie->valid ? scene.movie : nullptr;
    if (!movie) {
        raster::clear(ctx.surface, kWhite);
        return;
    }
    if (libraries_.empty() || libraries_.front()->movie != movie) {
        // Another movie: nothing cached for the last one applies, and its notices are said anew.
        dropLibraries();
        noticed_ = 0;
        diagnostics_.clear();
    }
    lib_ = nullptr;
    useLibrary(movie);
    sceneMovie_ = movie;
    raster::Color bg = movie->background ? toRaster(*movie->background) : kWhite;
    bg.a = 255;
    const swf::ViewTransform vt =
        swf::viewportTransform(movie->header.stage, width, height, scaleMode, salign);
    const raster::Matrix base{float(vt.scaleX),    0, 0, float(vt.scaleY), float(vt.translateX),
                              float(vt.translateY)};
    ctx.viewScale = std::sqrt(float(vt.scaleX * vt.scaleX + vt.scaleY * vt.scaleY) * 0.5f);
    ctx.stageScaleX = float(std::fabs(vt.scaleX)) * 20;
    ctx.stageScaleY = float(std::fabs(vt.scaleY)) * 20;
    viewScale_ = ctx.viewScale;
    if (scene.objectsCapped)
        notice(kObjectNotice, "placements past " + std::to_string(runtime::kMaxDisplayObjects) +
                                  " display objects are dropped");
    if (uint64_t(width) * uint64_t(height) > kMaxLayerPixelsPerFrame) {
        // Keep no masks of earlier, smaller frames beyond what this size allows.
        masks_.clear();
    }
    // Drawings no scene holds any more go.
    for (auto it = drawings_.begin(); it != drawings_.end();) {
        if (it->second->owner.expired()) {
            dropFlattened(*it->second->shape);
            it = drawings_.erase(it);
        } else {
            ++it;
        }
    }
    if (flattenedPoints_ > kMaxCachedPoints)
        trimOutlines();
    if (morphEdges_ > kMaxMorphEdges)
        trimMorphs();
    ++renderCount_;
    int rows = bandRows_;
    if (rows < 0) {
        rows = height;
        if (int64_t{width} * height >= kBandedPixels)
            rows = int(std::clamp<size_t>(kBandBytes / (size_t(width) * 4), kMinBandRows, kMaxBandRows));
    }
    if (rows == 0)
        rows = height;
    ctx.fullHeight = height;
    for (int y = 0; y < height; y += rows) {
        ctx.surface = {rgba + std::ptrdiff_t{y} * stride, width, std::min(rows, height - y), stride};
        // Cleared band by band, when the first shape drawn needs it: the band's pixels are
        // still in the cache when that shape lands.
        ctx.clearPending = true;
        ctx.background = bg;
        ctx.bandY = float(y);
        ctx.visit = 0;
        ctx.layerPixels = 0;
        ctx.filterWork = 0;
        masksInUse_ = 0;
        layersInUse_ = 0;
        lib_ = libraries_.front().get();
        drawList(scene.nodes, base, raster::ColorTransform{}, nullptr, ctx);
        clearBand(ctx);
        ctx.firstBand = false;
    }
}

void FrameRenderer::trimOutlines() {
    for (bool all : {false, true}) {
        const auto trim = [&](CachedShape& s) {
            std::erase_if(s.flattened, [&](const Flattened& f) {
                if (!all && f.lastRender == renderCount_)
                    return false;
                flattenedPoints_ -= f.points;
                return true;
            });
        };
        for (const auto& library : libraries_) {
            for (auto& entry : library->shapes) {
                trim(*entry.second);
                for (auto& r : entry.second->ratios)
                    trim(*r.second);
            }
            for (auto& entry : library->warped)
                trim(*entry.second.shape);
        }
        for (auto& entry : drawings_)
            trim(*entry.second->shape);
        if (flattenedPoints_ <= 2 * kMaxCachedPoints)
            return;
    }
}

void FrameRenderer::notice(unsigned kind, const std::string& text) {
    if (noticed_ & kind)
        return;
    noticed_ |= kind;
    notices_.push_back(text);
}

std::vector<std::string> FrameRenderer::takeNotices() {
    return std::exchange(notices_, {});
}

} // namespace vexlo::swf::render
