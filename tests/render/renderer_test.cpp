// Frame rendering: background, stage placement, buffers with any stride, quality, the
// flattening cache and following the movie clock.
#include <gtest/gtest.h>

#include <ostream>

#include "swf/clock.h"
#include "tests/render/fixture.h"

namespace vexlo::testing {
namespace {

swf::Movie squareMovie(int frames = 1) {
    auto w = movieWriter(100, 50, {10, 20, 30, 255});
    defineRect(w, 1, 0, 0, 100, 50, kRed); // the whole stage
    w.place(1, 1);
    w.showFrame(frames);
    return load(w);
}

TEST(Renderer, StagePlacementForScaleModesAndAlignment) {
    swf::Movie movie = squareMovie();
    swf::render::FrameRenderer r(&movie);
    const swf::Rgba bg{10, 20, 30, 255};
    struct Case {
        int scaleMode;
        const char* align;
        int x, y;
        swf::Rgba expected;
    };
    // The 100 x 50 stage in a 200 x 200 view.
    const Case cases[] = {
        {0, "", 100, 100, kRed}, {0, "", 100, 40, bg},    {0, "T", 100, 40, kRed}, {0, "B", 100, 160, kRed},
        {2, "", 100, 5, kRed},   {3, "", 100, 100, kRed}, {3, "", 40, 100, bg},    {3, "LT", 40, 10, kRed},
        {3, "LT", 120, 10, bg},  {1, "", 5, 5, kRed},
    };
    for (const Case& c : cases) {
        Pixels p = render(r, 200, 200, false, c.scaleMode, c.align);
        EXPECT_EQ(p.at(c.x, c.y), c.expected)
            << "mode " << c.scaleMode << " align '" << c.align << "' at " << c.x << "," << c.y;
    }
}

TEST(Renderer, WritesOnlyInsideTheRowsOfAnyStride) {
    swf::Movie movie = squareMovie();
    swf::render::FrameRenderer r(&movie);
    const int w = 30, h = 20, stride = w * 4 + 12;
    std::vector<uint8_t> padded(size_t(stride) * h, 0xAB);
    r.render(padded.data(), w, h, stride, 2, "", true);
    std::vector<uint8_t> flipped(size_t(w) * 4 * h, 0);
    // Bottom-up: the first row in memory is the last one.
    r.render(flipped.data() + size_t(w) * 4 * (h - 1), w, h, -w * 4, 2, "", true);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * 4; ++x)
            EXPECT_EQ(padded[size_t(y) * stride + size_t(x)], flipped[size_t(h - 1 - y) * w * 4 + size_t(x)]);
        for (int x = w * 4; x < stride; ++x)
            ASSERT_EQ(padded[size_t(y) * stride + size_t(x)], 0xAB) << "padding touched";
    }
    EXPECT_EQ(padded[0], 255);                    // red, fully covered
    r.render(nullptr, w, h, stride, 0, "", true); // ignored
    r.render(padded.data(), 0, -5, stride, 0, "", true);
}

// The background is left out only where the first shape covers every pixel with an
// opaque fill: whatever the buffer held before must never show.
TEST(Renderer, BackgroundIsPaintedWhereverTheFirstShapeLetsItThrough) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1; // the first shape, stage pixels
        swf::Rgba color;
        int width, height, bandRows; // the surface
    } cases[] = {
        {"opaque, whole stage", 0, 0, 100, 50, kRed, 100, 50, 0},
        {"opaque, whole stage, bands", 0, 0, 100, 50, kRed, 200, 100, 7},
        {"translucent, whole stage", 0, 0, 100, 50, {255, 0, 0, 128}, 100, 50, 0},
        {"opaque, a pixel short", 0, 0, 99, 50, kRed, 100, 50, 0},
        {"opaque, letterboxed", 0, 0, 100, 50, kRed, 100, 100, 0},
        {"opaque, beyond the stage", -10, -10, 110, 60, kBlue, 100, 50, 16},
    };
    for (const Case& c : cases) {
        auto w = movieWriter(100, 50, {10, 20, 30, 255});
        defineRect(w, 1, c.x0, c.y0, c.x1, c.y1, c.color);
        defineRect(w, 2, 40, 10, 60, 30, kGreen);
        w.place(1, 1);
        w.place(2, 2);
        w.showFrame();
        swf::Movie movie = load(w);
        swf::render::FrameRenderer r(&movie);
        r.setBandRows(c.bandRows);
        std::vector<uint8_t> clean(size_t(c.width) * size_t(c.height) * 4, 0), dirty(clean.size(), 0xAB);
        r.render(clean.data(), c.width, c.height, c.width * 4, 0, "", true);
        r.render(dirty.data(), c.width, c.height, c.width * 4, 0, "", true);
        EXPECT_EQ(clean, dirty) << c.name;
        EXPECT_EQ(clean[3], 255) << c.name; // opaque everywhere, the corner too
    }
}

