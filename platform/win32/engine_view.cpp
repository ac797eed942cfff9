#include "platform/win32/engine_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <windowsx.h>

#include "platform/win32/fonts.h"
#include "platform/win32/open_address.h"
#include "platform/win32/wide.h"

namespace vexlo::platform::win32 {

namespace {

constexpr wchar_t kViewClass[] = L"VexloMovieView";
constexpr UINT_PTR kTickTimer = 1;
// Posted by the worker when a frame is finished.
constexpr UINT kFrameReady = WM_APP + 1;
// Posted by the load worker when a movie is read and parsed.
constexpr UINT kLoadReady = WM_APP + 2;

void registerViewClass(WNDPROC proc) {
    static bool done = false;
    if (done)
        return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kViewClass;
    done = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The notice mixes Chinese with the engine's Latin reasons: a face that has
// both, else the system's message font.
HFONT createNoticeFont() {
    for (const wchar_t* face :
         {L"Microsoft YaHei", L"SimSun", L"WenQuanYi Micro Hei", L"Noto Sans CJK SC", L"WenQuanYi Zen Hei"}) {
        if (fontInstalled(face))
            return CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH | FF_SWISS, face);
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return CreateFontIndirectW(&metrics.lfMessageFont);
    return nullptr;
}

double steadySeconds() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

EngineView::EngineView(MovieInputHandlers handlers, FetchLimits limits)
    : handlers_(std::move(handlers)), fetcher_(limits),
      playback_(swf::Playback::Host{
                    steadySeconds,
                    [this](uint32_t intervalMs) { schedule(intervalMs); },
                    [this] {
                        if (window_)
                            InvalidateRect(window_, nullptr, FALSE);
                    },
                    [this](const std::string& notice) {
                        if (window_)
                            SetWindowTextW(window_, toWide(notice).c_str());
                    },
                    [](const std::string& detail) {
                        // The engine's own account, for a debugger and a console.
                        OutputDebugStringW((toWide(detail) + L"\n").c_str());
                        std::fprintf(stderr, "%s\n", detail.c_str());
                    },
                    [](const std::string& address) { openAddress(address); },
                },
                &fetcher_) {}

std::unique_ptr<EngineView> EngineView::create(HWND parent, const RECT& bounds, MovieInputHandlers handlers,
                                               FetchLimits limits) {
    registerViewClass(&proc);
    std::unique_ptr<EngineView> view(new EngineView(std::move(handlers), limits));
    HWND w = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP,
                             bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                             parent, nullptr, GetModuleHandleW(nullptr), view.get());
    if (!w)
        return nullptr;
    view->noticeFont_ = createNoticeFont();
    // The empty view's hint is its first text.
    SetWindowTextW(w, toWide(view->notice()).c_str());
    // The worker threads start with the first movie (startWorkers) and the
    // sound device when it arrives (startSound), not here: the first window
    // waits for neither, and a window without a movie keeps their memory.
    return view;
}

void EngineView::setMovie(const std::string& pathOrAddress) {
    if (!pathOrAddress.empty())
        startWorkers();
    playback_.setMovie(pathOrAddress);
}

void EngineView::startWorkers() {
    HWND w = window_;
    if (worker_ || !w)
        return;
    worker_ = std::make_unique<swf::FrameWorker>(swf::Playback::PixelOrder::Bgra,
                                                 [w] { PostMessageW(w, kFrameReady, 0, 0); });
    // Movies are read and parsed off this thread: a large or hostile file
    // shows the loading notice while the window keeps answering.
    loader_ = std::make_unique<swf::LoadWorker>([w] { PostMessageW(w, kLoadReady, 0, 0); });
    playback_.setLoadRunner(loader_.get());
}

EngineView::~EngineView() {
    if (sound_.running()) {
        sound_.stop();
        std::fprintf(stderr, "sound: %llu frames written to the device, %llu of them audible\n",
                     static_cast<unsigned long long>(sound_.framesQueued()),
                     static_cast<unsigned long long>(sound_.audibleFrames()));
    }
    worker_.reset(); // before the window: it posts to it
    playback_.setLoadRunner(nullptr);
    loader_.reset();
    if (window_) {
        KillTimer(window_, kTickTimer);
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (backDc_) {
        SelectObject(backDc_, backOld_);
        DeleteObject(backBitmap_);
        DeleteDC(backDc_);
    }
    if (noticeFont_)
        DeleteObject(noticeFont_);
}

void EngineView::startSound() {
    if (soundTried_)
        return;
    soundTried_ = true;
    // Without a sound device the movie plays silently.
    if (sound_.start()) {
        playback_.setMixer(mixer_);
        std::fprintf(stderr, "sound: waveOut at 44.1 kHz stereo, %d ms queued at most\n",
                     SoundOutput::kQueuedMs);
    } else {
        std::fprintf(stderr, "sound: no sound device; the movie plays silently\n");
    }
}

void EngineView::schedule(uint32_t intervalMs) {
    if (!window_)
        return;
    if (intervalMs == 0)
        KillTimer(window_, kTickTimer);
    else
        SetTimer(window_, kTickTimer, intervalMs, nullptr);
}

bool EngineView::frameIsCurrent() const {
    // Without a worker no movie was ever set: the background shown is all there is.
    return !worker_ || frame_.serial == worker_->lastRequest();
}

// The frame in hand belongs to the movie shown now (a frame of the movie before stays away).
bool EngineView::showsFrame(const swf::FrameRequest& wanted) const {
    return wanted.movie && frame_.movieId == wanted.movieId && !frame_.pixels.empty() && frame_.width > 0 &&
           frame_.height > 0;
}

void EngineView::paint(HDC target) {
    RECT client;
    GetClientRect(window_, &client);
    SIZE size{client.right, client.bottom};
    if (size.cx <= 0 || size.cy <= 0)
        return;
    if (!backDc_ || size.cx != backSize_.cx || size.cy != backSize_.cy) {
        if (backDc_) {
            SelectObject(backDc_, backOld_);
            DeleteObject(backBitmap_);
            DeleteDC(backDc_);
        }
        backDc_ = CreateCompatibleDC(target);
        backBitmap_ = CreateCompatibleBitmap(target, size.cx, size.cy);
        backOld_ = SelectObject(backDc_, backBitmap_);
        backSize_ = size;
    }
    // The worker draws what the view should show; until it is done the last
    // finished frame stands in, scaled to the view if its size changed.
    const swf::FrameRequest wanted = playback_.frameRequest(size.cx, size.cy);
    if (worker_) {
        // What the user did to a scripted movie goes with the frame that shows it.
        worker_->send(playback_.takeEvents());
        worker_->request(wanted);
    }
    if (showsFrame(wanted)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = frame_.width;
        info.bmiHeader.biHeight = -frame_.height; // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        if (frame_.width == size.cx && frame_.height == size.cy) {
            SetDIBitsToDevice(backDc_, 0, 0, size.cx, size.cy, 0, 0, 0, size.cy, frame_.pixels.data(), &info,
                              DIB_RGB_COLORS);
        } else {
            SetStretchBltMode(backDc_, COLORONCOLOR);
            StretchDIBits(backDc_, 0, 0, size.cx, size.cy, 0, 0, frame_.width, frame_.height,
                          frame_.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
        }
    } else {
        HBRUSH background = CreateSolidBrush(kBackground);
        FillRect(backDc_, &client, background);
        DeleteObject(background);
    }

    std::wstring text = toWide(playback_.notice());
    if (!text.empty()) {
        HGDIOBJ oldFont = SelectObject(backDc_, noticeFont_ ? noticeFont_ : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(backDc_, TRANSPARENT);
        SetTextColor(backDc_, RGB(0x60, 0x60, 0x60));
        RECT box = client;
        InflateRect(&box, -12, -12);
        RECT measure = box;
        DrawTextW(backDc_, text.c_str(), -1, &measure, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
        int height = measure.bottom - measure.top;
        box.top = std::max<LONG>(box.top, (client.bottom - height) / 2);
        DrawTextW(backDc_, text.c_str(), -1, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(backDc_, oldFont);
    }
    BitBlt(target, 0, 0, size.cx, size.cy, backDc_, 0, 0, SRCCOPY);
    playback_.painted();
}

void EngineView::pointer(UINT msg, LPARAM lp) {
    if (!window_ || !playback_.scripted())
        return;
    if (msg == WM_MOUSELEAVE) {
        // Far off the stage: no button stays under a pointer that left.
        playback_.pointerMoved(-1e6f, -1e6f);
        return;
    }
    if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window_, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
    }
    const auto x = static_cast<float>(GET_X_LPARAM(lp));
    const auto y = static_cast<float>(GET_Y_LPARAM(lp));
    if (msg == WM_MOUSEMOVE)
        playback_.pointerMoved(x, y);
    else
        playback_.pointerButton(x, y, msg == WM_LBUTTONDOWN);
}

void EngineView::showCursor() {
    POINT at;
    if (!window_ || !GetCursorPos(&at) || WindowFromPoint(at) != window_)
        return;
    const auto shape = reinterpret_cast<LPCWSTR>(playback_.overButton() ? IDC_HAND : IDC_ARROW);
    SetCursor(LoadCursorW(nullptr, shape));
}

LRESULT CALLBACK EngineView::proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<EngineView*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->window_ = w;
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<EngineView*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(w, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // The parent went first: the view lives on without a window.
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(w, msg, wp, lp);
    }
    return self->handle(msg, wp, lp);
}

LRESULT EngineView::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        paint(dc);
        EndPaint(window_, &ps);
        // Siblings drawn over the view (the time label) show the new frame through them.
        RECT mine, theirs, both;
        GetWindowRect(window_, &mine);
        for (HWND s = GetWindow(window_, GW_HWNDPREV); s != nullptr; s = GetWindow(s, GW_HWNDPREV)) {
            if (IsWindowVisible(s) && GetWindowRect(s, &theirs) && IntersectRect(&both, &mine, &theirs))
                InvalidateRect(s, nullptr, FALSE);
        }
        return 0;
    }
    case WM_PRINTCLIENT:
        paint(reinterpret_cast<HDC>(wp));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case kFrameReady:
        if (worker_ && worker_->take(frame_)) {
            for (const std::string& notice : frame_.notices)
                playback_.diagnose(notice);
            frame_.notices.clear();
            const bool wasOver = playback_.overButton();
            playback_.frameDone(frame_.movieId, frame_.script);
            frame_.script.addresses.clear();
            if (playback_.overButton() != wasOver)
                showCursor();
            InvalidateRect(window_, nullptr, FALSE);
        }
        return 0;
    case kLoadReady:
        if (loader_) {
            // Before the movie arrives, so that its first frame's sounds play.
            startSound();
            loader_->collect();
        }
        return 0;
    case WM_TIMER:
        if (wp == kTickTimer) {
            playback_.tick();
            return 0;
        }
        break;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        // Every key also goes on to the view's own handling, and to a scripted movie.
        if (handlers_.keyDown)
            handlers_.keyDown(static_cast<int32_t>(wp));
        if (window_)
            playback_.key(static_cast<int32_t>(wp), true);
        break;
    case WM_KEYUP:
        playback_.key(static_cast<int32_t>(wp), false);
        break;
    case WM_CHAR: {
        // UTF-16 units; a pair of surrogates makes one character.
        const auto unit = static_cast<uint32_t>(wp);
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate_ != 0) {
            playback_.character(
                static_cast<char32_t>(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00)));
            highSurrogate_ = 0;
        } else {
            highSurrogate_ = 0;
            playback_.character(static_cast<char32_t>(unit));
        }
        break;
    }
    case WM_LBUTTONDOWN: {
        std::optional<bool> verdict;
        if (handlers_.leftButtonDown)
            verdict = handlers_.leftButtonDown();
        // The view's own handling of a press: take the keyboard focus, and
        // the pointer until the release, for the movie.
        if (verdict != false && window_) {
            SetFocus(window_);
            if (playback_.scripted())
                SetCapture(window_);
            pointer(msg, lp);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        if (window_ && GetCapture() == window_)
            ReleaseCapture();
        pointer(msg, lp);
        return 0;
    case WM_MOUSEMOVE:
        pointer(msg, lp);
        return 0;
    case WM_MOUSELEAVE:
        trackingLeave_ = false;
        pointer(msg, lp);
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT && playback_.overButton()) {
            showCursor();
            return TRUE;
        }
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
        auto& handler = msg == WM_RBUTTONDOWN ? handlers_.rightButtonDown : handlers_.rightButtonUp;
        std::optional<bool> verdict;
        if (handler)
            verdict = handler();
        if (verdict == false)
            return 0;
        break; // on to DefWindowProc, which raises WM_CONTEXTMENU on the release
    }
    default:
        break;
    }
    return DefWindowProcW(window_, msg, wp, lp);
}

} // namespace vexlo::platform::win32
