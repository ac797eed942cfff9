// The real main window after start, its layout after a real resize, the file
// dialog, the input box and the about window, with the real player inside.
#include <windows.h>

#include <commctrl.h>

#include "platform/win32/modal.h"
#include "player/design/about.h"
#include "player/design/main_window.h"
#include "player/design/menus.h"
#include "tests/win32/program_fixture.h"

namespace vexlo::platform::win32::test {
namespace {

const ControlDesign& controlDesign(Control control) {
    return platform::controlDesign(design::kDesigns.main, control);
}

std::vector<std::wstring> menuCaptions(HMENU menu) {
    std::vector<std::wstring> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t buf[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING | MIIM_FTYPE;
        info.dwTypeData = buf;
        info.cch = 255;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        out.push_back((info.fType & MFT_SEPARATOR) != 0 ? L"-" : buf);
    }
    return out;
}

// The captions the table gives the items under a top-level entry.
std::vector<std::wstring> designedItems(MenuItem top) {
    std::vector<std::wstring> out;
    for (int i = static_cast<int>(top) + 1; i < design::kMenuCount && design::kMenus[i].level == 1; ++i)
        out.push_back(toWide(design::kMenus[i].caption));
    return out;
}

class MainWindowTest : public ProgramTest {
protected:
    // The local layout for the current client size.
    void expectLocalLayout() {
        const RECT c = client();
        const int cw = c.right, ch = c.bottom;
        const RECT status = childRect(Control::StatusBar);
        const int statusHeight = status.bottom - status.top;
        EXPECT_EQ(status.bottom, ch) << "the status bar keeps to the bottom edge";
        EXPECT_EQ(status.right - status.left, cw);
        EXPECT_TRUE(sameRect(childRect(Control::MovieView), RECT{0, 0, cw, ch - 45}))
            << show(childRect(Control::MovieView));
        const auto& tb = controlDesign(Control::Toolbar);
        const int toolbarTop = ch - statusHeight - tb.height;
        EXPECT_TRUE(
            sameRect(childRect(Control::Toolbar), RECT{2, toolbarTop, 2 + tb.width, toolbarTop + tb.height}))
            << show(childRect(Control::Toolbar));
        const auto& sk = controlDesign(Control::SeekBar);
        const int seekLeft = 2 + tb.width, seekTop = toolbarTop + 4;
        EXPECT_TRUE(sameRect(childRect(Control::SeekBar),
                             RECT{seekLeft, seekTop, seekLeft + cw - tb.width - 10, seekTop + sk.height}))
            << show(childRect(Control::SeekBar));
    }
};

TEST_F(MainWindowTest, IsBuiltFromTheDesign) {
    EXPECT_EQ(windowText(main), L"Vexlo V1.0");
    EXPECT_TRUE(sameRect(outerRect(), RECT{50, 50, 50 + 664, 50 + 482})) << show(outerRect());
    EXPECT_TRUE(hasBorder());
    EXPECT_NE(GetWindowLongPtrW(main, GWL_STYLE) & WS_THICKFRAME, 0) << "sizable border";
    EXPECT_TRUE(IsWindowVisible(main));

    // Menu bar: the five menus with their items; the context root never in the bar.
    HMENU bar = GetMenu(main);
    ASSERT_NE(bar, nullptr);
    std::vector<std::wstring> barCaptions;
    for (MenuItem m : design::kBarMenus)
        barCaptions.push_back(toWide(design::menuEntry(m).caption));
    EXPECT_EQ(menuCaptions(bar), barCaptions);
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
        EXPECT_EQ(menuCaptions(GetSubMenu(bar, i)), designedItems(design::kBarMenus[i])) << "menu " << i;
        EXPECT_NE(GetSubMenu(bar, i), toolkit->popupOf(MenuItem::ContextRoot));
    }
    EXPECT_EQ(menuCaptions(toolkit->popupOf(MenuItem::ContextRoot)), designedItems(MenuItem::ContextRoot));
    EXPECT_EQ(menuCaptions(toolkit->popupOf(MenuItem::ContextRoot)).size(), 13u);

    // Toolbar: five enabled text buttons, hints kept.
    HWND toolbar = control(Control::Toolbar);
    EXPECT_EQ(className(toolbar), TOOLBARCLASSNAMEW);
    ASSERT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 5);
    for (int i = 0; i < 5; ++i) {
        wchar_t text[64] = {};
        SendMessageW(toolbar, TB_GETBUTTONTEXTW, kToolbarIdBase + i, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::wstring(text), toWide(design::kToolbarButtons[i].caption));
        EXPECT_NE(SendMessageW(toolbar, TB_ISBUTTONENABLED, kToolbarIdBase + i, 0), 0);
        EXPECT_EQ(toolkit->buttonHint(i), design::kToolbarButtons[i].hint);
    }
    EXPECT_EQ(toolkit->buttonHint(4), "定位播放");

