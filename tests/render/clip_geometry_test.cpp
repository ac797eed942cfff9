// Clip geometry as scripts see it: bounds in other clips' coordinates, _width and
// _height (read, and written as a scale), points mapped to the stage and back, hit
// tests by bounds and by shape, and dragging.
#include <gtest/gtest.h>

#include <string>

#include "swf/avm1/clip.h"
#include "swf/avm1/script_player.h"
#include "tests/render/fixture.h"

namespace vexlo::testing {
namespace {

using swf::avm1::Clip;
using swf::avm1::ClipProp;

// Sprite "clip" holds two 10 x 20 pixel rectangles, 0..10 and 30..40 wide, with a gap
// between; it is placed with `placed`.
struct Stage {
    swf::avm1::ScriptPlayer player;
    swf::render::FrameRenderer renderer;
    explicit Stage(const swf::Matrix& placed) : player(movie(placed), {}) {
        player.setPicker([this](const swf::runtime::Scene& scene, double x, double y) {
            return renderer.pick(scene, 100, 100, 0, "", float(x), float(y));
        });
        player.step();
    }
    static swf::Movie movie(const swf::Matrix& placed) {
        auto w = movieWriter();
        w.header().version = 8;
        defineRect(w, 1, 0, 0, 10, 20, kRed);
        defineRect(w, 2, 30, 0, 40, 20, kRed);
        swfwriter::TimelineWriter sprite;
        sprite.place(1, 1);
        sprite.place(2, 2);
        sprite.showFrame();
        w.defineSprite(3, sprite);
        swf::PlaceObject po;
        po.depth = 1;
        po.characterId = 3;
        po.name = "clip";
        po.matrix = placed;
        w.place(po);
        w.showFrame();
        return load(w);
    }
    Clip* root() { return player.levelClip(0); }
    Clip* clip() { return root()->child("clip", true); }
    double prop(ClipProp p) { return player.vm().toNumber(clip()->getProperty(player.vm(), p)); }
};

swf::Matrix placed(int32_t a, int32_t b, int32_t c, int32_t d, int32_t xPx, int32_t yPx) {
    swf::Matrix m;
    m.scaleX = a;
    m.rotateSkew0 = b;
    m.rotateSkew1 = c;
    m.scaleY = d;
    m.translateX = px(xPx);
    m.translateY = px(yPx);
    return m;
}

TEST(ClipGeometry, BoundsFollowTheSpaceAsked) {
    struct Case {
        const char* what;
        swf::Matrix m;
        swf::Rect own, onStage; // twips
        double width, height;   // pixels
    } cases[] = {
        {"moved",
         placed(65536, 0, 0, 65536, 10, 5),
         {0, px(40), 0, px(20)},
         {px(10), px(50), px(5), px(25)},
         40,
         20},
        {"scaled twice",
         placed(131072, 0, 0, 131072, 0, 0),
         {0, px(40), 0, px(20)},
         {0, px(80), 0, px(40)},
         80,
         40},
        {"turned a quarter",
         placed(0, 65536, -65536, 0, 50, 0),
         {0, px(40), 0, px(20)},
         {px(30), px(50), 0, px(40)},
         20,
         40},
    };
    for (const Case& k : cases) {
        Stage s(k.m);
        ASSERT_NE(s.clip(), nullptr) << k.what;
        swf::Rect r;
        ASSERT_TRUE(s.clip()->bounds(s.clip(), false, r)) << k.what;
        EXPECT_EQ(r, k.own) << k.what;
        ASSERT_TRUE(s.clip()->bounds(s.root(), false, r)) << k.what;
        EXPECT_EQ(r, k.onStage) << k.what;
        EXPECT_DOUBLE_EQ(s.prop(ClipProp::Width), k.width) << k.what;
        EXPECT_DOUBLE_EQ(s.prop(ClipProp::Height), k.height) << k.what;
    }
}

TEST(ClipGeometry, WidthWrittenIsAScaleAndEmptyClipsHaveNoBounds) {
    Stage s(placed(65536, 0, 0, 65536, 0, 0));
    swf::avm1::Vm& vm = s.player.vm();
    s.clip()->setProperty(vm, ClipProp::Width, swf::avm1::Value::number(20));
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::XScale), 50);
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::Width), 20);
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::Height), 20) << "the other axis keeps its scale";

    Clip* empty = s.root()->createEmptyChild("empty", 5);
    ASSERT_NE(empty, nullptr);
    swf::Rect r;
    EXPECT_FALSE(empty->bounds(empty, false, r));
    EXPECT_DOUBLE_EQ(vm.toNumber(empty->getProperty(vm, ClipProp::Width)), 0);
    empty->setProperty(vm, ClipProp::Width, swf::avm1::Value::number(30));
    EXPECT_DOUBLE_EQ(vm.toNumber(empty->getProperty(vm, ClipProp::XScale)), 100) << "nothing to scale";
}

TEST(ClipGeometry, PointsMapToTheStageAndBack) {
    Stage s(placed(0, 131072, -131072, 0, 50, 10)); // turned a quarter, twice the size
    double x = 5, y = 1;
    s.clip()->mapToStage(x, y, false);
    EXPECT_DOUBLE_EQ(x, 48);
    EXPECT_DOUBLE_EQ(y, 20);
    s.clip()->mapToStage(x, y, true);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 1);
}

TEST(ClipGeometry, HitTestsByBoundsOrByShape) {
    Stage s(placed(65536, 0, 0, 65536, 10, 10));
    struct Case {
        double x, y;
        bool byBounds, byShape;
    } cases[] = {
        {15, 15, true, true},   // on the first rectangle
        {30, 15, true, false},  // in the gap: inside the bounds only
        {45, 15, true, true},   // on the second
        {50, 30, true, false},  // the bounds' corner counts
        {51, 15, false, false}, // outside
    };
    for (const Case& k : cases) {
        EXPECT_EQ(s.clip()->hitsPoint(k.x, k.y, false), k.byBounds) << k.x << "," << k.y;
        EXPECT_EQ(s.clip()->hitsPoint(k.x, k.y, true), k.byShape) << k.x << "," << k.y;
    }
}

TEST(ClipGeometry, DragFollowsThePointerWithinItsLimitsUntilStopped) {
    Stage s(placed(65536, 0, 0, 65536, 10, 10));
    s.player.pointer(20, 20, false);
    s.clip()->startDrag(false, nullptr);
    s.player.pointer(30, 25, false);
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::X), 20) << "keeps its offset from the pointer";
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::Y), 15);

    const double limits[] = {0, 0, 40, 30};
    s.clip()->startDrag(true, limits);
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::X), 30) << "centred on the pointer at once";
    s.player.pointer(90, -5, false);
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::X), 40) << "held in its limits";
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::Y), 0);

    s.clip()->stopDrag();
    s.player.pointer(10, 10, false);
    EXPECT_DOUBLE_EQ(s.prop(ClipProp::X), 40) << "no longer follows";
}

} // namespace
} // namespace vexlo::testing
