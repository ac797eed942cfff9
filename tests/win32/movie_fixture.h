// Helpers of the movie view tests: a tiny SWF written byte by byte, a parent
// window that records what reaches it, and a bounded message pump.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/swfwriter/swf_writer.h"

namespace vexlo::platform::win32::test {

using swfwriter::SwfWriter;

// An uncompressed movie of `frames` empty frames at `fps` on a dark blue
// background, stage 550 x 400.
inline std::vector<uint8_t> makeMovie(uint16_t frames, double fps) {
    SwfWriter w;
    w.header().frameRate88 = static_cast<uint16_t>(fps * 256);
    w.background({0x20, 0x40, 0x60, 255});
    w.showFrame(frames);
    return w.bytes();
}

// Pumps this thread's messages until done() holds or timeoutMs passed.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// A hidden top-level window that counts the context-menu requests its
// children pass up.
class ParentWindow {
public:
    ParentWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VexloTestParent";
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, L"VexloTestParent", L"parent", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                               700, 420, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ParentWindow() {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    HWND hwnd = nullptr;
    int contextMenus = 0;

private:
    static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_CONTEXTMENU) {
            if (auto* self = reinterpret_cast<ParentWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA)))
                ++self->contextMenus;
            return 0;
        }
        return DefWindowProcW(w, msg, wp, lp);
    }
};

inline std::wstring tempDir() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buf);
    return std::wstring(buf, n);
}

inline bool writeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// The colour the view paints at (x, y), read through WM_PRINTCLIENT.
inline COLORREF printedPixel(HWND view, int x, int y) {
    RECT r;
    GetClientRect(view, &r);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(dc, bmp);
    SendMessageW(view, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return c;
}

} // namespace vexlo::platform::win32::test
