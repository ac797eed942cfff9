// Helpers of the movie view tests: a tiny SWF written byte by byte, a parent
// window that records what reaches it, and a bounded message pump.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlo::win32::test {

// An uncompressed movie of `frames` empty frames at `fps`, stage 550 x 400.
inline std::vector<uint8_t> makeMovie(uint16_t frames, double fps) {
    std::vector<uint8_t> out = {'F', 'W', 'S', 10, 0, 0, 0, 0};
    // RECT: 5-bit field size, then xMin xMax yMin yMax at 15 bits each.
    const int32_t fields[4] = {0, 550 * 20, 0, 400 * 20};
    std::vector<bool> bits;
    auto push = [&bits](uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
    };
    push(15, 5);
    for (int32_t f : fields)
        push(static_cast<uint32_t>(f), 15);
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t j = 0; j < 8; ++j)
            b = static_cast<uint8_t>((b << 1) | (i + j < bits.size() && bits[i + j] ? 1 : 0));
        out.push_back(b);
    }
    auto rate = static_cast<uint16_t>(fps * 256);
    out.push_back(static_cast<uint8_t>(rate & 0xFF));
    out.push_back(static_cast<uint8_t>(rate >> 8));
    out.push_back(static_cast<uint8_t>(frames & 0xFF));
    out.push_back(static_cast<uint8_t>(frames >> 8));
    // SetBackgroundColor, then one ShowFrame per frame, then End.
    for (uint8_t b : {0x43, 0x02, 0x20, 0x40, 0x60})
        out.push_back(b);
    for (uint16_t i = 0; i < frames; ++i) {
        out.push_back(0x40);
        out.push_back(0x00);
    }
    out.push_back(0);
    out.push_back(0);
    auto size = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return out;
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

} // namespace vexlo::win32::test
