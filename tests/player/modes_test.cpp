#include "fixture.h"
#include "player/design/menus.h"
#include "player/modes.h"

namespace vexlo::test {
namespace {

constexpr sim::Bounds kDesignWindow{50, 50, 664, 482};
constexpr sim::Bounds kScreen{0, 0, 1024, 768};

bool anyBarMenuVisible(const sim::SimToolkit& tk) {
    for (const MenuItem menu : design::kBarMenus) {
        if (tk.menuFlag(menu, MenuFlag::Visible)) {
            return true;
        }
    }
    return false;
}

bool allBarMenusVisible(const sim::SimToolkit& tk) {
    for (const MenuItem menu : design::kBarMenus) {
        if (!tk.menuFlag(menu, MenuFlag::Visible)) {
            return false;
        }
    }
    return true;
}

bool anyBarVisible(const sim::SimToolkit& tk) {
    return tk.visible(Control::StatusBar) || tk.visible(Control::SeekBar) || tk.visible(Control::Toolbar);
}

struct ModeCase {
    const char* name;
    int32_t key;
    SourceKind source;
};

class Modes : public PlayerTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    void load(SourceKind source) {
        if (source == SourceKind::local) {
            openLocal("C:\\m\\a.swf");
        } else if (source == SourceKind::network) {
            openNetwork("https://m.example/x.swf");
        }
    }
};

TEST_P(Modes, EnterAndLeave) {
    const ModeCase& c = GetParam();
    const bool fullMode = c.key == kKeyC;
    start();
    load(c.source);
    const sim::Bounds movieBefore = tk.bounds(Control::MovieView);
    ASSERT_EQ(tk.bounds(Control::MainWindow), kDesignWindow);

    tk.pressKey(c.key);
    EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Border), 0);
    EXPECT_FALSE(anyBarMenuVisible(tk));
    EXPECT_FALSE(anyBarVisible(tk));
    EXPECT_TRUE(tk.visible(Control::TimeLabel));
    const WindowRect saved = context.state.savedWindowRect;
    EXPECT_EQ((sim::Bounds{saved.left, saved.top, saved.width, saved.height}), kDesignWindow);
    const int32_t cw = tk.clientWidth();
    const int32_t ch = tk.clientHeight();
    if (fullMode) {
        EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::BackgroundColor), 0x8000);
        EXPECT_EQ(tk.bounds(Control::MainWindow), kDesignWindow);
        EXPECT_EQ(tk.bounds(Control::MovieView), (sim::Bounds{2, 2, cw - 4, ch - 4}));
        EXPECT_EQ(tk.bounds(Control::TimeLabel), (sim::Bounds{cw - 154, 12, 100, 18}));
    } else {
        EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::BackgroundColor), kDefaultColor);
        EXPECT_EQ(tk.bounds(Control::MainWindow), kScreen);
        EXPECT_EQ(tk.bounds(Control::MovieView), (sim::Bounds{0, 0, cw, ch}));
        EXPECT_EQ(tk.bounds(Control::TimeLabel), (sim::Bounds{cw - 100, 10, 100, 18}));
    }

    tk.pressKey(c.key);
    EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Border), 1);
    EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::BackgroundColor), kDefaultColor);
    EXPECT_EQ(tk.bounds(Control::MainWindow), kDesignWindow);
    EXPECT_TRUE(allBarMenusVisible(tk)); // "&R.控制" too, also after a network load
    EXPECT_FALSE(tk.menuFlag(MenuItem::ContextRoot, MenuFlag::Visible));
    EXPECT_FALSE(tk.visible(Control::TimeLabel));
    EXPECT_EQ(anyBarVisible(tk), c.source == SourceKind::local);
    EXPECT_EQ(tk.bounds(Control::MovieView), movieBefore);
    if (!fullMode) {
        EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Placement), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Modes,
                         ::testing::Values(ModeCase{"FullModeLocal", kKeyC, SourceKind::local},
                                           ModeCase{"FullModeNetwork", kKeyC, SourceKind::network},
                                           ModeCase{"FullModeNone", kKeyC, SourceKind::none},
                                           ModeCase{"FullScreenLocal", kKeyF, SourceKind::local},
                                           ModeCase{"FullScreenNetwork", kKeyF, SourceKind::network},
                                           ModeCase{"FullScreenNone", kKeyF, SourceKind::none}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Modes, MenuItemsToggleTheModesToo) {
    start();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::WindowFullMode));
    EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Border), 0);
    EXPECT_FALSE(tk.chooseMenu(MenuItem::WindowFullMode)); // the bar is hidden now
    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextFullScreen)); // leaves full mode
    EXPECT_EQ(tk.bounds(Control::MainWindow), kDesignWindow);
    ASSERT_TRUE(tk.chooseMenu(MenuItem::WindowFullScreen));
    EXPECT_EQ(tk.bounds(Control::MainWindow), kScreen);
    EXPECT_FALSE(tk.menuFlag(MenuItem::WindowFullScreen, MenuFlag::Checked));
}

