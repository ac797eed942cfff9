// Full mode and full screen with the real border change and menu hiding, and
// the input of the movie view's window: keys, Esc, the right-button popup and
// the drag message of a frameless window.
#include "player/design/menus.h"
#include "tests/win32/program_fixture.h"

namespace vexlo::platform::win32::test {
namespace {

class ModesTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        movie_ = writeMovie(makeTempDir(L"vexlo modes") + L"\\modes.swf", 60, 12);
        loadMovie(*context, toUtf8(movie_));
        context->state.sourceKind = SourceKind::local;
        loadMovie(*context, toUtf8(movie_));
        pumpFor(20);
    }
    bool visible(Control c) const { return IsWindowVisible(control(c)) != FALSE; }
    bool barsVisible() const {
        return visible(Control::StatusBar) && visible(Control::SeekBar) && visible(Control::Toolbar);
    }
    bool barsHidden() const {
        return !visible(Control::StatusBar) && !visible(Control::SeekBar) && !visible(Control::Toolbar);
    }
    // The normal window: border, the five menus in the bar, bars, no label.
    void expectNormal(const RECT& before) {
        EXPECT_TRUE(hasBorder());
        EXPECT_TRUE(sameRect(outerRect(), before)) << show(outerRect()) << " vs " << show(before);
        ASSERT_NE(GetMenu(main), nullptr);
        EXPECT_EQ(GetMenuItemCount(GetMenu(main)), 5);
        EXPECT_TRUE(barsVisible());
        EXPECT_FALSE(visible(Control::TimeLabel));
        EXPECT_EQ(toolkit->getProperty(Control::MainWindow, IntProperty::BackgroundColor), kDefaultColor);
        const RECT c = client();
        EXPECT_TRUE(sameRect(childRect(Control::MovieView), RECT{0, 0, c.right, c.bottom - 45}));
    }
    std::wstring movie_;
};

TEST_F(ModesTest, FullModeKeepsTheWindowAndFramesTheMovieInGreen) {
    const RECT before = outerRect();
    key('C');
    EXPECT_FALSE(hasBorder());
    EXPECT_EQ(GetWindowLongPtrW(main, GWL_STYLE) & WS_THICKFRAME, 0);
    EXPECT_TRUE(sameRect(outerRect(), before)) << "the outer rectangle stays: " << show(outerRect());
    EXPECT_EQ(GetMenu(main), nullptr) << "all five menus hidden: the bar takes no room";
    EXPECT_TRUE(barsHidden());
    EXPECT_EQ(toolkit->getProperty(Control::MainWindow, IntProperty::BackgroundColor), 0x8000);
    const RECT c = client();
    EXPECT_EQ(c.right, before.right - before.left);
    EXPECT_EQ(c.bottom, before.bottom - before.top);
    EXPECT_TRUE(sameRect(childRect(Control::MovieView), RECT{2, 2, c.right - 2, c.bottom - 2}));
    EXPECT_TRUE(visible(Control::TimeLabel));
    const RECT label = childRect(Control::TimeLabel);
    EXPECT_EQ(label.left, c.right - 154);
    EXPECT_EQ(label.top, 12);
    // The label lies above the movie view.
    EXPECT_EQ(ChildWindowFromPointEx(main, POINT{label.left + 5, label.top + 5}, CWP_SKIPINVISIBLE),
              control(Control::TimeLabel));
    // The timer writes the frame counter into it.
    EXPECT_TRUE(pumpUntil(
        [&] { return windowText(control(Control::TimeLabel)).find(L"/60") != std::wstring::npos; }, 3000));

    key('C');
    expectNormal(before);
}

// The frame counter is bold, and drawn straight over the movie: around its
// text the movie's own colour shows, not a box.
TEST_F(ModesTest, FullModeLabelIsBoldOverTheMovie) {
    SetForegroundWindow(main);
    key('C');
    HWND label = control(Control::TimeLabel);
    toolkit->setProperty(Control::TimeLabel, TextProperty::Text, "1/60");
    context->movie.StopPlay();
    pumpFor(300);

    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SIZE text{};
    GetTextExtentPoint32W(dc, L"1/60", 4, &text);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    EXPECT_GE(metrics.tmWeight, FW_BOLD);

    RECT r{};
    GetWindowRect(label, &r);
    HDC screen = GetDC(nullptr);
    // Right of the text and below it: only what lies beneath.
    const COLORREF right = GetPixel(screen, r.right - 3, r.top + 2);
    const COLORREF below = GetPixel(screen, r.left + text.cx + 4, r.bottom - 2);
    ReleaseDC(nullptr, screen);
    // The generated movie's stage colour, 0x204060.
    EXPECT_EQ(right, RGB(0x20, 0x40, 0x60)) << std::hex << right;
    EXPECT_EQ(below, RGB(0x20, 0x40, 0x60)) << std::hex << below;
    key('C');
}