    // Status bar: five panels of the designed widths and texts.
    HWND status = control(Control::StatusBar);
    int edges[8] = {};
    ASSERT_EQ(SendMessageW(status, SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)), 5);
    EXPECT_EQ(edges[0], 50);
    EXPECT_EQ(edges[1], 120);
    EXPECT_EQ(edges[2], 170);
    EXPECT_EQ(edges[3], 240);
    EXPECT_EQ(edges[4], -1);
    EXPECT_EQ(panel(0), L" 当前帧");
    EXPECT_EQ(panel(2), L" 总帧数");
    EXPECT_EQ(panel(1), L"");

    // Seek bar, time label, movie view; the first show laid the window out.
    EXPECT_EQ(className(control(Control::SeekBar)), TRACKBAR_CLASSW);
    EXPECT_EQ(toolkit->getProperty(Control::SeekBar, IntProperty::Maximum), design::kSeekBarMaximum);
    const auto& label = controlDesign(Control::TimeLabel);
    EXPECT_FALSE(IsWindowVisible(control(Control::TimeLabel)));
    EXPECT_TRUE(sameRect(childRect(Control::TimeLabel),
                         RECT{label.left, label.top, label.left + label.width, label.top + label.height}));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control(Control::TimeLabel), WM_GETFONT, 0, 0)),
               sizeof(font), &font);
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfCharSet, GB2312_CHARSET);
    EXPECT_NE(font.lfFaceName[0], L'\0');
    EXPECT_EQ(toolkit->getProperty(Control::Timer, IntProperty::Interval), 0)
        << "no movie: the timer stays stopped";
    expectLocalLayout();
}

TEST_F(MainWindowTest, LaysOutAfterARealResize) {
    SetWindowPos(main, nullptr, 40, 30, 900, 640, SWP_NOZORDER | SWP_NOACTIVATE);
    pumpFor(30);
    expectLocalLayout();
    SetWindowPos(main, nullptr, 40, 30, 500, 360, SWP_NOZORDER | SWP_NOACTIVATE);
    pumpFor(30);
    expectLocalLayout();
}

TEST_F(MainWindowTest, PlayWithoutAMovieOpensTheFileDialogAndLoadsTheChosenFile) {
    const std::wstring dir = makeTempDir(L"vexlo dialog 对话框");
    const std::wstring movie = writeMovie(dir + L"\\影片 one.swf", 30);

    // Cancelled first: nothing changes.
    bool sawFilter = false;
    WhenWindow cancel([] { return findThreadWindow(L"#32770"); },
                      [&](HWND dialog) {
                          // The filter combo box lists the designed filter's name.
                          for (HWND c : childWindows(dialog)) {
                              if (className(c) == L"ComboBox") {
                                  wchar_t item[128] = {};
                                  SendMessageW(c, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item));
                                  if (std::wstring(item) == L"SWF(*.swf)")
                                      sawFilter = true;
                              }
                          }
                          PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                      });
    clickToolbar(0);
    EXPECT_TRUE(cancel.done());
    EXPECT_TRUE(sawFilter);
    EXPECT_EQ(context->movie.Movie(), "");

    // Then answered with the movie's path.
    WhenWindow answer([] { return findThreadWindow(L"#32770"); },
                      [&](HWND dialog) {
                          // The file name box: the first edit field of the dialog.
                          for (HWND c : childWindows(dialog)) {
                              if (className(c) == L"Edit" && IsWindowVisible(c)) {
                                  SetWindowTextW(c, movie.c_str());
                                  break;
                              }
                          }
                          PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                      });
    clickToolbar(0);
    ASSERT_TRUE(answer.done());
    EXPECT_EQ(toWide(context->movie.Movie()), movie);
    EXPECT_EQ(context->state.sourceKind, SourceKind::local);
    EXPECT_EQ(panel(4), movie);
    EXPECT_EQ(panel(3), L"30");
    EXPECT_EQ(toolkit->getProperty(Control::SeekBar, IntProperty::Maximum), 30);
    EXPECT_EQ(toolkit->getProperty(Control::Timer, IntProperty::Interval), 200);
    EXPECT_EQ(toolkit->menuCaption(MenuItem::ControlPlay), "暂停 空格键");
    // The timer runs: panel 1 follows the movie.
    EXPECT_TRUE(pumpUntil([&] { return !panel(1).empty(); }, 3000));
}