TEST(Renderer, WithoutAMovieDrawsWhite) {
    swf::render::FrameRenderer r;
    EXPECT_EQ(render(r).at(10, 10), kWhite);
    swf::Movie broken = swf::load(std::vector<uint8_t>{'F', 'W', 'S'});
    r.setMovie(&broken);
    EXPECT_EQ(render(r).at(10, 10), kWhite);
    r.step();
    r.goTo(5);
    EXPECT_EQ(r.frameCount(), 0);
}

TEST(Renderer, HighQualityBlendsEdgesLowQualityDoesNot) {
    auto w = movieWriter();
    ShapeBuilder s(3);
    s.styles({Fill::solid(kBlack)})
        .use(std::nullopt, 1u, std::nullopt)
        .rect(px(10) + 10, px(10), px(50) + 10, px(50));
    defineShape(w, 1, s);
    w.place(1, 1);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    EXPECT_NEAR(render(r, 100, 100, true).at(10, 20).r, 128, 8); // half covered
    uint8_t low = render(r, 100, 100, false).at(10, 20).r;
    EXPECT_TRUE(low == 0 || low == 255);
}

TEST(Renderer, FlattensOncePerScaleNotPerFrame) {
    auto w = movieWriter();
    ShapeBuilder s(3);
    s.styles({Fill::solid(kBlue)}, {Line{px(2), kBlack}}).use(std::nullopt, 1u, 1u).moveTo(px(10), px(10));
    s.curveTo(px(30), px(0), px(30), px(30)).lineTo(px(10), px(30)).lineTo(px(10), px(10));
    defineShape(w, 1, s);
    w.place(1, 1);
    w.showFrame();
    for (int i = 1; i <= 3; ++i) { // moving only
        swf::PlaceObject m;
        m.depth = 1;
        m.move = true;
        m.matrix = translate(i * 7, i * 3);
        w.place(m);
        w.showFrame();
    }
    swf::PlaceObject grow;
    grow.depth = 1;
    grow.move = true;
    grow.matrix = swf::Matrix{2 * 65536, 2 * 65536, 0, 0, 0, 0};
    w.place(grow);
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    render(r);
    const uint64_t first = r.flattenCount();
    EXPECT_GT(first, 0u);
    render(r);
    for (int i = 0; i < 3; ++i) {
        r.step();
        render(r);
    }
    EXPECT_EQ(r.flattenCount(), first) << "translation alone must reuse the outline";
    r.step();
    render(r);
    EXPECT_GT(r.flattenCount(), first);
}

TEST(Renderer, ReusesOutlinesOfAShapeShownAtManyScales) {
    // More instances at different scales than a shape keeps outlines for by default.
    auto w = movieWriter();
    defineRect(w, 1, 0, 0, 4, 4, kBlue);
    for (uint16_t i = 1; i <= 12; ++i) {
        const int32_t scale = 65536 + i * 8192;
        w.place(1, i, swf::Matrix{scale, scale, 0, 0, px(i * 7), px(i * 7)});
    }
    w.showFrame();
    swf::Movie movie = load(w);
    swf::render::FrameRenderer r(&movie);
    const Pixels first = render(r, 100, 100, true);
    const uint64_t flattened = r.flattenCount();
    EXPECT_EQ(flattened, 12u);
    const Pixels again = render(r, 100, 100, true);
    EXPECT_EQ(r.flattenCount(), flattened) << "an unchanged frame must not flatten again";
    EXPECT_EQ(first.rgba, again.rgba);
}