TEST_F(ModesTest, FullScreenCoversTheScreenAndEscBringsTheRectangleBack) {
    const RECT before = outerRect();
    key(VK_ESCAPE); // with a border: nothing
    EXPECT_TRUE(hasBorder());
    EXPECT_TRUE(sameRect(outerRect(), before));

    key('F');
    EXPECT_FALSE(hasBorder());
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_TRUE(sameRect(outerRect(), RECT{0, 0, sw, sh})) << show(outerRect());
    EXPECT_EQ(GetMenu(main), nullptr);
    EXPECT_TRUE(barsHidden());
    EXPECT_TRUE(sameRect(childRect(Control::MovieView), RECT{0, 0, sw, sh}));
    EXPECT_EQ(childRect(Control::TimeLabel).left, sw - 100);

    key(VK_ESCAPE);
    expectNormal(before);

    // Esc leaves full mode too, through full screen's leaving steps.
    key('C');
    ASSERT_FALSE(hasBorder());
    key(VK_ESCAPE);
    expectNormal(before);
}

TEST_F(ModesTest, PlacementMaximisesAndRestores) {
    const RECT before = outerRect();
    EXPECT_EQ(toolkit->getProperty(Control::MainWindow, IntProperty::Placement), 1);
    toolkit->setProperty(Control::MainWindow, IntProperty::Placement, 3);
    EXPECT_TRUE(IsZoomed(main));
    EXPECT_EQ(toolkit->getProperty(Control::MainWindow, IntProperty::Placement), 3);
    const RECT c = client();
    EXPECT_TRUE(sameRect(childRect(Control::MovieView), RECT{0, 0, c.right, c.bottom - 45}))
        << "laid out inside";
    toolkit->setProperty(Control::MainWindow, IntProperty::Placement, 1);
    EXPECT_FALSE(IsZoomed(main));
    expectNormal(before);
}

TEST_F(ModesTest, ContextRootStaysOutOfTheBarAfterTheModes) {
    for (int k : {'C', 'F'}) {
        key(k);
        key(k);
        HMENU bar = GetMenu(main);
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(GetMenuItemCount(bar), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_NE(GetSubMenu(bar, i), toolkit->popupOf(MenuItem::ContextRoot));
    }
}

TEST_F(ModesTest, KeysOnTheMovieViewRunTheirCommands) {
    ASSERT_TRUE(context->movie.IsPlaying());
    key(VK_SPACE);
    EXPECT_FALSE(context->movie.IsPlaying());
    EXPECT_EQ(toolkit->menuCaption(MenuItem::ControlPlay), "播放 空格键");
    key(VK_SPACE);
    EXPECT_TRUE(context->movie.IsPlaying());

    toolkit->setPanelText(1, "30");
    key(VK_RIGHT);
    EXPECT_GE(context->movie.FrameNum(), 50);
    toolkit->setPanelText(1, "30");
    key(VK_LEFT);
    EXPECT_GE(context->movie.FrameNum(), 10);
    EXPECT_LT(context->movie.FrameNum(), 20);

    // T: always on top, with the Window menu's mark; the context item never marked.
    auto checked = [&](MenuItem item) {
        HMENU popup = toolkit->popupOf(design::parentMenu(item));
        return (GetMenuState(popup, kMenuIdBase + static_cast<UINT>(item), MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    key('T');
    EXPECT_NE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_TRUE(checked(MenuItem::WindowAlwaysOnTop));
    EXPECT_FALSE(checked(MenuItem::ContextAlwaysOnTop));
    chooseMenu(MenuItem::ContextAlwaysOnTop);
    EXPECT_EQ(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_FALSE(checked(MenuItem::WindowAlwaysOnTop));
}

TEST_F(ModesTest, RightButtonUpPopsUpTheContextMenuAndItsItemsRun) {
    ASSERT_TRUE(context->movie.IsPlaying());
    bool popped = false;
    // The first item, "播放 空格键", chosen with the keyboard as a user would.
    WhenWindow choose([] { return findThreadWindow(L"#32768"); },
                      [&](HWND menu) {
                          popped = true;
                          PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
                          PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
                      });
    SendMessageW(view(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    SendMessageW(view(), WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    EXPECT_TRUE(popped);
    EXPECT_FALSE(context->movie.IsPlaying()) << "the context play item paused the movie";
    EXPECT_EQ(toolkit->menuCaption(MenuItem::ContextPlay), "播放 空格键");

    // Not for a network movie.
    context->state.sourceKind = SourceKind::network;
    WhenWindow none([] { return findThreadWindow(L"#32768"); }, [](HWND) { EndMenu(); }, 400);
    SendMessageW(view(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    SendMessageW(view(), WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    pumpFor(500);
    EXPECT_FALSE(none.done());
}

// Counts the caption presses the main window receives and keeps them from
// starting the system's move loop.
int gCaptionPresses = 0;
WNDPROC gMainProc = nullptr;
LRESULT CALLBACK countingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_NCLBUTTONDOWN && wp == HTCAPTION) {
        ++gCaptionPresses;
        return 0;
    }
    return CallWindowProcW(gMainProc, w, m, wp, lp);
}

TEST_F(ModesTest, LeftButtonDragsOnlyAFramelessWindowNarrowerThanTheScreen) {
    gCaptionPresses = 0;
    gMainProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&countingProc)));
    auto press = [&] {
        SendMessageW(view(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
        SendMessageW(view(), WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
    };
    press(); // bordered
    EXPECT_EQ(gCaptionPresses, 0);
    key('C');
    press(); // full mode
    EXPECT_EQ(gCaptionPresses, 1);
    key('C');
    key('F');
    press(); // full screen: as wide as the screen
    EXPECT_EQ(gCaptionPresses, 1);
    key('F');
    SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gMainProc));
}

} // namespace
} // namespace vexlo::platform::win32::test
