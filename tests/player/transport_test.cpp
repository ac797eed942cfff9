#include "fixture.h"
#include "player/design/content.h"
#include "player/modes.h"

namespace vexlo::test {
namespace {

using Transport = PlayerTest;

TEST_F(Transport, LocalLoadSetsControlAndShowsEverything) {
    start();
    movie.setTotalFramesOf("C:\\m\\a.swf", 250);
    tk.pressKey(kKeyF); // even frameless, a local load brings the bars back
    tk.fileAnswers.push_back({true, "C:\\m\\a.swf", {}});
    tk.pressKey(kKeySpace); // no movie: the file dialog
    EXPECT_EQ(tk.fileDialogFilters.back(), "SWF(*.swf)|*.swf");
    EXPECT_EQ(context.state.sourceKind, SourceKind::local);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"FrameNum=0", "Movie=C:\\m\\a.swf", "ScaleMode=0",
                                                     "SAlign=", "Play"}));
    EXPECT_EQ(tk.getProperty(Control::SeekBar, IntProperty::Maximum), 250);
    EXPECT_EQ(tk.getPanelText(3), "250");
    EXPECT_EQ(tk.getPanelText(4), "C:\\m\\a.swf");
    EXPECT_EQ(tk.getProperty(Control::Timer, IntProperty::Interval), 200);
    EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPauseCaption);
    EXPECT_EQ(tk.menuCaption(MenuItem::ContextPlay), kPauseCaption);
    EXPECT_TRUE(tk.visible(Control::StatusBar) && tk.visible(Control::SeekBar) &&
                tk.visible(Control::Toolbar));
    EXPECT_TRUE(tk.menuFlag(MenuItem::ControlMenu, MenuFlag::Visible));
    EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Border), 0); // the mode stays
    EXPECT_EQ(tk.bounds(Control::MovieView).height, tk.clientHeight() - 45);
}

TEST_F(Transport, LayoutExample) {
    start();
    // Outer height for a 400 pixel client: caption, frame and menu bar.
    tk.setBounds(Control::MainWindow, std::nullopt, std::nullopt, 664, 400 + 23 + 8 + 20);
    ASSERT_EQ(tk.clientWidth(), 656);
    ASSERT_EQ(tk.clientHeight(), 400);
    EXPECT_EQ(tk.bounds(Control::MovieView), (sim::Bounds{0, 0, 656, 355}));
    EXPECT_EQ(tk.bounds(Control::Toolbar), (sim::Bounds{2, 358, 184, 22}));
    EXPECT_EQ(tk.bounds(Control::SeekBar), (sim::Bounds{186, 362, 462, 14}));
}

TEST_F(Transport, NetworkLoadHidesBarsAndFillsClient) {
    start();
    openNetwork("https://m.example/x.swf");
    EXPECT_EQ(tk.inputBoxes.back().initial, "https://media.vexlo.example/demo.swf");
    EXPECT_EQ(tk.inputBoxes.back().kind, InputKind::Text);
    EXPECT_EQ(context.state.sourceKind, SourceKind::network);
    EXPECT_EQ(movie.Movie(), "https://m.example/x.swf");
    EXPECT_FALSE(tk.visible(Control::StatusBar) || tk.visible(Control::SeekBar) ||
                 tk.visible(Control::Toolbar));
    EXPECT_FALSE(tk.menuFlag(MenuItem::ControlMenu, MenuFlag::Visible));
    EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPlayCaption);
    tk.setBounds(Control::MainWindow, std::nullopt, std::nullopt, 800, 600);
    EXPECT_EQ(tk.bounds(Control::MovieView), (sim::Bounds{0, 0, tk.clientWidth(), tk.clientHeight()}));

    // A cancelled box changes nothing.
    ASSERT_TRUE(tk.chooseMenu(MenuItem::FileOpenNetwork));
    EXPECT_EQ(movie.Movie(), "https://m.example/x.swf");
}

TEST_F(Transport, EmptyNetworkAddressEndsInTheFileDialog) {
    start();
    tk.fileAnswers.push_back({true, "C:\\m\\b.swf", {}});
    openNetwork("");
    EXPECT_EQ(tk.fileDialogs, 1);
    EXPECT_EQ(context.state.sourceKind, SourceKind::local);
    EXPECT_EQ(movie.Movie(), "C:\\m\\b.swf");
    EXPECT_EQ(tk.getPanelText(4), ""); // the outer load's empty address
    EXPECT_TRUE(tk.visible(Control::Toolbar));
    EXPECT_TRUE(tk.menuFlag(MenuItem::ControlMenu, MenuFlag::Visible));
}

