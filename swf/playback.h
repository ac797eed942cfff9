// The movie view on our own engine, without a window: the movie control's
// properties over the clock, the notice shown over the stage, and when the
// host must tick and repaint (Playback, on the host's thread); what frame to
// draw (FrameRequest); and the drawing itself, on a thread of its own, so that
// a frame that costs seconds never stops the host's window (FrameWorker over
// FrameMaker); and loading, whose reading and parsing run on a thread of
// their own too (LoadWorker), the header alone being read at once. A host (a
// Win32 child window, a test) gives Playback a clock and does what it asks:
// run tick() at the interval it names, and on a repaint hand frameRequest()
// to the worker and show the newest finished frame.
//
// A scripted movie (Movie::needsScriptPlayer) is driven by its scripts: the
// worker runs it, one step per frame interval the clock asks for, draws what
// the scripts made of it and says back where its root timeline is, which the
// clock then shows. The user's transport, pointer and keys reach it as events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "swf/clock.h"
#include "swf/fetch.h"
#include "swf/render/renderer.h"

namespace vexlo::swf {

namespace audio {
class Mixer;
class MovieSound;
} // namespace audio

namespace avm1 {
class ScriptPlayer;
} // namespace avm1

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

// Whether a script may hand `address` to the system: http, https and mailto
// addresses of printable characters, nothing else (javascript: and the rest
// are never opened).
bool isOpenableAddress(std::string_view address);

// What the user did to a scripted movie, in order: the player's transport (a
// goto on the root timeline, play, stop, restart), the pointer and the keys.
struct ViewEvent {
    enum class Kind : uint8_t {
        Goto,
        Play,
        Stop,
        Restart,
        PointerMove,
        PointerDown,
        PointerUp,
        KeyDown,
        KeyUp,
        Fetched, // a load the movie asked for (ScriptState::fetches) arrived or failed
        Char     // a typed character (value: its code point), for the focused text field
    };
    Kind kind = Kind::PointerMove;
    int32_t value = 0;  // Goto: the 0-based frame; keys: the key code
    float x = 0, y = 0; // the pointer, in view pixels
    uint64_t serial = 0;
    std::string address;                        // Fetched: what was asked for
    std::shared_ptr<const FetchResult> fetched; // Fetched: what came
    bool operator==(const ViewEvent&) const = default;
};

// What a frame of a scripted movie says back about the movie.
struct ScriptState {
    bool running = false;               // the frame is of a movie its scripts drive
    int32_t frame = 0;                  // the root timeline's frame, 0-based
    bool playing = false;               // whether the root timeline plays
    bool overButton = false;            // the pointer is over an enabled button
    bool stopped = false;               // a script was stopped (it ran too long or broke)
    uint64_t handled = 0;               // the serial of the last event the movie took
    std::vector<std::string> addresses; // what getURL asked to open, in order
    std::vector<std::string> fetches;   // http(s) addresses scripts load (sounds); answered as Fetched events
};

// What the view must show: a frame of a movie at a size and placement. Two
// equal requests draw the same pixels.
struct FrameRequest {
    std::shared_ptr<const Movie> movie; // null: nothing to draw
    uint64_t movieId = 0;               // which load of the view it is
    int32_t frame = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t scaleMode = 0;
    std::string salign;
    // Scripted movies: the steps the clock asked for since the movie loaded
    // (the worker runs those it has not run yet), where the movie's local
    // imports are, the mixer its sounds play into (null: silent), and the
    // events to hand it before the steps (the worker attaches them).
    uint64_t steps = 0;
    std::string source;
    std::shared_ptr<audio::Mixer> mixer;
    std::vector<ViewEvent> events;
    bool operator==(const FrameRequest&) const = default;
};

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
        // Opens an http, https or mailto address in the system's browser or
        // mail program (only ever called with isOpenableAddress ones). Unset:
        // scripts open nothing.
        std::function<void(const std::string&)> openAddress;
    };

    enum class PixelOrder { Rgba, Bgra };

    // While a network movie loads the clock only watches for its arrival.
    static constexpr uint32_t kLoadingPollMs = 100;
    // How long a movie that arrived incomplete says so over its frames.
    static constexpr double kShortNoticeSeconds = 5.0;
    // How long after a press or key a script may open one address.
    static constexpr double kGestureSeconds = 2.0;
    // What a scripted movie says once when a script of it was stopped.
    static constexpr const char* kScriptStoppedNotice = "影片中有脚本运行过久或出错，已被停止";

    // fetcher may be null; then network addresses fail to load. Movies are
    // parsed on the host's thread unless a load runner is given.
    Playback(Host host, Fetcher* fetcher);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // The mixer the movie's sounds play into; null (the default) keeps the
    // view silent. Sounds already playing stop when it changes. A shared
    // mixer is also what a scripted movie's sounds play into on the worker
    // (which may outlive the host by a frame); one the caller keeps serves
    // movies without scripts only.
    void setMixer(audio::Mixer* mixer);
    void setMixer(std::shared_ptr<audio::Mixer> mixer);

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
    // Back to the start: a scripted movie starts again afresh.
    void rewind();

    // Whether the loaded movie is driven by its scripts.
    bool scripted() const { return scripted_; }
    // The pointer and keys over the view (pointer in view pixels), for a
    // scripted movie; others ignore them. Presses and key-downs are also what
    // lets a script open an address (getURL) shortly after.
    void pointerMoved(float viewX, float viewY);
    void pointerButton(float viewX, float viewY, bool down);
    void key(int32_t code, bool down);
    void character(char32_t c);
    // The events for the worker since the last call (hand them on before the
    // next frameRequest()).
    std::vector<ViewEvent> takeEvents();
    // A finished frame of the movie `movieId` said this (on the host's thread).
    void frameDone(uint64_t movieId, const ScriptState& state);
    // Whether the pointer is over an enabled button (the cursor becomes a hand).
    bool overButton() const { return overButton_; }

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
    // The frame to show now in a view of this size.
    FrameRequest frameRequest(int32_t width, int32_t height) const;
    // The host painted: what it showed is now current.
    void painted();
    // The engine's account of what drawing left out, for the diagnostics.
    void diagnose(const std::string& text);

    // Movies are read and parsed through `runner` from now on (not owned, it
    // must outlive its use; null: on the host's thread). Until a movie
    // arrives the view shows the loading notice; its header is known at once.
    void setLoadRunner(LoadRunner* runner) { clock_.setLoadRunner(runner); }

    const Clock& clock() const { return clock_; }
    // Frames painted since creation, for tests and measurements.
    uint64_t paints() const { return paints_; }

