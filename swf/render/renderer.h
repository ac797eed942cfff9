// Frame rendering of a movie with our own engine: a runtime::Scene (what one frame
// shows, from whichever player plays the movie) drawn into a caller-owned RGBA buffer.
// For movies without scripts the renderer can also play the main timeline itself
// (setMovie, step, goTo, follow) and draw the scene it shows.
//
// Typical use by a movie view that follows the movie clock (swf/clock.h):
//
//   vexlo::swf::render::FrameRenderer renderer;
//   clock.setFrameListener([&](int32_t frame, swf::Clock::Change change) {
//       renderer.follow(clock, frame, change);
//   });
//   ...on paint:
//   renderer.render(rgba, width, height, stride, scaleMode, salign, highQuality);
//
// or, with a player of its own (such as the script player):
//
//   player.snapshot(scene);
//   renderer.render(scene, rgba, width, height, stride, scaleMode, salign, highQuality);
//
// The renderer keeps a pointer to the movie: it must outlive the renderer or be
// replaced with setMovie first (follow does that on Loaded and Unloaded). Shapes,
// bitmaps and fonts are cached per movie, by the movie's address: a host that frees a
// movie and draws another one calls setMovie(nullptr) in between. Not thread-safe; use
// one renderer per thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "swf/clock.h"
#include "swf/media/bitmap.h"
#include "swf/movie.h"
#include "swf/render/filters/filter.h"
#include "swf/render/glyph_cache.h"
#include "swf/render/raster/raster.h"
#include "swf/render/shape.h"
#include "swf/runtime/display.h"
#include "swf/runtime/scene.h"
#include "swf/text/device_fonts.h"
#include "swf/text/font.h"

namespace vexlo::swf::render {

struct PickCache;

class FrameRenderer {
public:
    explicit FrameRenderer(const swf::Movie* movie = nullptr);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Shows `movie` (null for none) at frame 0; drops every cached shape.
    void setMovie(const swf::Movie* movie);
    const swf::Movie* movie() const { return movie_; }

    // The main timeline: frame 0-based; step() loops at the end; goTo() as if played
    // from the start to that frame (clamped), computing no pixels on the way.
    int32_t frame() const;
    int32_t frameCount() const;
    void step();
    void goTo(int32_t frame);

    // Follows the clock's frame listener: Step and Loop advance one frame, Jump seeks,
    // Loaded and Unloaded take the clock's movie.
    void follow(const swf::Clock& clock, int32_t frame, swf::Clock::Change change);

    // Draws the current frame: background colour, then the display list in depth order,
    // with the stage placed by scaleMode (0 show all, 1 no border, 2 exact fit, 3 no
    // scale) and salign ("" centres; letters L T R B). `rgba` holds `height` rows of
    // `width` pixels, R G B A bytes, `stride` bytes apart (negative for bottom-up).
    // highQuality: anti-aliased; otherwise aliased. With no movie it fills white.
    void render(uint8_t* rgba, int width, int height, int stride, int scaleMode, std::string_view salign,
                bool highQuality);
    // Draws `scene` the same way (the one drawing path; the call above draws the scene of
    // the timeline played here). A scene of another movie than the last one drawn drops
    // the cached shapes, bitmaps and fonts of the old one.
    void render(const runtime::Scene& scene, uint8_t* rgba, int width, int height, int stride, int scaleMode,
                std::string_view salign, bool highQuality);

    // Large surfaces are drawn in bands of rows, every shape into each band in turn, to keep
    // the rows being drawn in the cache. rows > 0 always draws in bands of that many rows,
    // 0 always the whole surface at once, -1 (the default) chooses by the surface's size.
    void setBandRows(int rows) { bandRows_ = rows; }

    // The display list of the main timeline (for tests).
    const runtime::TimelineInstance* root() const { return root_.get(); }
    // The scene of the main timeline as last drawn (for tests).
    const runtime::Scene& timelineScene() const { return scene_; }
    // How often shape outlines were flattened (for tests of the cache).
    uint64_t flattenCount() const { return flattenCount_; }
    // Points in all cached outlines (for tests of the budgets).
    size_t outlinePoints() const { return flattenedPoints_; }
    // What was wrong with the movie's characters while drawing (a bitmap that did not
    // decode, a fill naming a missing bitmap, a glyph past its font's table, a text
    // naming a missing font), one line each, once per character.
    const std::vector<std::string>& diagnostics() const { return diagnostics_; }
    // Pixel caps for the movie's bitmaps; takes effect at the next setMovie.
    void setBitmapLimits(const swf::media::Limits& limits) { bitmapLimits_ = limits; }
    // The fonts device text is drawn with (the system's unless set; null for none), for
    // text not drawn yet: set it before the first frame.
    void setDeviceFonts(std::shared_ptr<text::DeviceFonts> fonts) { deviceFonts_ = std::move(fonts); }

    // The key of the topmost node with a nonzero key under the view point (viewX, viewY), the
    // stage placed as render places it: a node with a hit area (a button) where that holds the
    // point, any other where what it draws does (the innermost where keyed nodes nest); 0 for
    // none. Masks hide what they do not cover; unkeyed content hides nothing.
    uint64_t pick(const runtime::Scene& scene, int width, int height, int scaleMode, std::string_view salign,
                  float viewX, float viewY);

    // What frames left out to stay within their budgets (edges, stroke outlines, drawing
    // work, offscreen layer pixels), each said once per movie, and the diagnostics above
    // as they arise; taking them empties the list.
    std::vector<std::string> takeNotices();

private:
    struct Flattened;
    struct CachedShape;
    struct Context;
    struct CachedBitmap;
    struct Library;
    struct CachedDrawing;
    struct GridScope;

