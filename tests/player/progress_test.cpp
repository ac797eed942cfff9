#include "fixture.h"
#include "player/modes.h"

namespace vexlo::test {
namespace {

using Progress = PlayerTest;

TEST_F(Progress, TickWritesPanelAndSeekBarOnlyWhilePlaying) {
    start();
    movie.setTotalFramesOf("C:\\m\\a.swf", 300);
    openLocal("C:\\m\\a.swf");
    playTo(120);
    EXPECT_EQ(tk.getPanelText(1), "120");
    EXPECT_EQ(tk.getProperty(Control::SeekBar, IntProperty::Position), 120);
    EXPECT_EQ(tk.getProperty(Control::TimeLabel, TextProperty::Text), ""); // bordered: never written

    movie.advance(30);
    movie.stopByItself(); // stopped at a frame of its own: the timer runs on, displays stand
    EXPECT_TRUE(tk.tick());
    EXPECT_EQ(tk.getPanelText(1), "120");
}

TEST_F(Progress, FramelessTickWritesTheTimeLabel) {
    start();
    movie.setTotalFramesOf("C:\\m\\a.swf", 300);
    openLocal("C:\\m\\a.swf");
    playTo(9);
    tk.pressKey(kKeyC);
    EXPECT_EQ(tk.getProperty(Control::TimeLabel, TextProperty::Text), ""); // old text until the next tick
    playTo(10);
    EXPECT_EQ(tk.getProperty(Control::TimeLabel, TextProperty::Text), "10/300");
}

TEST_F(Progress, NetworkMovieKeepsHiddenDisplaysUpdated) {
    start();
    openNetwork("https://m.example/x.swf");
    playTo(42);
    EXPECT_EQ(tk.getPanelText(1), "42");
    EXPECT_EQ(tk.getProperty(Control::SeekBar, IntProperty::Position), 42);
}

TEST_F(Progress, SeekThreshold) {
    start();
    movie.setTotalFramesOf("C:\\m\\a.swf", 300);
    openLocal("C:\\m\\a.swf");
    playTo(50);
    struct Case {
        int32_t position;
        bool seeks;
    };
    for (const Case& c :
         {Case{70, false}, Case{30, false}, Case{50, false}, Case{71, true}, Case{29, true}}) {
        playTo(50);
        movie.calls.clear();
        tk.moveSeekBar(c.position);
        if (c.seeks) {
            EXPECT_EQ(movie.calls,
                      (std::vector<std::string>{"FrameNum=" + std::to_string(c.position), "Play"}))
                << c.position;
            EXPECT_TRUE(movie.IsPlaying());
        } else {
            EXPECT_TRUE(movie.calls.empty()) << c.position;
        }
    }
    tk.clickToolbar(1);
    movie.calls.clear();
    tk.moveSeekBar(200); // paused: neither seeks nor resumes
    EXPECT_TRUE(movie.calls.empty());
    EXPECT_FALSE(movie.IsPlaying());
}

TEST_F(Progress, TicksRunWhileModalBoxesAreOpen) {
    start();
    openLocal("C:\\m\\a.swf");
    const auto ticksTo = [this](int32_t frame) {
        return [this, frame] {
            movie.advance(frame - movie.FrameNum());
            EXPECT_TRUE(tk.tick());
        };
    };
    tk.inputAnswers.push_back({false, "", ticksTo(11)});
    tk.clickToolbar(4);
    EXPECT_EQ(tk.getPanelText(1), "11");
    tk.inputAnswers.push_back({true, "5", ticksTo(22)});
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ControlChangeStep));
    EXPECT_EQ(tk.getPanelText(1), "22");
    native.messageAnswers.push_back({7, ticksTo(33)});
    EXPECT_FALSE(tk.closeMainWindow());
    EXPECT_EQ(tk.getPanelText(1), "33");
    tk.fileAnswers.push_back({false, "", ticksTo(44)});
    ASSERT_TRUE(tk.chooseMenu(MenuItem::FileOpenLocal));
    EXPECT_EQ(tk.getPanelText(1), "44");
}

TEST_F(Progress, ChangeStepLength) {
    start();
    tk.inputAnswers.push_back({true, "35", {}});
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ControlChangeStep));
    const sim::InputBoxCall& box = tk.inputBoxes.back();
    EXPECT_EQ(box.title, "更改前进后退步长");
    EXPECT_EQ(box.initial, "30");
    EXPECT_EQ(box.kind, InputKind::Integer);
    EXPECT_EQ(context.state.stepFrames, 35);
    ASSERT_EQ(tk.notices.size(), 1u);
    EXPECT_EQ(tk.notices[0].text, "更改【前进后退】步长成功,现在的步长为：35");
    EXPECT_GT(tk.notices[0].milliseconds, 0);
    for (int panel = 0; panel < 5; ++panel) {
        EXPECT_EQ(tk.getPanelText(panel).find("步长"), std::string::npos);
    }

    ASSERT_TRUE(tk.chooseMenu(MenuItem::ControlChangeStep)); // cancelled
    EXPECT_EQ(context.state.stepFrames, 35);
    EXPECT_EQ(tk.notices.size(), 1u);
    tk.inputAnswers.push_back({true, "-3", {}});
    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextChangeStep));
    EXPECT_EQ(context.state.stepFrames, -3);
}

} // namespace
} // namespace vexlo::test
