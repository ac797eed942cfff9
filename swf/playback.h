// The movie view on our own engine, without a window: the movie control's
// properties over the clock, the renderer that follows it, the notice shown
// over the stage, and when the host must tick and repaint. A host (a Win32
// child window, a test) gives it a clock and does what it asks: run tick() at
// the interval it names, repaint when told, and draw frame() and notice().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "swf/clock.h"
#include "swf/fetch.h"
#include "swf/render/renderer.h"

namespace vexlo::swf {

// What a movie source names: a scheme of two or more letters before ":" makes
// an address, so that "C:\a.swf" stays a path. Only http and https are fetched.
enum class SourceType { Empty, LocalPath, Network, Unsupported };
SourceType classifySource(std::string_view source);

// The notice for an address that is neither a path nor fetched.
inline constexpr const char* kUnsupportedSourceReason = "只支持 http 和 https 地址";
// What the empty view says.
inline constexpr const char* kEmptyViewHint = "打开或拖入一个 SWF 文件";

// A byte count for people: "512 B", "340 KB", "1.2 MB".
std::string formatByteCount(uint64_t bytes);

class Playback {
public:
    struct Host {
        // Seconds on a steady clock; called when ticks start and at every tick.
        std::function<double()> now;
        // Run tick() every intervalMs milliseconds; 0 stops. Called only on a change.
        std::function<void(uint32_t intervalMs)> schedule;
        // The view must be painted again.
        std::function<void()> repaint;
        // The notice changed (its new text, "" for none).
        std::function<void(const std::string&)> noticeChanged;
        // The engine's detailed account of a failed or damaged load, for the
        // diagnostics rather than the notice. Unset: standard error.
        std::function<void(const std::string&)> diagnostic;
    };

    enum class PixelOrder { Rgba, Bgra };

    // While a network movie loads the clock only watches for its arrival.
    static constexpr uint32_t kLoadingPollMs = 100;
    // How long a movie that arrived incomplete says so over its frames.
    static constexpr double kShortNoticeSeconds = 5.0;

    // fetcher may be null; then network addresses fail to load.
    Playback(Host host, Fetcher* fetcher, PixelOrder order = PixelOrder::Rgba);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // The movie control's properties, with its meanings (platform/movie_view.h).
    const std::string& movie() const { return movie_; }
    void setMovie(const std::string& pathOrAddress);
    int32_t frameNum() const { return clock_.currentFrame(); }
    void setFrameNum(int32_t frame);
    int32_t totalFrames() const { return clock_.totalFrames(); }
    int32_t scaleMode() const { return scaleMode_; }
    void setScaleMode(int32_t mode);
    const std::string& salign() const { return salign_; }
    void setSAlign(const std::string& align);
    void play();
    void stop();
    bool isPlaying() const { return clock_.isPlaying(); }

    // The short text drawn over the view ("" when none): the empty view's hint,
    // loading with the bytes received, or why a load failed, in plain words.
    std::string notice() const;
    // The interval tick() should run at now, in ms; 0 when nothing moves.
    uint32_t tickInterval() const { return tickInterval_; }
    // The host's timer: advances the clock by the wall time that really passed,
    // so coarse timer ticks keep the movie's rate.
    void tick();

    // Whether there is a frame to draw; without one the host shows its background.
    bool hasFrame() const { return clock_.movie() != nullptr; }
    // The current frame at this size, `width` * 4 bytes a row, top-down. Rendered
    // again only when the frame, the size or the placement changed.
    const std::vector<uint8_t>& frame(int32_t width, int32_t height);
    // The host painted: what it showed is now current.
    void painted();

    const Clock& clock() const { return clock_; }
    // Frames painted and rendered since creation, for tests and measurements.
    uint64_t paints() const { return paints_; }
    uint64_t renders() const { return renders_; }

private:
    void onFrameChange(int32_t frame, Clock::Change change);
    void refreshNotice();
    void reportLoad();
    double now() const;
    void scheduleTicks();
    void repaint();

    Host host_;
    PixelOrder order_;
    Clock clock_;
    render::FrameRenderer renderer_;
    std::vector<uint8_t> frame_;
    uint64_t renderedTick_ = ~uint64_t{0};
    int32_t renderedWidth_ = 0;
    int32_t renderedHeight_ = 0;
    bool renderStale_ = true;
    std::string movie_;
    std::string refused_; // notice for an address we do not fetch
    std::string shownNotice_;
    int32_t scaleMode_ = 0;
    std::string salign_;
    uint32_t tickInterval_ = 0;
    double lastTick_ = 0;
    double shortNoticeUntil_ = 0; // the incomplete-download notice shows until then
    uint64_t shownTick_ = ~uint64_t{0};
    uint64_t paints_ = 0;
    uint64_t renders_ = 0;
};

} // namespace vexlo::swf
