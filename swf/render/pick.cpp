// Hit testing: which node of a scene lies under a point of the view. Shapes are
// tested against their fills as drawn (the shape's winding rule) and their strokes;
// text by its bounds. Outlines are flattened once per character, in its own twips,
// and kept apart from the drawing caches, which hold device-space outlines.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "swf/reader.h"
#include "swf/render/morph.h"
#include "swf/render/renderer.h"
#include "swf/text/static_text.h"
#include "swf/viewport.h"

namespace vexlo::swf::render {

namespace {

// Curves are flattened this close (twips) for hit tests: a twentieth of a pixel at 100 %.
constexpr float kPickTolerance = 1;
// Outlines kept for hit tests; past this many characters they are all dropped and made anew.
constexpr size_t kMaxPickShapes = 4096;
constexpr size_t kMaxPickPoints = size_t{1} << 20; // per character
// Drawings (their bodies) kept for hit tests before they are all dropped.
constexpr size_t kMaxPickDrawingBytes = size_t{64} << 20;
// Nesting followed below a node; deeper content is not hit (the display list caps it anyway).
constexpr int kMaxPickDepth = 64;

// A point exactly on an outline is outside the fill.
bool insideFill(const raster::Path& path, raster::Point p, bool nonZero) {
    int winding = 0;
    const auto& pts = path.points();
    for (const auto& c : path.contours()) {
        for (uint32_t i = 0; i < c.count; ++i) {
            const raster::Point a = pts[c.first + i], b = pts[c.first + (i + 1) % c.count];
            const double cross =
                (double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x);
            if (cross == 0 && p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) &&
                p.y >= std::min(a.y, b.y) && p.y <= std::max(a.y, b.y))
                return false;
            if ((a.y <= p.y) == (b.y <= p.y))
                continue;
            const float t = (p.y - a.y) / (b.y - a.y);
            if (a.x + t * (b.x - a.x) > p.x)
                winding += b.y > a.y ? 1 : -1;
        }
    }
    return nonZero ? winding != 0 : (winding & 1) != 0;
}

bool nearStroke(const raster::Path& path, raster::Point p, float halfWidth) {
    const auto& pts = path.points();
    const double hw2 = double(halfWidth) * halfWidth;
    for (const auto& c : path.contours()) {
        const uint32_t segments = c.closed ? c.count : (c.count > 0 ? c.count - 1 : 0);
        for (uint32_t i = 0; i < std::max<uint32_t>(segments, c.count == 1 ? 1 : 0); ++i) {
            const raster::Point a = pts[c.first + i], b = pts[c.first + (i + 1) % c.count];
            const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len2 = dx * dx + dy * dy;
            const double px = double(p.x) - a.x, py = double(p.y) - a.y;
            const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
            const double ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey <= hw2)
                return true;
        }
    }
    return false;
}

} // namespace

struct PickCache {
    struct Layer {
        bool stroke = false;
        float halfWidth = 0; // strokes, twips
        raster::Path path;   // fills: closed contours; strokes: polylines
    };
    struct Entry {
        bool nonZero = false;
        std::optional<raster::Rect> box; // text: hit by its bounds
        std::vector<Layer> layers;
    };
    // Characters are known by their movie's bytes, which the cache keeps alive: a movie
    // freed and another loaded at its address never finds the old outlines.
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> movies;
    std::map<std::tuple<const std::vector<uint8_t>*, uint16_t, int>, Entry> entries;
    // What scripts drew, by the drawing's body, which the entry keeps alive.
    std::map<const std::vector<uint8_t>*, std::pair<std::shared_ptr<const std::vector<uint8_t>>, Entry>>
        drawings;
    size_t drawingBytes = 0;
};

namespace {

void addShape(const Shape& shape, PickCache::Entry& e) {
    e.nonZero = shape.nonZero;
    for (const ShapeLayer& layer : shape.layers) {
        PickCache::Layer& out = e.layers.emplace_back();
        out.stroke = layer.isStroke;
        if (out.stroke)
            out.halfWidth =
                std::isfinite(layer.line.width) ? std::max(layer.line.width, 20.0f) * 0.5f : 10.0f;
        raster::flatten(layer.path, raster::Matrix{}, kPickTolerance, out.path, nullptr, kMaxPickPoints);
    }
}

const PickCache::Entry* entryFor(PickCache& cache, const swf::Movie& movie, uint16_t id, uint16_t ratio) {
    auto def = movie.dictionary.find(id);
    if (def == movie.dictionary.end())
        return nullptr;
    const swf::TagRecord& tag = def->second.tag;
    const int morphVersion = morphShapeVersion(tag.code);
    const auto key = std::make_tuple(movie.bytes.get(), id, morphVersion > 0 ? int(ratio) : -1);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end())
        return &it->second;
    if (cache.entries.size() >= kMaxPickShapes)
        cache.entries.clear();
    if (std::find(cache.movies.begin(), cache.movies.end(), movie.bytes) == cache.movies.end())
        cache.movies.push_back(movie.bytes);
    PickCache::Entry e;
    if (const int version = shapeVersion(tag.code); version > 0) {
        Shape shape;
        if (parseShape(tag.body, version, shape))
            addShape(shape, e);
    } else if (morphVersion > 0) {
        MorphShape morph;
        if (parseMorphShape(tag.body, morphVersion, morph))
            addShape(morphShapeAt(morph, ratio), e);
    } else if (tag.code == swf::tag::DefineEditText || text::staticTextVersion(tag.code) > 0) {
        // Text takes the pointer anywhere in its bounds, which follow the id.
        swf::Reader r(tag.body);
        r.u16();
        const swf::Rect b = r.rect();
        if (r.ok())
            e.box = raster::Rect{float(b.xMin), float(b.yMin), float(b.xMax), float(b.yMax)};
    }
    return &cache.entries.emplace(key, std::move(e)).first->second;
}