struct KeyCase {
    const char* name;
    std::vector<int32_t> keys;
    int64_t border;
    sim::Bounds window;
};

class Keys : public PlayerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, ModeKeys) {
    start();
    openLocal("C:\\m\\a.swf");
    for (const int32_t key : GetParam().keys) {
        tk.pressKey(key);
    }
    EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Border), GetParam().border);
    EXPECT_EQ(tk.bounds(Control::MainWindow), GetParam().window);
    EXPECT_TRUE(movie.IsPlaying());
    // Whichever command left a mode, the normal look comes back whole (full mode's green too).
    const bool bordered = GetParam().border != 0;
    EXPECT_EQ(tk.visible(Control::TimeLabel), !bordered);
    if (bordered) {
        EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::BackgroundColor), kDefaultColor);
        EXPECT_TRUE(allBarMenusVisible(tk));
        EXPECT_TRUE(tk.visible(Control::StatusBar) && tk.visible(Control::SeekBar) &&
                    tk.visible(Control::Toolbar));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Keys,
    ::testing::Values(KeyCase{"EscBordered", {kKeyEscape}, 1, kDesignWindow},
                      KeyCase{"EscLeavesFullMode", {kKeyC, kKeyEscape}, 1, kDesignWindow},
                      KeyCase{"EscLeavesFullScreen", {kKeyF, kKeyEscape}, 1, kDesignWindow},
                      KeyCase{"FLeavesFullMode", {kKeyC, kKeyF}, 1, kDesignWindow},
                      KeyCase{"CLeavesFullScreen", {kKeyF, kKeyC}, 1, kDesignWindow},
                      KeyCase{"SecondFEntersFullScreen", {kKeyC, kKeyF, kKeyF}, 0, kScreen},
                      KeyCase{"OtherKeys", {65, 0x70, 13, 99, 0}, 1, kDesignWindow}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Modes, LeftButtonDragsOnlyAFramelessWindowNarrowerThanTheScreen) {
    start();
    tk.dragOffset = std::pair{30, 40};
    EXPECT_EQ(tk.leftButtonDown(), std::nullopt); // bordered
    tk.pressKey(kKeyF);
    EXPECT_EQ(tk.leftButtonDown(), std::nullopt); // full screen
    EXPECT_TRUE(tk.sentMessages.empty());
    tk.pressKey(kKeyF);

    tk.pressKey(kKeyC);
    EXPECT_EQ(tk.leftButtonDown(), std::nullopt);
    ASSERT_EQ(tk.sentMessages.size(), 1u);
    EXPECT_EQ(tk.sentMessages[0].window, Control::MainWindow);
    EXPECT_EQ(tk.sentMessages[0].message, 161u);
    EXPECT_EQ(tk.sentMessages[0].wParam, 2u);
    EXPECT_EQ(tk.sentMessages[0].lParam, 0);
    EXPECT_EQ(tk.bounds(Control::MainWindow), (sim::Bounds{80, 90, 664, 482}));
    tk.pressKey(kKeyC); // back where it stood before full mode
    EXPECT_EQ(tk.bounds(Control::MainWindow), kDesignWindow);

    tk.setBounds(Control::MainWindow, 0, 0, 1024, 600);
    tk.pressKey(kKeyC);
    tk.leftButtonDown();
    EXPECT_EQ(tk.sentMessages.size(), 1u);
    tk.pressKey(kKeyC); // a window wider than the screen is high comes back whole
    EXPECT_EQ(tk.bounds(Control::MainWindow), (sim::Bounds{0, 0, 1024, 600}));
}

