#include "swf/render/renderer.h"

#include <algorithm>
#include <cmath>

#include "swf/viewport.h"

namespace vexlo::swf::render {

namespace {

// Clip layers hold a surface-sized mask each; deeper nesting than this is drawn unclipped.
constexpr size_t kMaxMasks = 32;
// Flattened outlines kept per shape: enough for a few instances at different scales.
constexpr size_t kFlattenedPerShape = 4;

// Curves are flattened closer than the rasterizer's default so that pixel centres near an
// outline fall on the same side as with the true curve (aliased rendering shows it).
constexpr float kTolerance = 0.05f;

const raster::Color kWhite{255, 255, 255, 255};

// Strokes are drawn the way Flash draws them: outlined in the shape's own space and then
// transformed, so a stretched shape has thicker lines across the stretch. Widths are never
// below a pixel (hairlines), and strokes that keep their width ignore the object's scale.
void strokeLayer(const LineStyle& line, const raster::CurvePath& path, const raster::Matrix& linear,
                 float viewScale, raster::Path& out) {
    // The matrix's largest and smallest stretch (its singular values).
    const float q = std::hypot((linear.a + linear.d) * 0.5f, (linear.b - linear.c) * 0.5f);
    const float r = std::hypot((linear.a - linear.d) * 0.5f, (linear.b + linear.c) * 0.5f);
    const float maxScale = q + r, minScale = std::fabs(q - r);
    const bool uniform = maxScale - minScale <= 1e-3f * maxScale;
    const bool noScale = line.noHScale && line.noVScale;
    raster::StrokeStyle style;
    style.startCap = line.startCap;
    style.endCap = line.endCap;
    style.join = line.join;
    style.miterLimit = line.miterLimit;
    style.tolerance = kTolerance;
    raster::Path polylines;
    if (noScale || uniform || line.width <= 0 || !(minScale > 0) || !std::isfinite(maxScale)) {
        raster::flatten(path, linear, kTolerance, polylines);
        style.width = line.width * (noScale ? viewScale : minScale);
        raster::stroke(polylines, style, out);
        return;
    }
    const float localTolerance = kTolerance / maxScale;
    raster::flatten(path, raster::Matrix{}, localTolerance, polylines);
    style.width = std::max(line.width, 1.0f / minScale); // at least a pixel across its thinnest direction
    style.tolerance = localTolerance;
    raster::Path local;
    raster::stroke(polylines, style, local);
    std::vector<raster::Point> points;
    for (const auto& contour : local.contours()) {
        points.clear();
        for (uint32_t k = 0; k < contour.count; ++k)
            points.push_back(linear.apply(local.points()[contour.first + k]));
        out.addPolygon(points.data(), points.size(), contour.closed);
    }
}

} // namespace

struct FrameRenderer::Flattened {
    float a = 0, b = 0, c = 0, d = 0, viewScale = 0;
    uint64_t lastUse = 0;
    std::vector<raster::Path> paths; // one per layer, device pixels without translation
};

struct FrameRenderer::CachedShape {
    bool valid = false;
    Shape shape;
    std::vector<Flattened> flattened;
    uint64_t uses = 0;
};

struct FrameRenderer::Context {
    raster::Surface surface;
    bool antiAlias = true;
    float viewScale = 1;
    raster::Mask* intoMask = nullptr; // set while a clip layer's shapes build its mask
    std::vector<raster::Rasterizer::Fill> fills;
    std::vector<const raster::Path*> maskPaths;
};

FrameRenderer::FrameRenderer(const swf::Movie* movie) {
    setMovie(movie);
}

FrameRenderer::~FrameRenderer() = default;

void FrameRenderer::setMovie(const swf::Movie* movie) {
    shapes_.clear();
    root_.reset();
    movie_ = movie && movie->valid ? movie : nullptr;
    if (movie_)
        root_ = std::make_unique<runtime::TimelineInstance>(*movie_, movie_->timeline,
                                                            movie_->playerFrameCount());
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
}

void FrameRenderer::goTo(int32_t frame) {
    if (root_)
        root_->goTo(frame);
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
    auto it = shapes_.find(id);
    if (it != shapes_.end())
        return it->second->valid ? it->second.get() : nullptr;
    auto cached = std::make_unique<CachedShape>();
    auto def = movie_->dictionary.find(id);
    if (def != movie_->dictionary.end()) {
        int version = shapeVersion(def->second.tag.code);
        if (version > 0)
            cached->valid = parseShape(def->second.tag.body, version, cached->shape);
    }
    CachedShape* result = cached->valid ? cached.get() : nullptr;
    shapes_.emplace(id, std::move(cached));
    return result;
}

const FrameRenderer::Flattened& FrameRenderer::flattened(CachedShape& s, const raster::Matrix& m,
                                                         float viewScale) {
    ++s.uses;
    for (Flattened& f : s.flattened) {
        if (f.a == m.a && f.b == m.b && f.c == m.c && f.d == m.d && f.viewScale == viewScale) {
            f.lastUse = s.uses;
            return f;
        }
    }
    Flattened* f = nullptr;
    if (s.flattened.size() < kFlattenedPerShape) {
        f = &s.flattened.emplace_back();
    } else {
        f = &*std::min_element(s.flattened.begin(), s.flattened.end(),
                               [](const Flattened& x, const Flattened& y) { return x.lastUse < y.lastUse; });
    }
    ++flattenCount_;
    f->a = m.a;
    f->b = m.b;
    f->c = m.c;
    f->d = m.d;
    f->viewScale = viewScale;
    f->lastUse = s.uses;
    f->paths.resize(s.shape.layers.size());
    const raster::Matrix linear{m.a, m.b, m.c, m.d, 0, 0};
    for (size_t i = 0; i < s.shape.layers.size(); ++i) {
        const ShapeLayer& layer = s.shape.layers[i];
        raster::Path& out = f->paths[i];
        out.clear();
        if (layer.isStroke) {
            strokeLayer(layer.line, layer.path, linear, viewScale, out);
        } else {
            raster::flatten(layer.path, linear, kTolerance, out);
        }
    }
    return *f;
}

raster::Mask* FrameRenderer::acquireMask(int width, int height) {
    if (masksInUse_ >= kMaxMasks)
        return nullptr;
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

namespace {

// The paint of a fill style under the shape's matrix and colour transform; false for
// fills that are not drawn.
bool layerPaint(const FillStyle& style, const raster::Matrix& m, const raster::ColorTransform& cx,
                raster::Paint& paint) {
    if (style.kind == FillStyle::Kind::Solid) {
        paint = raster::Paint::solid(style.color);
    } else if (style.kind == FillStyle::Kind::Gradient) {
        raster::Gradient g = style.gradient;
        g.toDevice = m * g.toDevice;
        paint = raster::Paint::fromGradient(g);
    } else {
        return false; // bitmap fills are not drawn yet
    }
    if (!cx.isIdentity())
        paint = paint.transformed(cx);
    return true;
}

} // namespace

void FrameRenderer::drawShape(CachedShape& s, const raster::Matrix& m, const raster::ColorTransform& cx,
                              const raster::Mask* clip, raster::Mask* intoMask, Context& ctx) {
    const Flattened& f = flattened(s, m, ctx.viewScale);
    const auto& layers = s.shape.layers;
    raster::FillOptions opt;
    opt.antiAlias = ctx.antiAlias;
    opt.clip = clip;
    opt.dx = m.tx;
    opt.dy = m.ty;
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
                    if (!f.paths[k].empty() && layerPaint(layers[k].fill, m, cx, paint))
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
        if (layerPaint(layer.line.fill, m, cx, paint))
            rasterizer_.fill(ctx.surface, path, paint, opt);
    }
}

void FrameRenderer::drawObject(const runtime::DisplayObject& obj, const raster::Matrix& m,
                               const raster::ColorTransform& cx, const raster::Mask* clip, Context& ctx) {
    if (obj.sprite) {
        drawList(*obj.sprite, m, cx, clip, ctx);
    } else if (CachedShape* s = shape(obj.characterId)) {
        drawShape(*s, m, cx, clip, ctx.intoMask, ctx);
    }
}

void FrameRenderer::drawList(const runtime::TimelineInstance& list, const raster::Matrix& m,
                             const raster::ColorTransform& cx, const raster::Mask* clip, Context& ctx) {
    struct Layer {
        uint16_t untilDepth;
        raster::Mask* mask;
    };
    std::vector<Layer> layers;
    for (const auto& [depth, obj] : list.objects()) {
        while (!layers.empty() && depth > layers.back().untilDepth) {
            layers.pop_back();
            releaseMask();
        }
        const raster::Mask* current = layers.empty() ? clip : layers.back().mask;
        const raster::Matrix om = m * toRaster(obj.matrix);
        if (obj.clipDepth > 0) {
            // A clip layer is never drawn itself; inside a mask being built it is ignored.
            if (ctx.intoMask || obj.clipDepth <= depth)
                continue;
            raster::Mask* mask = acquireMask(ctx.surface.width, ctx.surface.height);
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
        drawObject(obj, om, ocx, current, ctx);
    }
    for (size_t i = 0; i < layers.size(); ++i)
        releaseMask();
}

void FrameRenderer::render(uint8_t* rgba, int width, int height, int stride, int scaleMode,
                           std::string_view salign, bool highQuality) {
    if (!rgba || width <= 0 || height <= 0)
        return;
    Context ctx;
    ctx.surface = {rgba, width, height, stride};
    ctx.antiAlias = highQuality;
    if (!movie_ || !root_) {
        raster::clear(ctx.surface, kWhite);
        return;
    }
    raster::Color bg = movie_->background ? toRaster(*movie_->background) : kWhite;
    bg.a = 255;
    raster::clear(ctx.surface, bg);
    const swf::ViewTransform vt =
        swf::viewportTransform(movie_->header.stage, width, height, scaleMode, salign);
    const raster::Matrix base{float(vt.scaleX),    0, 0, float(vt.scaleY), float(vt.translateX),
                              float(vt.translateY)};
    ctx.viewScale = std::sqrt(float(vt.scaleX * vt.scaleX + vt.scaleY * vt.scaleY) * 0.5f);
    masksInUse_ = 0;
    drawList(*root_, base, raster::ColorTransform{}, nullptr, ctx);
}

} // namespace vexlo::swf::render
