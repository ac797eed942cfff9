#include "platform/win32/builtin_view.h"

#include <algorithm>
#include <cmath>

#include "platform/win32/fonts.h"
#include "platform/win32/movie_text.h"
#include "platform/win32/wide.h"

namespace vexlo::platform::win32 {

namespace {

constexpr wchar_t kViewClass[] = L"VexloMovieView";
constexpr UINT_PTR kTickTimer = 1;
// While a network movie loads the clock only watches for its arrival.
constexpr UINT kLoadingPollMs = 100;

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

// One line of at most about 160 bytes, cut on a character boundary.
std::string shortReason(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 160) {
        size_t cut = 157;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line = line.substr(0, cut) + "...";
    }
    return line;
}

} // namespace

BuiltinView::BuiltinView(MovieInputHandlers handlers, FetchLimits limits)
    : handlers_(std::move(handlers)), fetcher_(limits), player_(&fetcher_) {}

std::unique_ptr<BuiltinView> BuiltinView::create(HWND parent, const RECT& bounds, MovieInputHandlers handlers,
                                                 FetchLimits limits) {
    registerViewClass(&proc);
    std::unique_ptr<BuiltinView> view(new BuiltinView(std::move(handlers), limits));
    HWND w = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP,
                             bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                             parent, nullptr, GetModuleHandleW(nullptr), view.get());
    if (!w)
        return nullptr;
    // The renderer follows every frame change of the clock, which repaints.
    view->player_.setFrameListener([v = view.get()](int32_t frame, swf::Player::Change change) {
        v->renderer_.follow(v->player_, frame, change);
        v->renderStale_ = true;
        if (v->window_)
            InvalidateRect(v->window_, nullptr, FALSE);
        v->refreshNotice();
    });
    view->noticeFont_ = createNoticeFont();
    return view;
}

BuiltinView::~BuiltinView() {
    player_.setFrameListener(nullptr); // the renderer goes before the clock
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

void BuiltinView::setMovie(const std::string& pathOrAddress) {
    movie_ = pathOrAddress;
    refused_.clear();
    if (movietext::classifySource(pathOrAddress) == movietext::SourceType::Unsupported) {
        player_.load("");
        refused_ = "只支持 http 和 https 地址";
    } else {
        player_.load(pathOrAddress);
    }
    refreshNotice();
    scheduleTicks();
    InvalidateRect(window_, nullptr, FALSE);
}

void BuiltinView::setFrameNum(int32_t frame) {
    player_.goTo(frame);
    scheduleTicks();
}

void BuiltinView::setScaleMode(int32_t mode) {
    scaleMode_ = mode;
    renderStale_ = true;
    InvalidateRect(window_, nullptr, FALSE);
}

void BuiltinView::setSAlign(const std::string& align) {
    salign_ = align;
    renderStale_ = true;
    InvalidateRect(window_, nullptr, FALSE);
}

void BuiltinView::Play() {
    player_.play();
    scheduleTicks();
}

void BuiltinView::StopPlay() {
    player_.stop();
    scheduleTicks();
}

std::string BuiltinView::notice() const {
    if (!refused_.empty())
        return "无法载入影片\n" + refused_;
    switch (player_.state()) {
    case swf::Player::State::Loading:
        return "正在载入…";
    case swf::Player::State::Failed:
        return player_.error().empty() ? "无法载入影片" : "无法载入影片\n" + shortReason(player_.error());
    default:
        return {};
    }
}

double BuiltinView::now() const {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The timer runs at the movie's frame interval while it plays; advance() is
// given the wall time that really passed, so coarse timer ticks keep the rate.
void BuiltinView::scheduleTicks() {
    UINT interval = 0;
    if (player_.isPlaying())
        interval = static_cast<UINT>(std::clamp(std::lround(player_.frameInterval() * 1000.0), 10L, 60000L));
    else if (player_.state() == swf::Player::State::Loading)
        interval = kLoadingPollMs;
    if (interval == tickInterval_ || !window_)
        return;
    if (interval == 0) {
        KillTimer(window_, kTickTimer);
    } else {
        SetTimer(window_, kTickTimer, interval, nullptr);
        if (tickInterval_ == 0)
            lastTick_ = now();
    }
    tickInterval_ = interval;
}

void BuiltinView::onTick() {
    double t = now();
    double elapsed = t - lastTick_;
    lastTick_ = t;
    if (player_.isPlaying())
        player_.advance(elapsed);
    if (player_.tick() != shownTick_ || player_.state() != swf::Player::State::Loaded)
        InvalidateRect(window_, nullptr, FALSE);
    refreshNotice();
    scheduleTicks();
}

void BuiltinView::refreshNotice() {
    std::string text = notice();
    if (text == shownNotice_ || !window_)
        return;
    shownNotice_ = text;
    SetWindowTextW(window_, toWide(text).c_str());
    InvalidateRect(window_, nullptr, FALSE);
}

void BuiltinView::paint(HDC target) {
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
    if (player_.movie()) {
        renderFrame(size);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = size.cx;
        info.bmiHeader.biHeight = -size.cy; // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(backDc_, 0, 0, size.cx, size.cy, 0, 0, 0, size.cy, frame_.data(), &info,
                          DIB_RGB_COLORS);
    } else {
        HBRUSH background = CreateSolidBrush(kBackground);
        FillRect(backDc_, &client, background);
        DeleteObject(background);
    }

    std::wstring text = toWide(notice());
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
    shownTick_ = player_.tick();
    ++paints_;
}

// Renders only when the frame, the size or the placement changed; a repaint
// for any other reason reuses the last frame.
void BuiltinView::renderFrame(SIZE size) {
    if (!renderStale_ && renderedTick_ == player_.tick() && size.cx == renderedSize_.cx &&
        size.cy == renderedSize_.cy)
        return;
    frame_.resize(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4);
    renderer_.render(frame_.data(), size.cx, size.cy, size.cx * 4, scaleMode_, salign_, true);
    for (size_t i = 0; i + 3 < frame_.size(); i += 4)
        std::swap(frame_[i], frame_[i + 2]); // RGBA -> the BGRA of a DIB
    renderedTick_ = player_.tick();
    renderedSize_ = size;
    renderStale_ = false;
}

LRESULT CALLBACK BuiltinView::proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<BuiltinView*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->window_ = w;
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<BuiltinView*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(w, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // The parent went first: the view lives on without a window.
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        self->tickInterval_ = 0;
        return DefWindowProcW(w, msg, wp, lp);
    }
    return self->handle(msg, wp, lp);
}

LRESULT BuiltinView::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        paint(dc);
        EndPaint(window_, &ps);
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
    case WM_TIMER:
        if (wp == kTickTimer) {
            onTick();
            return 0;
        }
        break;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        // Every key also goes on to the view's own handling.
        if (handlers_.keyDown)
            handlers_.keyDown(static_cast<int32_t>(wp));
        break;
    case WM_LBUTTONDOWN: {
        std::optional<bool> verdict;
        if (handlers_.leftButtonDown)
            verdict = handlers_.leftButtonDown();
        // The view's own handling of a press: take the keyboard focus.
        if (verdict != false && window_)
            SetFocus(window_);
        return 0;
    }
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
