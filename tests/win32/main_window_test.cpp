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

LOGFONTW fontOf(HFONT font) {
    LOGFONTW lf{};
    EXPECT_EQ(GetObjectW(font, sizeof(lf), &lf), static_cast<int>(sizeof(lf))) << "not a font any more";
    return lf;
}

// What a link caption needs in the link's own font, in pixels.
SIZE captionExtent(HWND link, const AboutControlDesign& design) {
    HDC dc = GetDC(link);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)));
    const std::wstring caption = toWide(design.text);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(link, dc);
    return size;
}

// The links' fonts are their own: closing the window leaves the font that the
// status bar, the toolbar and the boxes share, and a second opening looks
// like the first. Every link caption fits its designed box on one line.
TEST_F(MainWindowTest, AboutWindowKeepsTheSharedFontAndItsLinksFit) {
    HFONT shared = reinterpret_cast<HFONT>(SendMessageW(control(Control::StatusBar), WM_GETFONT, 0, 0));
    ASSERT_NE(shared, nullptr);
    const LOGFONTW before = fontOf(shared);
    std::vector<std::vector<std::wstring>> faces(2);
    for (int opening = 0; opening < 2; ++opening) {
        WhenWindow look([] { return findThreadWindow(kAboutWindowClass); },
                        [&](HWND about) {
                            std::vector<HWND> links;
                            for (HWND c : childWindows(about)) {
                                HFONT f = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
                                faces[static_cast<size_t>(opening)].push_back(f ? fontOf(f).lfFaceName : L"");
                                if (className(c) == WC_LINK)
                                    links.push_back(c);
                            }
                            size_t next = 0;
                            for (const AboutControlDesign& d : design::kAboutControls) {
                                if (d.kind != AboutControlKind::Hyperlink || next >= links.size())
                                    continue;
                                const SIZE need = captionExtent(links[next++], d);
                                EXPECT_LE(need.cx, d.width) << d.text;
                                EXPECT_LE(need.cy, d.height) << d.text;
                            }
                            EXPECT_EQ(next, 3u);
                            // The edit box has no scroll bars: its text's last line shows whole.
                            // (Expectations only: the window must close whatever they find.)
                            HWND edit = FindWindowExW(about, nullptr, L"Edit", nullptr);
                            EXPECT_NE(edit, nullptr);
                            if (edit != nullptr) {
                                RECT area{};
                                SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
                                HDC dc = GetDC(edit);
                                HGDIOBJ old = SelectObject(
                                    dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
                                TEXTMETRICW metrics{};
                                GetTextMetricsW(dc, &metrics);
                                SelectObject(dc, old);
                                ReleaseDC(edit, dc);
                                const LRESULT last =
                                    SendMessageW(edit, EM_POSFROMCHAR, GetWindowTextLengthW(edit) - 1, 0);
                                EXPECT_NE(last, -1) << "the last character is out of sight";
                                EXPECT_LE(static_cast<short>(HIWORD(last)) + metrics.tmHeight, area.bottom);
                            }
                            PostMessageW(about, WM_CLOSE, 0, 0);
                        });
        chooseMenu(MenuItem::HelpAbout);
        ASSERT_TRUE(look.done());
        const LOGFONTW after = fontOf(shared);
        EXPECT_EQ(std::wstring(after.lfFaceName), std::wstring(before.lfFaceName));
        EXPECT_EQ(after.lfHeight, before.lfHeight);
    }
    EXPECT_EQ(faces[0], faces[1]);
    EXPECT_EQ(faces[0].front(), std::wstring(before.lfFaceName));
}

// The window's pixels as they stand on the screen, 0x00RRGGBB, top row first.
std::vector<uint32_t> screenPixels(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    std::vector<uint32_t> out(static_cast<size_t>(std::max(0, width * height)));
    if (out.empty())
        return out;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = p[i] & 0xFFFFFF;
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return out;
}

// What a control shows now equals what it shows once it is drawn afresh:
// nothing of an earlier state is left on it.
void expectNoLeftovers(HWND control, const char* what) {
    pumpFor(150);
    const std::vector<uint32_t> shown = screenPixels(control);
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    pumpFor(50);
    const std::vector<uint32_t> fresh = screenPixels(control);
    ASSERT_EQ(shown.size(), fresh.size());
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        differing += shown[i] != fresh[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << what << ": pixels left from before";
}

TEST_F(MainWindowTest, LoadAndMaximiseLeaveNothingStaleOnTheBars) {
    SetForegroundWindow(main);
    // A thumb well inside the design range, then a movie whose range moves it.
    toolkit->setProperty(Control::SeekBar, IntProperty::Position, 70);
    pumpFor(150);
    const std::wstring movie = writeMovie(makeTempDir(L"vexlo paint") + L"\\long.swf", 400, 12);
    context->state.sourceKind = SourceKind::local;
    loadMovie(*context, toUtf8(movie));
    context->movie.StopPlay();
    toolkit->setProperty(Control::Timer, IntProperty::Interval, 0);
    expectNoLeftovers(control(Control::SeekBar), "seek bar after a load");

    ShowWindow(main, SW_MAXIMIZE);
    expectNoLeftovers(control(Control::StatusBar), "status bar after maximising");
    ShowWindow(main, SW_RESTORE);
    expectNoLeftovers(control(Control::StatusBar), "status bar after restoring");
}

// A click or a key on the seek bar gives the keys back to the movie view:
// space pauses again afterwards.
TEST_F(MainWindowTest, KeysReachTheMovieAfterTheSeekBarIsUsed) {
    const std::wstring movie = writeMovie(makeTempDir(L"vexlo focus") + L"\\focus.swf", 400, 12);
    context->state.sourceKind = SourceKind::local;
    loadMovie(*context, toUtf8(movie));
    HWND seek = control(Control::SeekBar);
    RECT r{};
    GetClientRect(seek, &r);
    const LPARAM at = MAKELPARAM(r.right * 3 / 4, r.bottom / 2);
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"click",
         [&] {
             SendMessageW(seek, WM_LBUTTONDOWN, MK_LBUTTON, at);
             SendMessageW(seek, WM_LBUTTONUP, 0, at);
         }},
        {"key",
         [&] {
             SetFocus(seek);
             SendMessageW(seek, WM_KEYDOWN, VK_END, 0);
             SendMessageW(seek, WM_KEYUP, VK_END, static_cast<LPARAM>(0xC0000001));
         }},
    };
    for (const auto& [name, use] : uses) {
        SetFocus(view());
        if (!context->movie.IsPlaying())
            key(VK_SPACE);
        ASSERT_TRUE(context->movie.IsPlaying()) << name;
        use();
        pumpFor(50);
        EXPECT_EQ(GetFocus(), view()) << name;
        // The key goes where the system sends keys: the focus.
        SendMessageW(GetFocus(), WM_KEYDOWN, VK_SPACE, 1);
        SendMessageW(GetFocus(), WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0000001));
        EXPECT_FALSE(context->movie.IsPlaying()) << name;
    }
}

// The window cannot be made smaller than the size at which the layout holds.
TEST_F(MainWindowTest, SmallestWindowKeepsTheLayout) {
    MINMAXINFO info{};
    SendMessageW(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_GT(info.ptMinTrackSize.x, 0);
    // A user dragging the border inward as far as it goes.
    SetWindowPos(main, nullptr, 0, 0, 60, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pumpFor(50);
    const RECT outer = outerRect();
    EXPECT_EQ(outer.right - outer.left, info.ptMinTrackSize.x);
    EXPECT_EQ(outer.bottom - outer.top, info.ptMinTrackSize.y);
    const RECT c = client();
    EXPECT_GE(c.right, design::kMinClientWidth);
    EXPECT_GE(c.bottom, design::kMinClientHeight);
    expectLocalLayout();
    for (Control each : {Control::MovieView, Control::Toolbar, Control::SeekBar, Control::StatusBar}) {
        const RECT r = childRect(each);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= c.right && r.bottom <= c.bottom) << show(r);
    }
    const RECT seek = childRect(Control::SeekBar);
    EXPECT_GE(seek.right - seek.left, 120);
}
} // namespace
} // namespace vexlo::platform::win32::test
