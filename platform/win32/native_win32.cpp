#include "platform/win32/native_win32.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"

namespace vexlo::platform::win32 {
namespace {

HWND hwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(window);
}
HDROP hdrop(DropHandle drop) {
    return reinterpret_cast<HDROP>(drop);
}

// The portable procedure type has the same shape and, on x64, the same calling
// convention as WNDPROC, so the two convert without a thunk.
static_assert(sizeof(WindowProc) == sizeof(WNDPROC));
WNDPROC asWndProc(WindowProc proc) {
    return reinterpret_cast<WNDPROC>(reinterpret_cast<void (*)()>(proc));
}

} // namespace

void Win32Native::dragAcceptFiles(WindowHandle window, bool accept) {
    DragAcceptFiles(hwnd(window), accept);
}

WindowProc Win32Native::setWindowProc(WindowHandle window, WindowProc proc) {
    const LONG_PTR previous = SetWindowLongPtrW(hwnd(window), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    return reinterpret_cast<WindowProc>(previous);
}

intptr_t Win32Native::callWindowProc(WindowProc proc, WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) {
    if (proc == nullptr)
        return DefWindowProcW(hwnd(window), message, wParam, lParam);
    return CallWindowProcW(asWndProc(proc), hwnd(window), message, wParam, lParam);
}

uint32_t Win32Native::dragFileCount(DropHandle drop) {
    return DragQueryFileW(hdrop(drop), 0xFFFFFFFF, nullptr, 0);
}

std::optional<std::string> Win32Native::dragQueryFile(DropHandle drop, uint32_t index) {
    // Ask for the length first: paths may be longer than MAX_PATH.
    const UINT length = DragQueryFileW(hdrop(drop), index, nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring path(length + 1, L'\0');
    const UINT copied = DragQueryFileW(hdrop(drop), index, path.data(), length + 1);
    if (copied == 0)
        return std::nullopt;
    path.resize(copied);
    return toUtf8(path);
}

void Win32Native::dragFinish(DropHandle drop) {
    DragFinish(hdrop(drop));
}

int32_t Win32Native::messageBox(WindowHandle owner, const std::string& text, const std::string& title,
                                uint32_t flags) {
    return MessageBoxW(hwnd(owner), toWide(text).c_str(), toWide(title).c_str(), flags);
}

void Win32Native::enumWindows(const std::function<bool(WindowHandle)>& visit) {
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            const auto& v = *reinterpret_cast<const std::function<bool(WindowHandle)>*>(param);
            return v(reinterpret_cast<WindowHandle>(window)) ? TRUE : FALSE;
        },
        reinterpret_cast<LPARAM>(&visit));
}

bool Win32Native::isWindowVisible(WindowHandle window) {
    return IsWindowVisible(hwnd(window)) != FALSE;
}

uint32_t Win32Native::windowProcessId(WindowHandle window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd(window), &pid);
    return pid;
}

uint32_t Win32Native::currentProcessId() {
    return GetCurrentProcessId();
}

ScreenRect Win32Native::taskbarRect() {
    APPBARDATA data{};
    data.cbSize = sizeof(data);
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &data))
        return {};
    return {data.rc.left, data.rc.top, data.rc.right, data.rc.bottom};
}

int32_t Win32Native::displayHeight() {
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    return static_cast<int32_t>(mode.dmPelsHeight);
}

} // namespace vexlo::platform::win32
