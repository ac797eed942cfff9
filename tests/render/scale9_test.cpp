// The scaling grid: a stretched sprite keeps its corners and stretches its middle; one
// squeezed below its corners shrinks them evenly; a rotated one is only scaled.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/render/fixture.h"

namespace {

using namespace vexlo::testing;
using vexlo::swf::Rgba;

// A 40 x 20 pixel sprite of three columns (blue 0-10, green 10-30, red 30-40), placed at
// the stage's left edge with `m`; with `grid`, its scaling grid is x 10-30 (all of y).
vexlo::swf::Movie panel(vexlo::swf::Matrix m, bool grid) {
    auto w = movieWriter(100, 40);
    defineRect(w, 1, 0, 0, 10, 20, kBlue);
    defineRect(w, 2, 10, 0, 30, 20, kGreen);
    defineRect(w, 3, 30, 0, 40, 20, kRed);
    vexlo::swfwriter::TimelineWriter sprite;
    sprite.place(1, 1);
    sprite.place(2, 2);
    sprite.place(3, 3);
    sprite.showFrame();
    w.defineSprite(10, sprite, 1);
    if (grid) {
        vexlo::swfwriter::ByteWriter b;
        b.u16(10);
        b.rect({px(10), px(30), px(0), px(20)});
        w.raw(78, b.data());
    }
    w.place(10, 1, m);
    w.showFrame();
    return load(w);
}

vexlo::swf::Matrix scaled(double sx, double sy) {
    vexlo::swf::Matrix m;
    m.scaleX = int32_t(sx * 65536);
    m.scaleY = int32_t(sy * 65536);
    m.translateY = px(10);
    return m;
}

TEST(ScalingGrid, StretchedSqueezedAndRotatedInstances) {
    struct Case {
        const char* name;
        vexlo::swf::Matrix m;
        bool grid;
        int x;
        Rgba expected;
    } cases[] = {
        // Twice as wide: 80 pixels. With the grid the columns are 10, 60 and 10 wide.
        {"stretched, left corner", scaled(2, 1), true, 5, kBlue},
        {"stretched, middle", scaled(2, 1), true, 15, kGreen},
        {"stretched, middle's end", scaled(2, 1), true, 65, kGreen},
        {"stretched, right corner", scaled(2, 1), true, 75, kRed},
        // Without it every column doubles.
        {"no grid, left", scaled(2, 1), false, 15, kBlue},
        {"no grid, right", scaled(2, 1), false, 65, kRed},
        // A quarter as wide (10 pixels): the corners take 5 each, the middle none.
        {"squeezed, left", scaled(0.25, 1), true, 3, kBlue},
        {"squeezed, right", scaled(0.25, 1), true, 7, kRed},
        {"squeezed, no grid", scaled(0.25, 1), false, 5, kGreen},
        // Unscaled: as drawn.
        {"unscaled", scaled(1, 1), true, 20, kGreen},
    };
    for (const Case& c : cases) {
        const vexlo::swf::Movie m = panel(c.m, c.grid);
        ASSERT_TRUE(m.valid) << c.name;
        vexlo::swf::render::FrameRenderer r(&m);
        EXPECT_EQ(render(r, 100, 40).at(c.x, 20), c.expected) << c.name;
    }
    // Rotated a half turn about its origin and moved back on stage: plainly scaled, the grid
    // left alone (the blue column, mirrored, lands on the right; 80 wide, then 40..80 doubled).
    vexlo::swf::Matrix turned;
    turned.scaleX = -2 * 65536;
    turned.scaleY = -65536;
    turned.rotateSkew0 = 1; // any skew turns the grid off
    turned.translateX = px(80);
    turned.translateY = px(30);
    const vexlo::swf::Movie m = panel(turned, true);
    vexlo::swf::render::FrameRenderer r(&m);
    EXPECT_EQ(render(r, 100, 40).at(65, 20), kBlue);
}

} // namespace