TEST_F(MainWindowTest, InputBoxTakesOnlyIntegersAndKeepsTheTimerTicking) {
    const std::wstring movie = writeMovie(makeTempDir(L"vexlo input") + L"\\count.swf", 300, 24);
    loadMovie(*context, toUtf8(movie));
    SetWindowTextW(control(Control::StatusBar), L"");
    toolkit->setPanelText(1, "");

    std::wstring prompt, title, initial, noteAfterText;
    bool ownerDisabled = false, tickedMeanwhile = false;
    WhenWindow answer([] { return findThreadWindow(kInputBoxClass); },
                      [&](HWND box) {
                          title = windowText(box);
                          prompt = windowText(GetDlgItem(box, kInputPromptId));
                          initial = windowText(GetDlgItem(box, kInputEditId));
                          ownerDisabled = !IsWindowEnabled(main);
                          // The box is modal, yet the timer goes on writing panel 1.
                          tickedMeanwhile =
                              pumpUntil([&] { return !toolkit->getPanelText(1).empty(); }, 3000);
                          SetWindowTextW(GetDlgItem(box, kInputEditId), L"12abc");
                          SendMessageW(box, WM_COMMAND, IDOK, 0);
                          noteAfterText =
                              IsWindow(box) ? windowText(GetDlgItem(box, kInputNoteId)) : L"(closed)";
                          SetWindowTextW(GetDlgItem(box, kInputEditId), L" -7 ");
                          SendMessageW(box, WM_COMMAND, IDOK, 0);
                      });
    std::string value;
    const bool ok =
        toolkit->inputBox("请输入要跳转到的帧数,如：500", "播放定位", "500", value, InputKind::Integer);
    ASSERT_TRUE(answer.done());
    EXPECT_EQ(title, L"播放定位");
    EXPECT_EQ(prompt, L"请输入要跳转到的帧数,如：500");
    EXPECT_EQ(initial, L"500");
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(tickedMeanwhile);
    EXPECT_FALSE(noteAfterText.empty()) << "a text is refused with a note, the box stays open";
    EXPECT_NE(noteAfterText, L"(closed)");
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, " -7 ");
    EXPECT_TRUE(IsWindowEnabled(main));

    // A text box takes anything; Cancel and closing give false and keep the variable.
    for (UINT how : {static_cast<UINT>(IDCANCEL), static_cast<UINT>(WM_CLOSE)}) {
        WhenWindow cancel([] { return findThreadWindow(kInputBoxClass); },
                          [how](HWND box) {
                              SetWindowTextW(GetDlgItem(box, kInputEditId), L"typed");
                              if (how == WM_CLOSE)
                                  PostMessageW(box, WM_CLOSE, 0, 0);
                              else
                                  PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
                          });
        value = "kept";
        EXPECT_FALSE(toolkit->inputBox("p", "t", "", value, InputKind::Text));
        EXPECT_EQ(value, "kept");
    }
    WhenWindow text([] { return findThreadWindow(kInputBoxClass); },
                    [](HWND box) {
                        SetWindowTextW(GetDlgItem(box, kInputEditId), L"http://127.0.0.1/影片.swf");
                        PostMessageW(box, WM_COMMAND, IDOK, 0);
                    });
    EXPECT_TRUE(toolkit->inputBox("p", "t", "", value, InputKind::Text));
    EXPECT_EQ(value, "http://127.0.0.1/影片.swf");
}

TEST_F(MainWindowTest, ToolbarGoToFrameJumpsThere) {
    const std::wstring movie = writeMovie(makeTempDir(L"vexlo input") + L"\\jump.swf", 100, 12);
    loadMovie(*context, toUtf8(movie));
    clickToolbar(1); // pause
    ASSERT_FALSE(context->movie.IsPlaying());
    WhenWindow answer([] { return findThreadWindow(kInputBoxClass); },
                      [](HWND box) {
                          SetWindowTextW(GetDlgItem(box, kInputEditId), L"42");
                          PostMessageW(box, WM_COMMAND, IDOK, 0);
                      });
    clickToolbar(4);
    ASSERT_TRUE(answer.done());
    EXPECT_GE(context->movie.FrameNum(), 42);
    EXPECT_LT(context->movie.FrameNum(), 50);
    EXPECT_TRUE(context->movie.IsPlaying());
}

