#include "fixture.h"
#include "player/modes.h"
#include "player/shell.h"

namespace vexlo::test {
namespace {

struct StartCase {
    std::vector<std::string> args;
    bool loads;
};

class StartupTest : public PlayerTest, public ::testing::WithParamInterface<StartCase> {};
using Startup = PlayerTest;

TEST_P(StartupTest, LoadsOnlyOneArgumentEndingInDotSwfAsALocalMovie) {
    for (const auto& arg : GetParam().args) {
        movie.setTotalFramesOf(arg, 150);
    }
    start(GetParam().args);
    if (GetParam().loads) {
        // A file opened from the shell is a local movie like one from the
        // file dialog: its range, panels, captions and bars are set.
        EXPECT_EQ(movie.Movie(), GetParam().args[0]);
        EXPECT_TRUE(movie.IsPlaying());
        EXPECT_EQ(tk.getProperty(Control::Timer, IntProperty::Interval), 200);
        EXPECT_EQ(context.state.sourceKind, SourceKind::local);
        EXPECT_EQ(tk.getPanelText(3), "150");
        EXPECT_EQ(tk.getPanelText(4), GetParam().args[0]);
        EXPECT_EQ(tk.getProperty(Control::SeekBar, IntProperty::Maximum), 150);
        EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPauseCaption);
        EXPECT_EQ(tk.menuCaption(MenuItem::ContextPlay), kPauseCaption);
    } else {
        EXPECT_EQ(movie.Movie(), "");
        EXPECT_TRUE(movie.calls.empty());
        EXPECT_EQ(tk.getProperty(Control::Timer, IntProperty::Interval), 0);
        EXPECT_EQ(context.state.sourceKind, SourceKind::none);
        EXPECT_EQ(tk.getPanelText(3), "");
        EXPECT_EQ(tk.getPanelText(4), "");
        EXPECT_EQ(tk.getProperty(Control::SeekBar, IntProperty::Maximum), 100);
        EXPECT_EQ(tk.menuCaption(MenuItem::ControlPlay), kPlayCaption);
        EXPECT_EQ(tk.menuCaption(MenuItem::ContextPlay), kPlayCaption);
    }
    EXPECT_TRUE(tk.visible(Control::StatusBar) && tk.visible(Control::Toolbar) &&
                tk.visible(Control::SeekBar));
    EXPECT_TRUE(tk.menuFlag(MenuItem::ControlMenu, MenuFlag::Visible));
    // The rest of the start runs in every case.
    EXPECT_EQ(context.state.stepFrames, 20);
    EXPECT_TRUE(native.acceptsFiles(sim::SimToolkit::kMovieHandle));
    EXPECT_EQ(native.windowProc(sim::SimToolkit::kMovieHandle), &dropWindowProc);
    EXPECT_EQ(tk.registry.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Arguments, StartupTest,
                         ::testing::Values(StartCase{{}, false}, StartCase{{"C:\\m\\a.swf"}, true},
                                           StartCase{{"C:\\My Movies\\b.swf"}, true},
                                           StartCase{{".swf"}, true}, StartCase{{"C:\\m\\A.SWF"}, true},
                                           StartCase{{"C:\\m\\Intro.Swf"}, true},
                                           StartCase{{"C:\\My", "b.swf"}, false},
                                           StartCase{{"C:\\m\\a.swf", "C:\\m\\b.swf"}, false},
                                           StartCase{{"C:\\m\\a.swf.txt"}, false},
                                           StartCase{{"C:\\m\\a.swx"}, false}, StartCase{{"swf"}, false}));

// With the local steps done, the bars come back after the frameless modes
// and the seek bar reaches every frame.
TEST_F(Startup, CommandLineMovieKeepsItsControlsThroughTheModes) {
    movie.setTotalFramesOf("C:\\m\\LONG.SWF", 2000);
    start({"C:\\m\\LONG.SWF"});
    for (const auto& keys : {std::vector<int32_t>{kKeyF, kKeyEscape}, std::vector<int32_t>{kKeyC, kKeyC}}) {
        for (const int32_t key : keys) {
            tk.pressKey(key);
        }
        EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Border), 1);
        EXPECT_TRUE(tk.visible(Control::StatusBar) && tk.visible(Control::Toolbar) &&
                    tk.visible(Control::SeekBar));
    }
    tk.moveSeekBar(1800);
    EXPECT_EQ(movie.FrameNum(), 1800);
}