const PickCache::Entry& drawingEntry(PickCache& cache,
                                     const std::shared_ptr<const std::vector<uint8_t>>& body) {
    auto it = cache.drawings.find(body.get());
    if (it != cache.drawings.end())
        return it->second.second;
    if (cache.drawings.size() >= kMaxPickShapes || cache.drawingBytes > kMaxPickDrawingBytes) {
        cache.drawings.clear();
        cache.drawingBytes = 0;
    }
    cache.drawingBytes += body->size();
    PickCache::Entry e;
    Shape shape;
    if (parseShape(*body, 4, shape))
        addShape(shape, e);
    return cache.drawings.emplace(body.get(), std::make_pair(body, std::move(e))).first->second.second;
}

bool entryHits(const PickCache::Entry& e, raster::Point q) {
    if (e.box && q.x >= e.box->x0 && q.x <= e.box->x1 && q.y >= e.box->y0 && q.y <= e.box->y1)
        return true;
    for (const PickCache::Layer& layer : e.layers) {
        if (layer.stroke ? nearStroke(layer.path, q, layer.halfWidth) : insideFill(layer.path, q, e.nonZero))
            return true;
    }
    return false;
}

struct Picker {
    PickCache& cache;
    const swf::Movie& sceneMovie;
    raster::Point p;

    bool hitsList(const std::vector<runtime::SceneNode>& list, const raster::Matrix& m, int depth);

    // Whether the node's own character or its children cover the point.
    bool hits(const runtime::SceneNode& n, const raster::Matrix& m, int depth) {
        if (n.characterId != 0) {
            const swf::Movie& movie = n.movie ? *n.movie : sceneMovie;
            raster::Matrix inverse;
            const PickCache::Entry* e = entryFor(cache, movie, n.characterId, n.ratio);
            if (e && m.invert(&inverse) && entryHits(*e, inverse.apply(p)))
                return true;
        } else if (n.drawing) {
            // What a script drew, below the children.
            raster::Matrix inverse;
            if (m.invert(&inverse) && entryHits(drawingEntry(cache, n.drawing), inverse.apply(p)))
                return true;
        }
        return hitsList(n.children, m, depth + 1);
    }

    // The depth ranges (from, to] of `list` whose masks do not hold the point.
    std::vector<std::pair<int32_t, int32_t>> maskedOut(const std::vector<runtime::SceneNode>& list,
                                                       const raster::Matrix& m, int depth) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const runtime::SceneNode& n : list) {
            if (n.clipDepth > n.depth && !hits(n, m * toRaster(n.matrix), depth))
                out.emplace_back(n.depth, n.clipDepth);
        }
        return out;
    }

    static bool masked(const std::vector<std::pair<int32_t, int32_t>>& out, int32_t depth) {
        return std::any_of(out.begin(), out.end(),
                           [&](const auto& h) { return depth > h.first && depth <= h.second; });
    }

    // The topmost keyed node of `list` (the innermost where keyed nodes nest) that takes
    // the point: a button by its hit area, anything else by what it draws. Unkeyed content
    // does not hide what lies below it.
    uint64_t key(const std::vector<runtime::SceneNode>& list, const raster::Matrix& m, int depth) {
        if (depth > kMaxPickDepth || list.empty())
            return 0;
        const auto out = maskedOut(list, m, depth);
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const runtime::SceneNode& n = *it;
            if (n.clipDepth > 0 || !n.visible || masked(out, n.depth))
                continue;
            const raster::Matrix nm = m * toRaster(n.matrix);
            if (const uint64_t inner = key(n.children, nm, depth + 1))
                return inner;
            if (!n.hitArea.empty()) {
                if (n.key != 0 && hitsList(n.hitArea, nm, depth + 1))
                    return n.key;
                continue;
            }
            if (n.key != 0 && hits(n, nm, depth))
                return n.key;
        }
        return 0;
    }
};

bool Picker::hitsList(const std::vector<runtime::SceneNode>& list, const raster::Matrix& m, int depth) {
    if (depth > kMaxPickDepth || list.empty())
        return false;
    const auto out = maskedOut(list, m, depth);
    for (const runtime::SceneNode& n : list) {
        if (n.clipDepth == 0 && n.visible && !masked(out, n.depth) && hits(n, m * toRaster(n.matrix), depth))
            return true;
    }
    return false;
}

} // namespace

uint64_t FrameRenderer::pick(const runtime::Scene& scene, int width, int height, int scaleMode,
                             std::string_view salign, float viewX, float viewY) {
    if (!scene.movie || !scene.movie->valid || width <= 0 || height <= 0)
        return 0;
    if (!pickCache_)
        pickCache_ = std::make_shared<PickCache>();
    if (pickCache_->movies.empty() || pickCache_->movies.front() != scene.movie->bytes) {
        pickCache_->entries.clear();
        pickCache_->movies.assign(1, scene.movie->bytes);
    }
    const swf::ViewTransform vt =
        swf::viewportTransform(scene.movie->header.stage, width, height, scaleMode, salign);
    const raster::Matrix base{float(vt.scaleX),    0, 0, float(vt.scaleY), float(vt.translateX),
                              float(vt.translateY)};
    Picker picker{*pickCache_, *scene.movie, {viewX, viewY}};
    return picker.key(scene.nodes, base, 0);
}

} // namespace vexlo::swf::render
