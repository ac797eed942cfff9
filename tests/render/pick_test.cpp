// Hit tests on hand-built scenes: which keyed node lies under a view point.
#include <gtest/gtest.h>

#include "tests/render/fixture.h"

namespace vexlo::testing {
namespace {

using swf::runtime::Scene;
using swf::runtime::SceneNode;

SceneNode node(uint16_t id, int32_t depth, uint64_t key = 0, swf::Matrix m = {}) {
    SceneNode n;
    n.characterId = id;
    n.depth = depth;
    n.key = key;
    n.matrix = m;
    return n;
}

// Shapes of the fixture movie (100 x 100 stage): 1 a square 0..20, 2 a square 40..60, 3 a
// frame 0..60 with a hole 20..40 drawn as two rectangles of one fill (even-odd), 4 the
// same with the nonzero rule, 5 a line from (0, 80) to (100, 80) four pixels wide.
swf::Movie fixtureMovie() {
    auto w = movieWriter();
    defineRect(w, 1, 0, 0, 20, 20, kRed);
    defineRect(w, 2, 40, 40, 60, 60, kGreen);
    for (auto [id, nonZero] : {std::pair{uint16_t{3}, false}, std::pair{uint16_t{4}, true}}) {
        ShapeBuilder s(4);
        s.styles({Fill::solid(kBlue)}).use(std::nullopt, 1u, std::nullopt);
        s.rect(px(0), px(0), px(60), px(60)).rect(px(20), px(20), px(40), px(40));
        defineShape(w, id, s, nonZero);
    }
    ShapeBuilder line(3);
    line.styles({}, {Line{px(4), kBlack}}).use(0u, 0u, 1u).moveTo(px(0), px(80)).lineTo(px(100), px(80));
    defineShape(w, 5, line);
    w.showFrame();
    return load(w);
}

TEST(Pick, TopmostKeyedNodeUnderThePoint) {
    const swf::Movie movie = fixtureMovie();
    ASSERT_TRUE(movie.ok()) << movie.errorText();
    swf::render::FrameRenderer r;

    // A button draws square 1 but takes the pointer only where its hit area (square 2) is.
    SceneNode button = node(0, 1, 7);
    button.children.push_back(node(1, 1));
    button.hitArea.push_back(node(2, 1));
    // A clip (key 8) holding square 1 moved to 10..30 and a keyed child (9) at 40..60 moved
    // right by 30; above everything, unkeyed square 2 (it hides nothing).
    SceneNode clip = node(0, 2, 8);
    clip.children.push_back(node(1, 1, 0, translate(10, 10)));
    clip.children.push_back(node(2, 2, 9, translate(30, 0)));
    SceneNode hidden = node(1, 4, 11, translate(70, 0));
    hidden.visible = false;
    Scene scene;
    scene.movie = &movie;
    scene.nodes = {button, clip, hidden, node(2, 5), node(5, 6, 12)};

    struct Case {
        const char* name;
        float x, y;
        uint64_t key;
    } cases[] = {
        {"button's drawing only", 5, 5, 0}, {"button's hit area, under unkeyed content", 50, 50, 7},
        {"clip's own shape", 15, 15, 8},    {"keyed child of the clip", 75, 50, 9},
        {"invisible node", 75, 5, 0},       {"inside the stroke", 50, 81.5f, 12},
        {"beside the stroke", 50, 83, 0},   {"nothing", 95, 95, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.pick(scene, 100, 100, 0, "", c.x, c.y), c.key) << c.name;
}

TEST(Pick, RulesMatricesMasksAndTheView) {
    const swf::Movie movie = fixtureMovie();
    swf::render::FrameRenderer r;
    Scene scene;
    scene.movie = &movie;

    // Nonzero: the hole is filled.
    scene.nodes = {node(4, 1, 1)};
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 30, 30), 1u);
    scene.nodes = {node(3, 1, 1)};
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 30, 30), 0u);
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 10, 50), 1u);
    // Even-odd: what lies below shows through the hole.
    scene.nodes = {node(1, 1, 2, translate(25, 25)), node(3, 2, 1)};
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 30, 30), 2u);

    // Rotated a quarter turn about the origin and moved right: square 1 covers x -20..0 + 50.
    swf::Matrix turn{0, 0, 65536, -65536, px(50), 0};
    scene.nodes = {node(1, 1, 2, turn)};
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 40, 10), 2u);
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 55, 10), 0u);
    // A degenerate matrix takes nothing.
    scene.nodes = {node(1, 1, 2, swf::Matrix{0, 0, 0, 0, 0, 0})};
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 0, 0), 0u);

    // A mask (square 2) over depths 2..3: a keyed square 1 under it shows only through it.
    SceneNode mask = node(2, 1);
    mask.clipDepth = 3;
    scene.nodes = {mask, node(1, 2, 3, translate(30, 30)), node(1, 4, 4, translate(0, 50))};
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 45, 45), 3u);
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 35, 35), 0u); // outside the mask
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 10, 60), 4u); // above the masked depths
    // A mask inside a hit area applies there too.
    SceneNode button = node(0, 1, 5);
    button.hitArea = {mask, node(1, 2, 0, translate(30, 30))};
    scene.nodes = {button};
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 45, 45), 5u);
    EXPECT_EQ(r.pick(scene, 100, 100, 0, "", 35, 35), 0u);

    // The view: a 200 x 100 window shows the stage scaled 1x, centred (50 px left border).
    scene.nodes = {node(1, 1, 6)};
    EXPECT_EQ(r.pick(scene, 200, 100, 0, "", 60, 10), 6u);
    EXPECT_EQ(r.pick(scene, 200, 100, 0, "", 10, 10), 0u);
    EXPECT_EQ(r.pick(scene, 200, 100, 0, "L", 10, 10), 6u);
    EXPECT_EQ(r.pick(scene, 200, 200, 2, "", 30, 30), 6u); // exact fit, twice the size
    // No movie, no view: nothing.
    EXPECT_EQ(r.pick(Scene{}, 100, 100, 0, "", 5, 5), 0u);
    EXPECT_EQ(r.pick(scene, 0, 0, 0, "", 5, 5), 0u);
}

} // namespace
} // namespace vexlo::testing
