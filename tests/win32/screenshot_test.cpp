// A screenshot of the real main window with a movie loaded, kept as a test
// artifact (build/windows/tests/win32/artifacts/main-window.bmp) and checked
// for the controls a user must see.
#include "tests/win32/program_fixture.h"

namespace vexlo::platform::win32::test {
namespace {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Pixels in the rectangle darker than a text colour would be on a light bar.
    int darkPixels(const RECT& r) const {
        int n = 0;
        for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(height, static_cast<int>(r.bottom));
             ++y) {
            for (int x = std::max(0, static_cast<int>(r.left));
                 x < std::min(width, static_cast<int>(r.right)); ++x) {
                const uint32_t p = at(x, y);
                const int luma = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
                n += luma < 96 ? 1 : 0;
            }
        }
        return n;
    }
};

// Copies the window's area of the screen and writes it as a BMP file.
Shot capture(HWND window, const std::wstring& bmpPath) {
    RECT r;
    GetWindowRect(window, &r);
    Shot shot;
    shot.width = r.right - r.left;
    shot.height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, shot.width, shot.height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    shot.pixels.assign(p, p + static_cast<size_t>(shot.width) * shot.height);
    for (auto& px : shot.pixels)
        px &= 0xFFFFFF;

    BITMAPFILEHEADER file{};
    const DWORD imageSize = static_cast<DWORD>(shot.pixels.size() * 4);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + imageSize;
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(&file),
                             reinterpret_cast<uint8_t*>(&file) + sizeof(file));
    out.insert(out.end(), reinterpret_cast<uint8_t*>(&info.bmiHeader),
               reinterpret_cast<uint8_t*>(&info.bmiHeader) + sizeof(info.bmiHeader));
    out.insert(out.end(), static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + imageSize);
    writeFile(bmpPath, out);

    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return shot;
}

using ScreenshotTest = ProgramTest;

TEST_F(ScreenshotTest, MainWindowWithAMovieShowsItsControls) {
    const std::wstring movie = writeMovie(makeTempDir(L"vexlo shot") + L"\\shot.swf", 120, 12);
    context->state.sourceKind = SourceKind::local;
    loadMovie(*context, toUtf8(movie));
    SetForegroundWindow(main);
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpFor(600);

    const Shot shot = capture(main, winePath(VEXLO_ARTIFACT_UNIX_DIR) + L"\\main-window.bmp");
    ASSERT_GT(shot.width, 0);
    // Screen rectangles of the controls, relative to the captured window.
    RECT window;
    GetWindowRect(main, &window);
    auto inShot = [&](Control c) {
        RECT r;
        GetWindowRect(control(c), &r);
        OffsetRect(&r, -window.left, -window.top);
        return r;
    };

    // The movie's stage colour fills the view.
    const RECT viewRect = inShot(Control::MovieView);
    const uint32_t centre =
        shot.at((viewRect.left + viewRect.right) / 2, (viewRect.top + viewRect.bottom) / 2);
    EXPECT_EQ(centre, 0x204060u) << std::hex << centre;

    // The status bar's panel edges stand where the designed widths put them.
    // (Wine gives no text back from the screen, so the edges, not the texts.)
    const RECT status = inShot(Control::StatusBar);
    const int middle = (status.top + status.bottom) / 2;
    for (int edge : {50, 120, 170, 240}) {
        bool drawn = false;
        for (int x = status.left + edge - 3; x <= status.left + edge + 3; ++x)
            drawn = drawn || shot.darkPixels(RECT{x, middle - 2, x + 1, middle + 2}) > 0 ||
                    shot.at(x, middle) != shot.at(status.left + edge + 12, middle);
        EXPECT_TRUE(drawn) << "panel edge at " << edge;
    }
    // The seek bar is drawn: not one flat colour.
    const RECT seek = inShot(Control::SeekBar);
    const uint32_t first = shot.at(seek.left + 1, (seek.top + seek.bottom) / 2);
    bool varied = false;
    for (int x = seek.left; x < seek.right && !varied; ++x)
        for (int y = seek.top; y < seek.bottom && !varied; ++y)
            varied = shot.at(x, y) != first;
    EXPECT_TRUE(varied);
}

} // namespace
} // namespace vexlo::platform::win32::test