TEST(Renderer, FollowsTheMovieClock) {
    swfwriter::Bytes bytes;
    {
        auto w = movieWriter();
        defineRect(w, 1, 40, 40, 60, 60, kRed);
        defineRect(w, 2, 40, 40, 60, 60, kBlue);
        w.place(1, 1);
        w.showFrame();
        w.remove(1);
        w.place(2, 1);
        w.showFrame();
        bytes = w.bytes();
    }
    swf::Clock clock;
    swf::render::FrameRenderer r;
    clock.setFrameListener([&](int32_t frame, swf::Clock::Change change) { r.follow(clock, frame, change); });
    ASSERT_TRUE(clock.loadBytes(bytes, "memory"));
    EXPECT_EQ(render(r).at(50, 50), kRed);
    clock.advance(clock.frameInterval() * 1.01);
    EXPECT_EQ(r.frame(), clock.currentFrame());
    EXPECT_EQ(render(r).at(50, 50), kBlue);
    clock.advance(clock.frameInterval() * 1.01); // loops
    EXPECT_EQ(render(r).at(50, 50), kRed);
    clock.goTo(1);
    EXPECT_EQ(render(r).at(50, 50), kBlue);
    clock.load("");
    EXPECT_EQ(r.movie(), nullptr);
    EXPECT_EQ(render(r).at(50, 50), kWhite);
}

// A scene made by hand, as another player yields it: containers with children, a
// character of another movie under the same id, a clip layer, hidden and tinted nodes.
TEST(Renderer, DrawsAScene) {
    auto mw = movieWriter(100, 100, {10, 20, 30, 255});
    defineRect(mw, 1, 0, 0, 20, 20, kRed);
    mw.showFrame();
    swf::Movie main = load(mw);
    auto ow = movieWriter();
    defineRect(ow, 1, 0, 0, 20, 20, kBlue); // the same id, another picture
    ow.showFrame();
    swf::Movie other = load(ow);

    auto node = [](uint16_t id, int32_t depth, int x, int y) {
        swf::runtime::SceneNode n;
        n.characterId = id;
        n.depth = depth;
        n.matrix = translate(x, y);
        return n;
    };
    swf::runtime::Scene scene;
    scene.movie = &main;
    scene.nodes.push_back(node(1, 1, 0, 0));
    swf::runtime::SceneNode imported = node(1, 2, 40, 0);
    imported.movie = &other;
    scene.nodes.push_back(imported);
    // A container moved by (0, 40) holding a mask over (0..10) and the shape it clips.
    swf::runtime::SceneNode box = node(0, 3, 0, 40);
    box.children.push_back(node(1, 1, 0, 0));
    box.children.back().clipDepth = 2;
    box.children.back().matrix.scaleX = 65536 / 2;
    box.children.push_back(node(1, 2, 0, 0));
    scene.nodes.push_back(box);
    swf::runtime::SceneNode hidden = node(1, 4, 70, 70);
    hidden.visible = false;
    scene.nodes.push_back(hidden);
    swf::runtime::SceneNode tinted = node(1, 5, 40, 70);
    tinted.colorTransform.redMult = 0;
    tinted.colorTransform.greenAdd = 255;
    scene.nodes.push_back(tinted);

    swf::render::FrameRenderer r;
    Pixels p;
    p.width = p.height = 100;
    p.rgba.resize(100 * 100 * 4);
    r.render(scene, p.rgba.data(), 100, 100, 400, 0, "", false);
    const swf::Rgba bg{10, 20, 30, 255};
    EXPECT_EQ(p.at(10, 10), kRed);
    EXPECT_EQ(p.at(50, 10), kBlue) << "a node of another movie reads that movie's dictionary";
    EXPECT_EQ(p.at(5, 50), kRed) << "inside the mask";
    EXPECT_EQ(p.at(15, 50), bg) << "outside the mask";
    EXPECT_EQ(p.at(75, 75), bg) << "hidden";
    EXPECT_EQ(p.at(50, 80), kGreen) << "colour transform";

    // The timeline's own scene draws the same as the timeline.
    auto tw = movieWriter();
    defineRect(tw, 1, 10, 10, 30, 30, kRed);
    tw.place(1, 1);
    tw.showFrame();
    swf::Movie timeline = load(tw);
    swf::render::FrameRenderer played(&timeline);
    const Pixels direct = render(played);
    swf::runtime::Scene copy;
    played.root()->snapshot(copy);
    r.render(copy, p.rgba.data(), 100, 100, 400, 0, "", false);
    EXPECT_EQ(p.rgba, direct.rgba);
    EXPECT_EQ(p.at(20, 20), kRed);
}

} // namespace
} // namespace vexlo::testing