TEST_F(Transport, EmptyNetworkAddressWithCancelledDialogKeepsNetworkLayout) {
    start();
    openNetwork("");
    EXPECT_EQ(tk.fileDialogs, 1);
    EXPECT_EQ(context.state.sourceKind, SourceKind::network);
    EXPECT_EQ(movie.Movie(), "");
    EXPECT_FALSE(tk.visible(Control::Toolbar));
    EXPECT_EQ(tk.bounds(Control::MovieView), (sim::Bounds{0, 0, tk.clientWidth(), tk.clientHeight()}));
}

TEST_F(Transport, PlayPauseCaptions) {
    start();
    openLocal("C:\\m\\a.swf");
    tk.clickToolbar(1); // the toolbar's pause leaves the captions
    EXPECT_FALSE(movie.IsPlaying());
    EXPECT_EQ(tk.getProperty(Control::Timer, IntProperty::Interval), 0);
    EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPauseCaption);

    ASSERT_TRUE(tk.chooseMenu(MenuItem::ControlPlay)); // paused: plays
    EXPECT_TRUE(movie.IsPlaying());
    EXPECT_EQ(tk.getProperty(Control::Timer, IntProperty::Interval), 200);
    EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPauseCaption);

    tk.pressKey(kKeySpace);
    EXPECT_FALSE(movie.IsPlaying());
    EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPlayCaption);
    EXPECT_EQ(tk.menuCaption(MenuItem::ContextPlay), kPlayCaption);

    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextPlay));
    EXPECT_TRUE(movie.IsPlaying());
    EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPauseCaption);
    EXPECT_EQ(tk.menuCaption(MenuItem::ContextPlay), kPauseCaption);
}

TEST_F(Transport, PlayWithoutMovieOpensTheDialog) {
    start();
    tk.clickToolbar(0);
    tk.pressKey(kKeySpace);
    EXPECT_EQ(tk.fileDialogs, 2);
    EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPlayCaption);

    // The context item flips its own caption and keeps it when the dialog is cancelled.
    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextPlay));
    EXPECT_EQ(tk.fileDialogs, 3);
    EXPECT_EQ(tk.menuCaption(MenuItem::ContextPlay), kPauseCaption);
    EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPlayCaption);
    EXPECT_EQ(context.state.sourceKind, SourceKind::none);
}

struct StepCase {
    const char* name;
    const char* step; // entered in the step box; nullptr keeps 20
    int32_t shownAt;  // frame a tick wrote to panel 1; -1: no tick yet
    bool pause;
    int32_t key;
    std::optional<int32_t> frame; // what FrameNum is set to; nullopt: nothing happens
};

