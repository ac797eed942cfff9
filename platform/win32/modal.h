// Modal windows of our own: the input box and the about window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/design.h"

namespace vexlo::platform::win32 {

inline constexpr wchar_t kInputBoxClass[] = L"VexloInputBox";
inline constexpr wchar_t kAboutWindowClass[] = L"VexloAboutWindow";
inline constexpr int kInputEditId = 100;
inline constexpr int kInputPromptId = 101;
inline constexpr int kInputNoteId = 102;

// Dispatches the thread's messages (timer ticks included) until done() holds,
// with owner disabled meanwhile. A WM_QUIT ends the loop and is posted again.
void runModalLoop(HWND owner, HWND box, const std::function<bool()>& done);

// Optional blanks, an optional sign, digits, optional blanks; within 32 bits.
bool isIntegerText(const std::wstring& text);

// The input box: prompt, one line of entry, OK and Cancel. integerOnly keeps
// it open with a note until the entry is an integer. True on OK.
bool runInputBox(HWND owner, HFONT font, const std::wstring& prompt, const std::wstring& title,
                 const std::wstring& initial, bool integerOnly, std::wstring& value);

// Builds the about window from its design and shows it; modal returns when it is closed.
void showAboutWindow(const AboutWindowDesign& design, HWND owner, HFONT font, bool modal);

// Centres window over owner (or the screen), kept on the screen.
void centreOver(HWND window, HWND owner);

} // namespace vexlo::platform::win32
