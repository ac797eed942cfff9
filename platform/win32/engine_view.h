// The movie view without the Flash control: a child window around the
// engine's playback (swf/playback.h). It owns only the window, the timer, the
// worker threads that draw frames and load movies, and the double-buffered
// blit of the newest finished frame and the notice. The window's thread never
// draws a frame nor parses a movie: a movie whose frames or load cost seconds
// leaves menus, keys and closing responsive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/http_fetch.h"
#include "platform/win32/movie_host.h"
#include "platform/win32/sound_output.h"
#include "swf/playback.h"

namespace vexlo::platform::win32 {

class EngineView : public MovieHost {
public:
    // The design background, shown while no movie is loaded and around the stage.
    static constexpr COLORREF kBackground = RGB(0xF5, 0xF5, 0xF5);

    static std::unique_ptr<EngineView> create(HWND parent, const RECT& bounds, MovieInputHandlers handlers,
                                              FetchLimits limits = {});
    ~EngineView() override;
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    std::string Movie() const override { return playback_.movie(); }
    void setMovie(const std::string& pathOrAddress) override;
    int32_t FrameNum() const override { return playback_.frameNum(); }
    void setFrameNum(int32_t frame) override { playback_.setFrameNum(frame); }
    int32_t TotalFrames() const override { return playback_.totalFrames(); }
    int32_t ScaleMode() const override { return playback_.scaleMode(); }
    void setScaleMode(int32_t mode) override { playback_.setScaleMode(mode); }
    std::string SAlign() const override { return playback_.salign(); }
    void setSAlign(const std::string& align) override { playback_.setSAlign(align); }
    void Play() override { playback_.play(); }
    void StopPlay() override { playback_.stop(); }
    bool IsPlaying() const override { return playback_.isPlaying(); }

    HWND window() const override { return window_; }
    const char* kind() const override { return "builtin"; }

    // The notice drawn in the view; it is also the window's text, for screen
    // readers and for tests of the program.
    std::string notice() const { return playback_.notice(); }
    const swf::Clock& clock() const { return playback_.clock(); }
    // Frames painted since creation, for tests and measurements.
    uint64_t paints() const { return playback_.paints(); }
    // The frame shown is the one last asked for (tests wait for it before reading pixels).
    bool frameIsCurrent() const;
    // The sound output (not running without a device, nor before the first
    // movie arrives), for tests.
    const SoundOutput& soundOutput() const { return sound_; }

private:
    EngineView(MovieInputHandlers handlers, FetchLimits limits);
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void paint(HDC target);
    void schedule(uint32_t intervalMs);
    // Starts the frame and load workers for the first movie.
    void startWorkers();
    // Opens the sound device the first time a movie arrives.
    void startSound();
    bool showsFrame(const swf::FrameRequest& wanted) const;
    // The pointer over the view, for a scripted movie.
    void pointer(UINT msg, LPARAM lp);
    // The hand over an enabled button, the arrow elsewhere.
    void showCursor();

    HWND window_ = nullptr;
    MovieInputHandlers handlers_;
    HttpFetcher fetcher_;
    // The movie's sound: mixed here, played by the device's thread; both
    // outlive the playback that feeds them.
    // Shared with the frame worker, whose scripted movies play into it too
    // and which may end after the view.
    std::shared_ptr<swf::audio::Mixer> mixer_ = std::make_shared<swf::audio::Mixer>();
    SoundOutput sound_{*mixer_};
    bool soundTried_ = false;
    swf::Playback playback_;
    std::unique_ptr<swf::FrameWorker> worker_; // made for the first movie, stopped before the window goes
    std::unique_ptr<swf::LoadWorker> loader_;  // the same
    swf::FrameWorker::Frame frame_;            // the newest finished frame
    // Back buffer, kept while the size stays.
    HDC backDc_ = nullptr;
    HBITMAP backBitmap_ = nullptr;
    HGDIOBJ backOld_ = nullptr;
    SIZE backSize_{0, 0};
    HFONT noticeFont_ = nullptr;
    bool trackingLeave_ = false; // asked to be told when the pointer leaves
    uint32_t highSurrogate_ = 0; // the first half of a character typed as two WM_CHARs
};

} // namespace vexlo::platform::win32