private:
    void onFrameChange(int32_t frame, Clock::Change change);
    void runSound(int32_t frame, Clock::Change change);
    // A scripted movie arrived: its state so far becomes its first events.
    void startScripted();
    void send(ViewEvent event, bool control);
    bool scriptedAndLoaded() const { return scripted_ && clock_.state() == Clock::State::Loaded; }
    void refreshNotice();
    void reportLoad();
    double now() const;
    void scheduleTicks();
    void repaint();

    Host host_;
    Fetcher* fetcher_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // fetches answering late check it
    Clock clock_;
    uint64_t movieId_ = 0;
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
    std::shared_ptr<audio::Mixer> mixer_;
    std::unique_ptr<audio::MovieSound> sound_;
    // Scripted movies.
    bool scripted_ = false;
    bool userPaused_ = false; // the user paused: no steps run
    uint64_t steps_ = 0;      // asked for since the movie loaded
    double stepBacklog_ = 0;  // seconds not yet made into steps
    std::vector<ViewEvent> events_;
    uint64_t eventSerial_ = 0;
    uint64_t lastControl_ = 0; // serial of the last transport event
    bool pointerDown_ = false;
    bool overButton_ = false;
    double gestureAt_ = -1e9; // when the last press or key came; a used one is -1e9
    bool saidStopped_ = false;
    double scriptNoticeUntil_ = 0;
};

// Draws requested frames, keeping the display tree of the last one, so that
// the next frame of a playing movie is a few steps on rather than a rebuild.
// Used by one thread at a time.
class FrameMaker {
public:
    explicit FrameMaker(Playback::PixelOrder order = Playback::PixelOrder::Rgba);
    ~FrameMaker();
    FrameMaker(const FrameMaker&) = delete;
    FrameMaker& operator=(const FrameMaker&) = delete;

    // Draws `request` into `pixels`, `width` * 4 bytes a row, top-down. A
    // request without a movie lets the last movie go and leaves `pixels` empty.
    // What the frame left out to stay in its budgets is added to `notices`,
    // each kind once per movie.
    // A scripted movie is run by its scripts instead: the request's events,
    // then its due steps, and script() says where it is; its traces and
    // diagnostics join the notices.
    void draw(const FrameRequest& request, std::vector<uint8_t>& pixels, std::vector<std::string>& notices);
    // The frame the display tree is at.
    int32_t frame() const;
    // Where the scripted movie is after the last draw (running false for others).
    const ScriptState& script() const { return state_; }