    // Makes `movie` the one whose characters are looked up; false when its caches could
    // not be had (too many movies in one scene).
    bool useLibrary(const swf::Movie* movie);
    void dropLibraries();
    CachedShape* shape(uint16_t id);
    // The shape of a script's drawing, parsed once per drawing object.
    CachedShape* drawingShape(const std::shared_ptr<const std::vector<uint8_t>>& drawing);
    // A text field's live text laid out, once per state the scene shares.
    CachedShape* fieldShape(const std::shared_ptr<const runtime::SceneText>& field);
    void dropFlattened(CachedShape& s);
    const swf::media::Bitmap* bitmap(uint16_t id);
    bool layerPaint(const FillStyle& style, const raster::Matrix& m, const raster::ColorTransform& cx,
                    bool antiAlias, raster::Paint& paint);
    void diagnose(std::string line);
    const text::Font* font(uint16_t id);
    bool textShape(const swf::Character& def, Shape& out);
    void placeGlyphs(const swf::Character& def, CachedShape& s);
    bool drawGlyphs(const CachedShape& s, const raster::Matrix& m, const raster::ColorTransform& cx,
                    const raster::Mask* clip, Context& ctx);
    void drawList(const std::vector<runtime::SceneNode>& list, const raster::Matrix& m,
                  const raster::ColorTransform& cx, const raster::Mask* clip, Context& ctx);
    CachedShape* shapeAt(const runtime::SceneNode& obj); // morph shapes at the object's ratio
    void dropMorphRatio(CachedShape& s);
    void trimMorphs(); // drops the morphs' shapes at ratios the last frame did not draw
    // A sprite or button instance with a scaling grid, stretched: how its shapes bend.
    bool gridScope(const runtime::SceneNode& obj, const raster::Matrix& m, GridScope& out);
    CachedShape* warpedShape(const GridScope& g, const runtime::SceneNode& obj, CachedShape& s);
    bool objectBounds(const runtime::SceneNode& obj, const raster::Matrix& m, raster::Rect& out);
    static bool needsLayer(const runtime::SceneNode& obj, const raster::ColorTransform& cx);
    void drawLayered(const runtime::SceneNode& obj, const raster::Matrix& m, const raster::ColorTransform& cx,
                     const raster::Mask* clip, Context& ctx);
    void drawObject(const runtime::SceneNode& obj, const raster::Matrix& m, const raster::ColorTransform& cx,
                    const raster::Mask* clip, Context& ctx);
    // The band's background, when it still waits for it.
    void clearBand(Context& ctx);
    bool coversBand(const CachedShape& s, const Flattened& f, const raster::Matrix& m,
                    const raster::ColorTransform& cx, Context& ctx);
    void drawShape(CachedShape& s, const raster::Matrix& m, const raster::ColorTransform& cx,
                   const raster::Mask* clip, raster::Mask* intoMask, Context& ctx);
    const Flattened& flattened(CachedShape& s, const raster::Matrix& m, float viewScale, Context& ctx,
                               bool cull);
    raster::Mask* acquireMask(int width, int height, Context& ctx);
    static constexpr unsigned kEdgeNotice = 1, kLayerNotice = 2, kObjectNotice = 4, kBlendNotice = 8,
                              kBlendLayerNotice = 16, kFilterNotice = 32, kFilterWorkNotice = 64,
                              kOutlineNotice = 128, kWorkNotice = 256, kLibraryNotice = 512;
    void notice(unsigned kind, const std::string& text);
    void releaseMask();
    // Drops cached outlines beyond kMaxCachedPoints, those of the last frame last.
    void trimOutlines();

    const swf::Movie* movie_ = nullptr; // of the timeline played here
    std::unique_ptr<runtime::TimelineInstance> root_;
    // What root_ shows, kept between frames so that a frame reuses its storage.
    runtime::Scene scene_;
    bool sceneStale_ = true;
    // Caches of the characters of each movie drawn: the scene's movie first, then the
    // movies its imported characters come from. lib_ is the one being read.
    std::vector<std::unique_ptr<Library>> libraries_;
    Library* lib_ = nullptr;
    std::map<const void*, std::unique_ptr<CachedDrawing>> drawings_;
    const swf::Movie* sceneMovie_ = nullptr; // of the scene being drawn
    swf::media::Limits bitmapLimits_;
    std::shared_ptr<text::DeviceFonts> deviceFonts_ = text::DeviceFonts::system();
    std::vector<std::string> diagnostics_;
    raster::Rasterizer rasterizer_;
    std::vector<std::unique_ptr<raster::Mask>> masks_;
    size_t masksInUse_ = 0;
    // Offscreen layers of objects drawn on their own (blend modes), innermost last.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> layers_;
    size_t layersInUse_ = 0;
    filters::FilterScratch filterScratch_;
    std::unique_ptr<GlyphCache> glyphCache_ = std::make_unique<GlyphCache>();
    std::vector<uint8_t> glyphRow_;
    struct GlyphPlace {
        const GlyphCache::Coverage* coverage;
        int x, y;
    };
    std::vector<GlyphPlace> glyphPlaces_;
    uint64_t flattenCount_ = 0;
    std::vector<std::string> notices_;
    unsigned noticed_ = 0;
    uint64_t renderCount_ = 0;
    int bandRows_ = -1;
    float viewScale_ = 1;        // of the frame being drawn
    size_t flattenedPoints_ = 0; // in all cached outlines
    uint64_t morphEdges_ = 0;    // in the morphs' shapes at ratios (kMaxMorphEdges)
    // Outlines for pick (swf/render/pick.cpp), apart from the drawing caches.
    std::shared_ptr<PickCache> pickCache_;
};

} // namespace vexlo::swf::render
