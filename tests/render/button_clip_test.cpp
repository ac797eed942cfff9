// Buttons in the script player: the records of the state under the pointer as children,
// the hit state as the hit area, and the actions of the transitions and keys.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "swf/avm1/script_player.h"
#include "swf/button.h"
#include "tests/render/fixture.h"

namespace vexlo::testing {
namespace {

using swfwriter::ButtonCondSpec;
using swfwriter::ButtonRecordSpec;

// trace(text), ending the block.
swfwriter::Bytes traceBlock(const std::string& text) {
    swfwriter::Bytes b{0x96, uint8_t(text.size() + 2), 0, 0};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    b.push_back(0x26);
    b.push_back(0);
    return b;
}

// Shapes 1 (red) and 2 (green) cover 0..20; button 3 (DefineButton2) shows 1 when up and 2
// when over or down, is hit where 1 is, traces its transitions and takes the Enter key;
// button 4 (DefineButton) traces on release. 3 sits at (10, 10), 4 at (60, 10).
swf::Movie buttonMovie() {
    auto w = movieWriter();
    defineRect(w, 1, 0, 0, 20, 20, kRed);
    defineRect(w, 2, 0, 0, 20, 20, kGreen);
    w.raw(swf::tag::DefineButton2,
          swfwriter::defineButton2Body(
              3, false,
              {ButtonRecordSpec{swf::kButtonUp | swf::kButtonHit, 1, 1, {}, {}, {}, {}},
               ButtonRecordSpec{swf::kButtonOver | swf::kButtonDown, 2, 1, {}, {}, {}, {}}},
              {ButtonCondSpec{swf::kIdleToOverUp, 0, traceBlock("over")},
               ButtonCondSpec{swf::kOverUpToOverDown, 0, traceBlock("press")},
               ButtonCondSpec{swf::kOverDownToOverUp, 0, traceBlock("release")},
               ButtonCondSpec{swf::kOverDownToOutDown | swf::kOutDownToIdle, 0, traceBlock("away")},
               ButtonCondSpec{swf::kOverUpToIdle, 0, traceBlock("out")},
               ButtonCondSpec{0, 13, traceBlock("enter")}}));
    w.raw(swf::tag::DefineButton,
          swfwriter::defineButtonBody(4, {ButtonRecordSpec{0x0F, 1, 1, {}, {}, {}, {}}},
                                      traceBlock("clicked")));
    w.place(3, 1, translate(10, 10));
    w.place(4, 2, translate(60, 10));
    w.showFrame();
    return load(w);
}

struct Player {
    swf::avm1::ScriptPlayer player;
    swf::render::FrameRenderer renderer;
    std::string traced;
    explicit Player(swf::Movie m) : player(std::move(m), {}) {
        player.onOutput = [this](std::string_view line) {
            traced += line;
            traced += '\n';
        };
        player.setPicker([this](const swf::runtime::Scene& scene, double x, double y) {
            return renderer.pick(scene, 100, 100, 0, "", float(x), float(y));
        });
        player.step();
    }
    // The character the button at `depth` shows.
    uint16_t shown(int32_t depth) {
        swf::runtime::Scene scene;
        player.snapshot(scene);
        for (const swf::runtime::SceneNode& n : scene.nodes.at(0).children)
            if (n.depth == depth)
                return n.children.empty() ? 0 : n.children[0].characterId;
        return 0;
    }
    std::string take() { return std::exchange(traced, {}); }
};

TEST(ButtonClip, StatesFollowThePointerAndRunTheirActions) {
    const swf::Movie movie = buttonMovie();
    ASSERT_TRUE(movie.ok()) << movie.errorText();
    Player run{movie};
    EXPECT_EQ(run.shown(1), 1);
    swf::runtime::Scene scene;
    run.player.snapshot(scene);
    ASSERT_EQ(scene.nodes.at(0).children.size(), 2u);
    EXPECT_EQ(scene.nodes[0].children[0].hitArea.size(), 1u);

    struct Step {
        double x, y;
        bool down;
        const char* traced;
        uint16_t shows;
        bool overButton;
    } steps[] = {
        {50, 50, false, "", 1, false},         {15, 15, false, "over\n", 2, true},
        {16, 15, true, "press\n", 2, true},    {16, 16, false, "release\n", 2, true},
        {16, 16, true, "press\n", 2, true},    {50, 50, true, "away\n", 2, false},
        {50, 50, false, "away\n", 1, false},   {15, 15, false, "over\n", 2, true},
        {50, 50, false, "out\n", 1, false},    {65, 15, true, "", 1, true},
        {65, 15, false, "clicked\n", 1, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y) + (s.down ? " down" : " up"));
        run.player.pointer(s.x, s.y, s.down);
        EXPECT_EQ(run.take(), s.traced);
        EXPECT_EQ(run.shown(1), s.shows);
        EXPECT_EQ(run.player.overButton(), s.overButton);
    }
    run.player.key(13, true, 13);
    EXPECT_EQ(run.take(), "enter\n");
    run.player.key(65, true, 'a');
    EXPECT_EQ(run.take(), "");
}

} // namespace
} // namespace vexlo::testing