    // Frames further on than this are reached by stepping, farther ones by a seek.
    static constexpr int32_t kMaxSteps = 8;
    // Steps of a scripted movie run for one request at most; a frame that
    // falls further behind drops the rest.
    static constexpr uint64_t kMaxScriptSteps = 8;
    // Trace and diagnostic lines of one movie passed on at most.
    static constexpr size_t kMaxScriptLines = 1000;

private:
    struct Script;
    void follow(const FrameRequest& request);
    void startScript(const FrameRequest& request);
    void runScript(const FrameRequest& request, std::vector<std::string>& notices);

    Playback::PixelOrder order_;
    std::shared_ptr<const Movie> movie_; // what the renderer points into
    render::FrameRenderer renderer_;
    std::unique_ptr<Script> script_;
    ScriptState state_;
    runtime::Scene scene_; // what the script player shows, kept so that its storage is reused
};

// Draws frames on a thread of its own: the host asks for the frame it wants
// and takes the newest finished one, and neither waits for the other. A frame
// asked for while another is drawn replaces any request still waiting: frames
// that overrun are dropped, not queued.
class FrameWorker {
public:
    struct Frame {
        std::vector<uint8_t> pixels; // width * 4 bytes a row, top-down; empty: no movie
        int32_t width = 0;
        int32_t height = 0;
        uint64_t movieId = 0;
        uint64_t serial = 0; // of the request it answers; 0 for none
        // What frames left out since the last frame taken (the host reports and clears them).
        std::vector<std::string> notices;
        // Scripted movies: where the movie is (addresses and stopped scripts
        // gathered across frames never taken).
        ScriptState script;
    };
    // Draws a request into the frame's pixels, adding to its notices and
    // setting its script state (on the worker's thread).
    using Draw = std::function<void(const FrameRequest&, Frame&)>;

    // `ready` runs on the worker's thread when a frame is finished, for the
    // host to wake its own thread; never once destruction began.
    FrameWorker(Draw draw, std::function<void()> ready);
    // With a FrameMaker of this pixel order.
    FrameWorker(Playback::PixelOrder order, std::function<void()> ready);
    // Stops the worker. A frame still being drawn after kStopWaitMs is left to
    // finish on its own (its thread keeps what it uses), so that closing a
    // view never waits for a heavy frame.
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Asks for a frame and returns at once; the same request as the last asks nothing.
    void request(FrameRequest request);
    // Events for the movie, handed to it with the next request drawn (the
    // last one again when none is waiting). Moves of the pointer in a row
    // count as the last; past kMaxEvents waiting, moves are dropped.
    void send(std::vector<ViewEvent> events);
    static constexpr size_t kMaxEvents = 256;
    // Moves the newest finished frame into `frame` if it is newer than the one
    // `frame` holds; false otherwise. Never waits for a frame being drawn.
    bool take(Frame& frame);
    // The serial of the last request; a frame taken with it is current.
    uint64_t lastRequest() const;
    // Frames drawn since creation, for tests and measurements.
    uint64_t draws() const;

    static constexpr int kStopWaitMs = 200;

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Runs loads on a thread of its own, one at a time: a load asked for while
// another runs cancels it (its movie is dropped), and one still waiting is
// replaced, so the newest open wins quickly. Finished loads wait until the
// host collects them on its own thread.
class LoadWorker : public LoadRunner {
public:
    // `ready` runs on the worker's thread when a load finished, for the host
    // to wake its own thread and call collect(); never once destruction began.
    explicit LoadWorker(std::function<void()> ready);
    // Cancels what runs; a load that does not stop within kStopWaitMs is left
    // to end on its own (its thread keeps what it uses).
    ~LoadWorker() override;
    LoadWorker(const LoadWorker&) = delete;
    LoadWorker& operator=(const LoadWorker&) = delete;

    void run(Job job, Done done) override;
    // Hands the finished load, if any, to its `done`, on the calling thread.
    // Returns whether there was one.
    bool collect();
    // Loads run to their end or cancelled since creation, for tests.
    uint64_t finished() const;

    static constexpr int kStopWaitMs = 200;

private:
    struct Shared;
    static void work(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace vexlo::swf
