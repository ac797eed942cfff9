#include <gtest/gtest.h>

#include "swf/viewport.h"

namespace vexlo::swf {
namespace {

struct Case {
    const char* name;
    Rect stage;
    int32_t viewW, viewH;
    int32_t mode;
    const char* align;
    // Expected: view pixels per stage pixel, and where the stage origin lands.
    double sx, sy, tx, ty;
};

const Rect k550x400{0, 11000, 0, 8000};

class Viewport : public ::testing::TestWithParam<Case> {};

TEST_P(Viewport, MapsTheStage) {
    const Case& c = GetParam();
    const ViewTransform t = viewportTransform(c.stage, c.viewW, c.viewH, c.mode, c.align);
    EXPECT_DOUBLE_EQ(t.scaleX * kTwipsPerPixel, c.sx);
    EXPECT_DOUBLE_EQ(t.scaleY * kTwipsPerPixel, c.sy);
    EXPECT_DOUBLE_EQ(t.x(c.stage.xMin), c.tx);
    EXPECT_DOUBLE_EQ(t.y(c.stage.yMin), c.ty);
}

INSTANTIATE_TEST_SUITE_P(
    ScaleModesAndAlignments, Viewport,
    ::testing::Values(
        // Wide view: show all letterboxes left and right, no border crops top and bottom.
        Case{"ShowAllCentred", k550x400, 1100, 400, 0, "", 1, 1, 275, 0},
        Case{"NoBorderCentred", k550x400, 1100, 400, 1, "", 2, 2, 0, -200},
        Case{"ExactFit", k550x400, 1100, 400, 2, "TL", 2, 1, 0, 0},
        Case{"NoScaleCentred", k550x400, 1100, 400, 3, "", 1, 1, 275, 0},
        Case{"NoScaleOverflowCentred", k550x400, 275, 200, 3, "", 1, 1, -137.5, -100},
        Case{"NoScaleOverflowBottomRight", k550x400, 275, 200, 3, "BR", 1, 1, -275, -200},
        // Tall view.
        Case{"ShowAllTall", k550x400, 275, 800, 0, "", 0.5, 0.5, 0, 300},
        Case{"ShowAllTop", k550x400, 275, 800, 0, "T", 0.5, 0.5, 0, 0},
        Case{"ShowAllBottom", k550x400, 275, 800, 0, "B", 0.5, 0.5, 0, 600},
        Case{"NoBorderTallRight", k550x400, 275, 800, 1, "R", 2, 2, -825, 0},
        // Letters combine in any order and case; L beats R, T beats B, others are ignored.
        Case{"LeftTop", k550x400, 1100, 400, 0, "TL", 1, 1, 0, 0},
        Case{"RightLowerCase", k550x400, 1100, 400, 0, "r", 1, 1, 550, 0},
        Case{"LeftBeatsRight", k550x400, 1100, 400, 0, "RL", 1, 1, 0, 0},
        Case{"TopBeatsBottom", k550x400, 275, 800, 0, "BT", 0.5, 0.5, 0, 0},
        Case{"UnknownLetters", k550x400, 1100, 400, 0, "xyz", 1, 1, 275, 0},
        // Unknown modes show all; a stage not at the origin still lands where aligned.
        Case{"UnknownMode", k550x400, 1100, 400, 9, "", 1, 1, 275, 0},
        Case{"OffsetStage", Rect{-2000, 9000, 400, 8400}, 1100, 400, 0, "L", 1, 1, 0, 0},
        // Degenerate sizes: no division by zero, the stage origin is centred.
        Case{"EmptyStage", Rect{}, 640, 360, 0, "", 1, 1, 320, 180},
        Case{"EmptyView", k550x400, 0, 0, 0, "", 1, 1, -275, -200}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace vexlo::swf