TEST_F(Startup, CommandLineAddressIsANetworkMovie) {
    start({"HTTP://m.example/a.swf"});
    EXPECT_EQ(movie.Movie(), "HTTP://m.example/a.swf");
    EXPECT_EQ(context.state.sourceKind, SourceKind::network);
    EXPECT_FALSE(tk.visible(Control::StatusBar) || tk.visible(Control::Toolbar) ||
                 tk.visible(Control::SeekBar));
}

TEST_F(Startup, ProgressFollowsCommandLineMovie) {
    start({"C:\\m\\a.swf"});
    playTo(37);
    EXPECT_EQ(tk.getPanelText(1), "37");
    EXPECT_EQ(tk.getProperty(Control::SeekBar, IntProperty::Position), 37);
}

TEST_F(Startup, WindowIsLaidOutAtStart) {
    start();
    // 664 x 482 less frame, caption and menu bar.
    ASSERT_EQ(tk.clientWidth(), 656);
    ASSERT_EQ(tk.clientHeight(), 482 - 23 - 8 - 20);
    EXPECT_EQ(tk.bounds(Control::MovieView), (sim::Bounds{0, 0, 656, tk.clientHeight() - 45}));
    EXPECT_FALSE(tk.visible(Control::TimeLabel));
}

TEST_F(Startup, RunProgramReturnsZeroAfterConfirmedExitAndCleansUpOnce) {
    tk.args = {"C:\\m\\a.swf"};
    native.messageAnswers.push_back({kIdYes, {}});
    tk.queued.push_back([this] { tk.pressKey(32); });
    tk.queued.push_back([this] { tk.chooseMenu(MenuItem::FileExit); });
    tk.queued.push_back([] { ADD_FAILURE() << "ran after the program ended"; });
    EXPECT_EQ(runProgram(tk, native, movie), 0);
    EXPECT_EQ(native.windowProc(sim::SimToolkit::kMovieHandle),
              native.originalProc(sim::SimToolkit::kMovieHandle));
    EXPECT_EQ(tk.cleanupRuns, 1);
    EXPECT_EQ(tk.exitCode, 0);
    EXPECT_FALSE(movie.IsPlaying());
    EXPECT_EQ(activeContext(), nullptr);
}

TEST_F(Startup, LoopEndingWithoutExitGivesWindowsTheirProceduresBack) {
    tk.queued.push_back([this] { tk.pressKey(kKeyT); });
    EXPECT_EQ(runProgram(tk, native, movie), 0);
    EXPECT_EQ(tk.cleanupRuns, 1);
    EXPECT_EQ(native.windowProc(sim::SimToolkit::kMovieHandle),
              native.originalProc(sim::SimToolkit::kMovieHandle));
    EXPECT_FALSE(native.acceptsFiles(sim::SimToolkit::kMovieHandle));
}

TEST_F(Startup, ReleaseEmptiesTheStateOnce) {
    start();
    context.state.visibleWindows.push_back({1, 2});
    context.state.savedWindowRect = {1, 2, 3, 4};
    native.messageAnswers.push_back({kIdYes, {}});
    EXPECT_TRUE(tk.closeMainWindow());
    EXPECT_EQ(tk.cleanupRuns, 1);
    EXPECT_TRUE(context.state.dropRegistrations.empty());
    EXPECT_TRUE(context.state.visibleWindows.empty());
    EXPECT_EQ(context.state.savedWindowRect.width, 0);
    // After the end the user reaches nothing.
    EXPECT_FALSE(tk.chooseMenu(MenuItem::FileOpenLocal));
    EXPECT_EQ(tk.fileDialogs, 0);
}

} // namespace
} // namespace vexlo::test