TEST_F(Modes, LeavingFullModeFirstFitsAWideWindowAboveTheTaskbar) {
    start();
    // Screen 1024 x 768, taskbar from 728 down: 40 high.
    struct Case {
        int32_t width;
        bool fitsFirst; // wider than the screen height less 20
    };
    for (const Case& c : {Case{1024, true}, Case{749, true}, Case{748, false}}) {
        tk.setBounds(Control::MainWindow, 10, 20, c.width, 600);
        tk.pressKey(kKeyC);
        tk.resizedWindows.clear();
        tk.pressKey(kKeyC);
        ASSERT_FALSE(tk.resizedWindows.empty());
        EXPECT_EQ(tk.resizedWindows.front(), (sim::Bounds{10, 20, c.width, c.fitsFirst ? 728 : 600}))
            << c.width;
        EXPECT_EQ(tk.bounds(Control::MainWindow), (sim::Bounds{10, 20, c.width, 600}));
    }
}

TEST_F(Modes, RightButtonShowsContextMenuUnlessNetwork) {
    start();
    struct Step {
        std::function<void()> load;
        bool ours;
    };
    for (const Step& step : {Step{[] {}, true}, Step{[&] { openLocal("C:\\m\\a.swf"); }, true},
                             Step{[&] { openNetwork("https://m.example/x.swf"); }, false}}) {
        step.load();
        tk.popups.clear();
        const std::optional<bool> down = tk.rightButtonDown();
        const std::optional<bool> up = tk.rightButtonUp();
        if (step.ours) {
            EXPECT_EQ(down, false);
            EXPECT_EQ(up, false);
            ASSERT_EQ(tk.popups.size(), 1u);
            EXPECT_EQ(tk.popups[0], std::pair(Control::MainWindow, MenuItem::ContextRoot));
        } else {
            EXPECT_EQ(down, std::nullopt);
            EXPECT_EQ(up, std::nullopt);
            EXPECT_TRUE(tk.popups.empty());
            EXPECT_FALSE(tk.chooseMenu(MenuItem::ContextAbout));
        }
    }
}

TEST_F(Modes, AlwaysOnTopFollowsTheWindowMenuMark) {
    start();
    const auto onTop = [this] { return tk.getProperty(Control::MainWindow, IntProperty::AlwaysOnTop); };
    const auto mark = [this] { return tk.menuFlag(MenuItem::WindowAlwaysOnTop, MenuFlag::Checked); };
    tk.pressKey(kKeyT);
    EXPECT_EQ(onTop(), 1);
    EXPECT_TRUE(mark());
    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextAlwaysOnTop));
    EXPECT_EQ(onTop(), 0);
    EXPECT_FALSE(mark());
    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextAlwaysOnTop));
    EXPECT_TRUE(mark());
    EXPECT_FALSE(tk.menuFlag(MenuItem::ContextAlwaysOnTop, MenuFlag::Checked));

    // The boxes clear mark and flag first; a cancel does not bring them back.
    const MenuItem boxes[] = {MenuItem::ControlChangeStep, MenuItem::FileOpenNetwork};
    for (const MenuItem box : boxes) {
        if (!mark()) {
            ASSERT_TRUE(tk.chooseMenu(MenuItem::WindowAlwaysOnTop));
        }
        ASSERT_EQ(onTop(), 1);
        ASSERT_TRUE(tk.chooseMenu(box));
        EXPECT_EQ(onTop(), 0);
        EXPECT_FALSE(mark());
    }
    ASSERT_TRUE(tk.chooseMenu(MenuItem::WindowAlwaysOnTop));
    tk.clickToolbar(4);
    EXPECT_EQ(onTop(), 0);
    EXPECT_FALSE(mark());
    ASSERT_TRUE(tk.chooseMenu(MenuItem::WindowAlwaysOnTop)); // the next toggle turns it on again
    EXPECT_EQ(onTop(), 1);
}

TEST_F(Modes, ScaleModesHoldUntilTheNextLoad) {
    start();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ViewHundredPercent));
    EXPECT_EQ(movie.ScaleMode(), 1);
    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextShowAll));
    EXPECT_EQ(movie.ScaleMode(), 0);
    tk.rightButtonUp();
    ASSERT_TRUE(tk.chooseMenu(MenuItem::ContextHundredPercent));
    EXPECT_EQ(movie.ScaleMode(), 1);
    openLocal("C:\\m\\a.swf");
    EXPECT_EQ(movie.ScaleMode(), 0);
    EXPECT_FALSE(tk.menuFlag(MenuItem::ViewHundredPercent, MenuFlag::Checked));
}

} // namespace
} // namespace vexlo::test
