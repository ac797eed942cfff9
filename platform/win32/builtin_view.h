// The movie view without the Flash control: a child window that runs our own
// engine at the movie's frame rate and paints its frame, double buffered.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/http_fetch.h"
#include "platform/win32/movie_host.h"
#include "swf/player.h"
#include "swf/render/renderer.h"

namespace vexlo::platform::win32 {

class BuiltinView : public MovieHost {
public:
    // The design background, shown while no movie is loaded and around the stage.
    static constexpr COLORREF kBackground = RGB(0xF5, 0xF5, 0xF5);

    static std::unique_ptr<BuiltinView> create(HWND parent, const RECT& bounds, MovieInputHandlers handlers,
                                               FetchLimits limits = {});
    ~BuiltinView() override;
    BuiltinView(const BuiltinView&) = delete;
    BuiltinView& operator=(const BuiltinView&) = delete;

    std::string Movie() const override { return movie_; }
    void setMovie(const std::string& pathOrAddress) override;
    int32_t FrameNum() const override { return player_.currentFrame(); }
    void setFrameNum(int32_t frame) override;
    int32_t TotalFrames() const override { return player_.totalFrames(); }
    int32_t ScaleMode() const override { return scaleMode_; }
    void setScaleMode(int32_t mode) override;
    std::string SAlign() const override { return salign_; }
    void setSAlign(const std::string& align) override;
    void Play() override;
    void StopPlay() override;
    bool IsPlaying() const override { return player_.isPlaying(); }

    HWND window() const override { return window_; }
    const char* kind() const override { return "builtin"; }

    // The short text drawn in the view ("" when none): loading, or why a load failed.
    // It is also the window's text, for screen readers and for tests of the program.
    std::string notice() const;
    const swf::Player& player() const { return player_; }
    // Frames painted since creation, for tests and measurements.
    uint64_t paints() const { return paints_; }

private:
    explicit BuiltinView(MovieInputHandlers handlers, FetchLimits limits);
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void paint(HDC target);
    void renderFrame(SIZE size);
    void onTick();
    void refreshNotice();
    void scheduleTicks();
    double now() const;

    HWND window_ = nullptr;
    MovieInputHandlers handlers_;
    HttpFetcher fetcher_;
    swf::Player player_;
    render::FrameRenderer renderer_;
    // The last rendered frame, BGRA rows top-down, and what it was rendered for.
    std::vector<uint8_t> frame_;
    uint64_t renderedTick_ = ~uint64_t{0};
    SIZE renderedSize_{0, 0};
    bool renderStale_ = true;
    std::string movie_;
    std::string refused_; // notice for an address we do not fetch
    std::string shownNotice_;
    int32_t scaleMode_ = 0;
    std::string salign_;
    UINT tickInterval_ = 0; // ms, 0 = timer off
    double lastTick_ = 0;
    uint64_t shownTick_ = ~uint64_t{0};
    uint64_t paints_ = 0;
    // Back buffer, kept while the size stays.
    HDC backDc_ = nullptr;
    HBITMAP backBitmap_ = nullptr;
    HGDIOBJ backOld_ = nullptr;
    SIZE backSize_{0, 0};
    HFONT noticeFont_ = nullptr;
};

} // namespace vexlo::platform::win32
