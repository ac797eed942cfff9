#include "platform/win32/modal.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace vexlo::platform::win32 {
namespace {

HINSTANCE instance() {
    return GetModuleHandleW(nullptr);
}

void registerClassOnce(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance(), name, &wc))
        return;
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

HWND child(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int x, int y, int w, int h,
           int id, HFONT font, DWORD exStyle = 0) {
    HWND c = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
    if (font != nullptr)
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return c;
}

// ---- input box ----

struct InputState {
    bool integerOnly = false;
    bool done = false;
    bool accepted = false;
    std::wstring value;
};

std::wstring windowText(HWND w) {
    std::wstring s(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
    return s;
}

LRESULT CALLBACK inputProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<InputState*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    } else if (state != nullptr && message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        if (id == IDOK) {
            HWND edit = GetDlgItem(w, kInputEditId);
            std::wstring text = windowText(edit);
            if (state->integerOnly && !isIntegerText(text)) {
                // Stay open: say what is wanted and let the user correct it.
                SetDlgItemTextW(w, kInputNoteId, L"请输入一个整数");
                MessageBeep(MB_ICONWARNING);
                SetFocus(edit);
                SendMessageW(edit, EM_SETSEL, 0, -1);
                return 0;
            }
            state->value = std::move(text);
            state->accepted = true;
            state->done = true;
            return 0;
        }
        if (id == IDCANCEL) {
            state->done = true;
            return 0;
        }
    } else if (state != nullptr && message == WM_CLOSE) {
        state->done = true;
        return 0;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

// ---- about window ----

constexpr wchar_t kLinkFontsProperty[] = L"VexloLinkFonts";

LRESULT CALLBACK aboutProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCDESTROY:
        if (auto* fonts = static_cast<std::vector<HFONT>*>(RemovePropW(w, kLinkFontsProperty))) {
            // Freed unless a link already did so itself.
            for (HFONT f : *fonts) {
                if (GetObjectType(f) == OBJ_FONT)
                    DeleteObject(f);
            }
            delete fonts;
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == NM_CLICK || header->code == NM_RETURN) {
            auto* link = reinterpret_cast<NMLINK*>(lParam);
            if (link->item.szUrl[0] != L'\0')
                ShellExecuteW(w, L"open", link->item.szUrl, nullptr, nullptr, SW_SHOWNORMAL);
            return 0;
        }
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            DestroyWindow(w);
            return 0;
        }
        break;
    case WM_CTLCOLOREDIT: {
        // The designed colours, whatever the system colours are.
        const auto* design = reinterpret_cast<const AboutWindowDesign*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (design == nullptr)
            break;
        const EditBoxStyle& style = design->editBox;
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, static_cast<COLORREF>(style.textColor));
        SetBkColor(dc, static_cast<COLORREF>(style.backgroundColor));
        static HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(style.backgroundColor));
        return reinterpret_cast<LRESULT>(brush);
    }
    default:
        break;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

std::wstring linkMarkup(const char* caption, const char* target) {
    std::wstring markup = L"<a href=\"" + toWide(target) + L"\">" + toWide(caption) + L"</a>";
    return markup;
}

} // namespace