class Steps : public PlayerTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Steps, StartFromPanelOne) {
    const StepCase& c = GetParam();
    start();
    openLocal("C:\\m\\a.swf");
    if (c.step != nullptr) {
        setStep(c.step);
    }
    if (c.shownAt >= 0) {
        playTo(c.shownAt);
    }
    movie.advance(7); // the control's own frame is not where steps start
    if (c.pause) {
        tk.clickToolbar(1);
    }
    movie.calls.clear();
    tk.pressKey(c.key);
    if (c.frame) {
        EXPECT_EQ(movie.calls, (std::vector<std::string>{"FrameNum=" + std::to_string(*c.frame), "Play"}));
    } else {
        EXPECT_TRUE(movie.calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Steps,
    ::testing::Values(StepCase{"EmptyPanelForward", nullptr, -1, false, kKeyRight, 20},
                      StepCase{"EmptyPanelBackward", nullptr, -1, false, kKeyLeft, -20},
                      StepCase{"BackwardBelowZero", nullptr, 5, false, kKeyLeft, -15},
                      StepCase{"Forward", nullptr, 50, false, kKeyRight, 70},
                      StepCase{"Paused", nullptr, 50, true, kKeyRight, std::nullopt},
                      StepCase{"PausedBackward", nullptr, 50, true, kKeyLeft, std::nullopt},
                      StepCase{"ZeroStep", "0", 50, false, kKeyRight, 50},
                      StepCase{"NegativeStepBackwardMovesOn", "-10", 50, false, kKeyLeft, 60},
                      StepCase{"NegativeStepForwardMovesBack", "-10", 50, false, kKeyRight, 40}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Transport, StepRoutesFromToolbarAndMenus) {
    start();
    openLocal("C:\\m\\a.swf");
    playTo(50);
    struct Route {
        std::function<void()> act;
        int32_t frame;
    };
    for (const Route& route : {Route{[&] { tk.clickToolbar(2); }, 30}, Route{[&] { tk.clickToolbar(3); }, 70},
                               Route{[&] { tk.chooseMenu(MenuItem::ControlBackward); }, 30},
                               Route{[&] { tk.chooseMenu(MenuItem::ControlForward); }, 70},
                               Route{[&] {
                                         tk.rightButtonUp();
                                         tk.chooseMenu(MenuItem::ContextForward);
                                     },
                                     70}}) {
        movie.calls.clear();
        route.act();
        EXPECT_EQ(movie.calls, (std::vector<std::string>{"FrameNum=" + std::to_string(route.frame), "Play"}));
    }
}

TEST_F(Transport, GoToFrameJumpsWithoutTouchingTheTimer) {
    start();
    openLocal("C:\\m\\a.swf");
    playTo(12);
    tk.clickToolbar(1);
    tk.inputAnswers.push_back({true, "80", {}});
    movie.calls.clear();
    tk.clickToolbar(4);
    EXPECT_EQ(tk.inputBoxes.back().title, "播放定位");
    EXPECT_EQ(tk.inputBoxes.back().initial, "500");
    EXPECT_EQ(tk.inputBoxes.back().kind, InputKind::Integer);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"FrameNum=80", "Play"}));
    EXPECT_TRUE(movie.IsPlaying());
    EXPECT_EQ(tk.getProperty(Control::Timer, IntProperty::Interval), 0);
    EXPECT_FALSE(tk.tick()); // the display stands still...
    movie.calls.clear();
    tk.pressKey(kKeyRight); // ...and a step starts from the frame shown before the jump
    EXPECT_EQ(movie.calls.front(), "FrameNum=32");

    // Unchecked entries go to the control as they are; cancel does nothing.
    tk.inputAnswers.push_back({true, "-5", {}});
    tk.inputAnswers.push_back({true, "abc", {}});
    tk.inputAnswers.push_back({true, "99999999999", {}});
    movie.calls.clear();
    tk.clickToolbar(4);
    tk.clickToolbar(4);
    tk.clickToolbar(4);
    tk.clickToolbar(4);
    EXPECT_EQ(movie.calls, (std::vector<std::string>{"FrameNum=-5", "Play", "FrameNum=0", "Play",
                                                     "FrameNum=2147483647", "Play"}));
}

TEST_F(Transport, InputBoxesShowTheirOwnTexts) {
    start();
    struct Case {
        std::function<void()> open;
        sim::InputBoxCall box;
    };
    const std::string stepPrompt = "请输入你要更改的步长，默认为每按一下前进或后退以20帧的长度操作";
    const std::string networkPrompt = "请输入网上的Flash文件地址";
    const Case cases[] = {
        {[&] { tk.clickToolbar(4); },
         {"请输入要跳转到的帧数,如：500", "播放定位", "500", InputKind::Integer}},
        {[&] { tk.chooseMenu(MenuItem::ControlChangeStep); },
         {stepPrompt, "更改前进后退步长", "30", InputKind::Integer}},
        {[&] {
             tk.rightButtonUp();
             tk.chooseMenu(MenuItem::ContextChangeStep);
         },
         {stepPrompt, "更改前进后退步长", "30", InputKind::Integer}},
        {[&] { tk.chooseMenu(MenuItem::FileOpenNetwork); },
         {networkPrompt, networkPrompt, design::kDefaultNetworkMovie, InputKind::Text}},
    };
    for (const Case& c : cases) {
        tk.inputBoxes.clear();
        c.open();
        ASSERT_EQ(tk.inputBoxes.size(), 1u) << c.box.title;
        EXPECT_EQ(tk.inputBoxes[0].prompt, c.box.prompt);
        EXPECT_EQ(tk.inputBoxes[0].title, c.box.title);
        EXPECT_EQ(tk.inputBoxes[0].initial, c.box.initial);
        EXPECT_EQ(tk.inputBoxes[0].kind, c.box.kind) << c.box.title;
    }
}

} // namespace
} // namespace vexlo::test