TEST_F(MainWindowTest, MovingTheSeekBarSeeks) {
    const std::wstring movie = writeMovie(makeTempDir(L"vexlo input") + L"\\seek.swf", 400, 12);
    context->state.sourceKind = SourceKind::local;
    loadMovie(*context, toUtf8(movie));
    ASSERT_EQ(toolkit->getProperty(Control::SeekBar, IntProperty::Maximum), 400);
    // The trackbar moves itself on End and tells its parent, as a drag does.
    HWND seek = control(Control::SeekBar);
    SetFocus(seek);
    SendMessageW(seek, WM_KEYDOWN, VK_END, 0);
    SendMessageW(seek, WM_KEYUP, VK_END, 0);
    EXPECT_EQ(SendMessageW(seek, TBM_GETPOS, 0, 0), 400);
    EXPECT_GE(context->movie.FrameNum(), 390) << "more than 20 frames away: seeks and plays on";
    EXPECT_TRUE(context->movie.IsPlaying());
}

TEST_F(MainWindowTest, StatusNoticeCoversThePanelsForAWhile) {
    HWND status = control(Control::StatusBar);
    toolkit->setPanelText(1, "12");
    toolkit->showStatusNotice("更改【前进后退】步长成功,现在的步长为：30", 150);
    EXPECT_NE(SendMessageW(status, SB_ISSIMPLE, 0, 0), 0);
    toolkit->setPanelText(1, "13"); // written meanwhile, shown afterwards
    EXPECT_TRUE(pumpUntil([&] { return SendMessageW(status, SB_ISSIMPLE, 0, 0) == 0; }, 3000));
    EXPECT_EQ(panel(1), L"13");
    EXPECT_EQ(panel(0), L" 当前帧");
}

TEST_F(MainWindowTest, OutOfRangeArgumentsGetQuietAnswers) {
    EXPECT_EQ(toolkit->menuCaption(MenuItem::Count), "");
    toolkit->setMenuCaption(MenuItem::Count, "x");
    toolkit->setMenuFlag(MenuItem::Count, MenuFlag::Visible, false);
    EXPECT_FALSE(toolkit->menuFlag(MenuItem::Count, MenuFlag::Checked));
    EXPECT_EQ(toolkit->buttonHint(-1), "");
    EXPECT_EQ(toolkit->buttonHint(5), "");
    toolkit->setPanelText(-3, "x");
    EXPECT_EQ(toolkit->getPanelText(-3), "");
    toolkit->setPanelText(5, "步长"); // kept, though the bar has five panels
    EXPECT_EQ(toolkit->getPanelText(5), "步长");
    EXPECT_EQ(GetMenuItemCount(GetMenu(main)), 5);
    // A filter without its pattern still opens a dialog, which can be cancelled.
    toolkit->setProperty(Control::FileDialog, TextProperty::Filter, "SWF(*.swf)|*.swf|broken");
    WhenWindow cancel([] { return findThreadWindow(L"#32770"); },
                      [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_FALSE(toolkit->openFileDialog());
    EXPECT_TRUE(cancel.done());
}

TEST_F(MainWindowTest, AboutWindowIsModalWithLinksAndAnEditableText) {
    std::wstring title;
    int links = 0;
    std::wstring editText;
    LONG_PTR editStyle = 0;
    bool mainDisabled = false;
    WhenWindow look([] { return findThreadWindow(kAboutWindowClass); },
                    [&](HWND about) {
                        title = windowText(about);
                        mainDisabled = !IsWindowEnabled(main);
                        for (HWND c : childWindows(about)) {
                            if (className(c) == WC_LINK)
                                ++links;
                            if (className(c) == L"Edit") {
                                editStyle = GetWindowLongPtrW(c, GWL_STYLE);
                                SetWindowTextW(c, L"typed over");
                                editText = windowText(c);
                            }
                        }
                        PostMessageW(about, WM_CLOSE, 0, 0);
                    });
    chooseMenu(MenuItem::HelpAbout); // returns when the window is closed
    ASSERT_TRUE(look.done());
    EXPECT_EQ(title, L"关于 Vexlo");
    EXPECT_EQ(links, 3);
    EXPECT_NE(editStyle & ES_MULTILINE, 0);
    EXPECT_EQ(editStyle & ES_READONLY, 0);
    EXPECT_EQ(editStyle & (WS_VSCROLL | WS_HSCROLL), 0);
    EXPECT_EQ(editText, L"typed over");
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(IsWindowEnabled(main));

    // Opened afresh: the designed text again.
    std::wstring again;
    WhenWindow second([] { return findThreadWindow(kAboutWindowClass); },
                      [&](HWND about) {
                          for (HWND c : childWindows(about)) {
                              if (className(c) == L"Edit")
                                  again = windowText(c);
                          }
                          PostMessageW(about, WM_CLOSE, 0, 0);
                      });
    chooseMenu(MenuItem::ContextAbout);
    EXPECT_EQ(again, toWide(design::kPromotionText));
}

} // namespace
} // namespace vexlo::platform::win32::test