void centreOver(HWND window, HWND owner) {
    RECT box{}, area{};
    GetWindowRect(window, &box);
    if (owner == nullptr || !IsWindowVisible(owner) || !GetWindowRect(owner, &area))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int w = box.right - box.left, h = box.bottom - box.top;
    int x = area.left + ((area.right - area.left) - w) / 2;
    int y = area.top + ((area.bottom - area.top) - h) / 2;
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    x = std::max(0, std::min(x, sw - w));
    y = std::max(0, std::min(y, sh - h));
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void runModalLoop(HWND owner, HWND box, const std::function<bool()>& done) {
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0)
            break;
        if (box != nullptr && IsWindow(box) && IsDialogMessageW(box, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The owner is enabled before the box goes, so that it is activated next.
    if (ownerWasEnabled) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
}

bool isIntegerText(const std::wstring& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    const size_t digitsFrom = i;
    long long value = 0;
    while (i < n && text[i] >= L'0' && text[i] <= L'9') {
        value = value * 10 + (text[i] - L'0');
        if (value > 2147483648LL)
            return false;
        ++i;
    }
    if (i == digitsFrom)
        return false;
    if (!negative && value > 2147483647LL)
        return false;
    while (i < n && std::iswspace(text[i]))
        ++i;
    return i == n;
}

bool runInputBox(HWND owner, HFONT font, const std::wstring& prompt, const std::wstring& title,
                 const std::wstring& initial, bool integerOnly, std::wstring& value) {
    registerClassOnce(kInputBoxClass, inputProc);
    InputState state;
    state.integerOnly = integerOnly;

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, 380, 142};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    HWND box = CreateWindowExW(exStyle, kInputBoxClass, title.c_str(), style, 0, 0, frame.right - frame.left,
                               frame.bottom - frame.top, owner, nullptr, instance(), &state);
    if (box == nullptr)
        return false;
    child(box, L"STATIC", prompt, SS_LEFT, 12, 10, 356, 40, kInputPromptId, font);
    HWND edit = child(box, L"EDIT", initial, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 12, 54, 356, 24,
                      kInputEditId, font, WS_EX_CLIENTEDGE);
    child(box, L"STATIC", L"", SS_LEFT, 12, 84, 180, 20, kInputNoteId, font);
    child(box, L"BUTTON", L"确定", WS_TABSTOP | BS_DEFPUSHBUTTON, 200, 106, 80, 26, IDOK, font);
    child(box, L"BUTTON", L"取消", WS_TABSTOP | BS_PUSHBUTTON, 288, 106, 80, 26, IDCANCEL, font);
    centreOver(box, owner);
    ShowWindow(box, SW_SHOW);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);

    runModalLoop(owner, box, [&] { return state.done || !IsWindow(box); });
    if (IsWindow(box))
        DestroyWindow(box);
    if (state.accepted)
        value = state.value;
    return state.accepted;
}

void showAboutWindow(const AboutWindowDesign& design, HWND owner, HFONT font, bool modal) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    registerClassOnce(kAboutWindowClass, aboutProc);

    const WindowDesign& d = design.window;
    HWND about = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, kAboutWindowClass,
                                 toWide(d.title).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, d.left, d.top,
                                 d.width, d.height, owner, nullptr, instance(), nullptr);
    if (about == nullptr)
        return;
    SetWindowLongPtrW(about, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&design));
    // Some SysLink controls delete the font they were given when they go, so
    // each link gets a copy of its own rather than the font other windows share.
    LOGFONTW shared{};
    const bool copyable = font != nullptr && GetObjectW(font, sizeof(shared), &shared) == sizeof(shared);
    std::vector<HFONT> linkFonts;
    int id = 200;
    for (const AboutControlDesign& c : design.controls) {
        switch (c.kind) {
        case AboutControlKind::Label:
            child(about, L"STATIC", toWide(c.text), SS_LEFT, c.left, c.top, c.width, c.height, id, font);
            break;
        case AboutControlKind::Hyperlink: {
            HFONT own = copyable ? CreateFontIndirectW(&shared) : nullptr;
            if (own != nullptr)
                linkFonts.push_back(own);
            child(about, WC_LINK, linkMarkup(c.text, c.target), WS_TABSTOP, c.left, c.top, c.width, c.height,
                  id, own);
            break;
        }
        case AboutControlKind::EditBox: {
            const EditBoxStyle& s = design.editBox;
            DWORD style = WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOVSCROLL;
            if (s.multiLine)
                style |= ES_MULTILINE | ES_WANTRETURN;
            if (s.scrollBars)
                style |= WS_VSCROLL;
            if (s.readOnly)
                style |= ES_READONLY;
            child(about, L"EDIT", toWide(c.text), style, c.left, c.top, c.width, c.height, id, font);
            break;
        }
        }
        ++id;
    }
    // The window frees them at its end, after its links are gone.
    SetPropW(about, kLinkFontsProperty, new std::vector<HFONT>(std::move(linkFonts)));
    ShowWindow(about, SW_SHOW);
    if (modal)
        runModalLoop(owner, about, [&] { return !IsWindow(about); });
}

} // namespace vexlo::platform::win32
