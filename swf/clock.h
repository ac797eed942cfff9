// The headless movie clock behind the built-in movie view: what is loaded,
// which frame shows, whether it plays. No window, no rendering: a renderer
// follows the clock through the frame listener or tick().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "swf/fetch.h"
#include "swf/movie.h"

namespace vexlo::swf {

// Runs the costly part of a load (reading, decompressing and parsing the whole
// movie) away from the host's thread. `done` is called later on the host's
// thread, at most once; a job may be dropped when a newer one comes. A job
// stops early once `cancelled` is set; its movie is then not wanted.
class LoadRunner {
public:
    using Job = std::function<Movie(const std::atomic<bool>& cancelled)>;
    using Done = std::function<void(Movie)>;
    virtual ~LoadRunner() = default;
    virtual void run(Job job, Done done) = 0;
};

class Clock {
public:
    enum class State { Empty, Loading, Loaded, Failed };
    // What stopped a failed load.
    enum class Failure {
        None,
        Fetch,      // the network gave no movie: fetchFailure() says why
        Unreadable, // the file could not be read
        NotMovie,   // the bytes are not an SWF movie
        Damaged,    // an SWF movie whose header is broken
    };

    // How the current frame changed, for the listener.
    enum class Change {
        Loaded, // a movie was (re)loaded: frame 0, fresh display list
        Step,   // the clock moved one frame forward (frame = previous + 1)
        Loop,   // the clock wrapped from the last frame to frame 0
        Jump,   // goTo moved to another frame (or re-showed the same one)
        Unloaded,
    };
    // Called synchronously after every change, with the new current frame.
    // A renderer applies frame tags for Step, rebuilds from the start for Loop
    // and Loaded, and seeks for Jump.
    using FrameListener = std::function<void(int32_t frame, Change change)>;

    // fetcher may be null; then network addresses fail to load.
    explicit Clock(Fetcher* fetcher = nullptr);
    ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // Local path: read and parsed before returning, so totalFrames() is valid
    // at once; with a load runner only the header is read at once (frame
    // count, rate and stage are known, the movie counts as playing) and
    // state() is Loading until the runner delivers the parsed movie.
    // http(s) address: fetched through the Fetcher; state() is
    // Loading until the host delivers it (then parsed as a local file is). Either way the movie starts
    // playing at frame 0 once loaded (as the movie control does), unless stop() or goTo() came in between. A
    // failed load leaves 0 frames, never plays, and error() says why. "" unloads. Returns false when the load
    // failed at once.
    bool load(const std::string& pathOrAddress);
    // Loads from bytes already in memory; `source` is what source() reports.
    bool loadBytes(std::span<const uint8_t> bytes, const std::string& source);
    // Loads from now on run through `runner` (not owned; null: on the caller's thread).
    void setLoadRunner(LoadRunner* runner) { runner_ = runner; }
    // The header of the movie being loaded or shown, once its first bytes were read.
    const std::optional<Header>& header() const { return header_; }

    // Shows frame (0-based, clamped to [0, totalFrames-1]) and stops there.
    // While a movie whose header is known loads, it is the frame shown once
    // it is loaded. Ignored with no movie.
    void goTo(int32_t frame);
    void play();
    void stop();
    // A player that runs the movie itself (by its scripts) says where it is:
    // the frame shown (clamped) and whether it plays; nothing steps and the
    // listener is not told. Ignored unless a movie is loaded.
    void follow(int32_t frame, bool playing);
    bool isPlaying() const;
    int32_t currentFrame() const { return current_; }
    int32_t totalFrames() const;

    // Advances the clock by elapsed wall time while playing: one step per
    // frame interval (1 / frame rate), looping at the end of the main
    // timeline. A one-frame movie never steps. A long pause does not replay
    // every missed frame: at most maxCatchUpSteps steps per call, the rest of
    // the backlog is dropped. Returns the number of steps taken.
    int advance(double elapsedSeconds);
    static constexpr int maxCatchUpSteps = 8;
    // The interval advance() steps at, in seconds. Rates at or near 0 play at 12 fps.
    double frameInterval() const;

    // Counts every frame change (step, loop, jump, load); a renderer that
    // polls can redraw when it differs from the value it last saw.
    uint64_t tick() const { return tick_; }
    void setFrameListener(FrameListener listener) { listener_ = std::move(listener); }

    State state() const { return state_; }
    const std::string& source() const { return source_; }
    const std::string& error() const { return error_; }
    Failure failure() const { return failure_; }
    // The network's part of a failed or short load.
    FetchFailure fetchFailure() const { return fetchFailure_; }
    uint32_t fetchCode() const { return fetchCode_; }
    // The download ended before its declared length; what arrived is loaded.
    bool incomplete() const { return incomplete_; }
    // Bytes received so far while a network movie loads.
    const FetchProgress& loadProgress() const { return progress_; }
    // The loaded movie, or null when none is loaded (Empty, Loading, Failed).
    const Movie* movie() const;
    // The same, shared: a renderer on another thread keeps it while it draws.
    std::shared_ptr<const Movie> sharedMovie() const { return movie_; }
    // The movie's background colour (white when it sets none or none is loaded).
    Rgba background() const;

private:
    void finishLoad(Movie movie, const std::string& error, bool keepFrame = false);
    // Parses through the runner when there is one and the header is readable.
    void parse(std::span<const uint8_t> start, LoadRunner::Job job);
    void changed(Change change);

    Fetcher* fetcher_;
    LoadRunner* runner_ = nullptr;
    std::optional<Header> header_;
    State state_ = State::Empty;
    std::string source_;
    std::string error_;
    Failure failure_ = Failure::None;
    FetchFailure fetchFailure_ = FetchFailure::None;
    uint32_t fetchCode_ = 0;
    bool incomplete_ = false;
    FetchProgress progress_;
    std::shared_ptr<const Movie> movie_;
    int32_t current_ = 0;
    bool playing_ = false;
    double backlog_ = 0;
    uint64_t tick_ = 0;
    FrameListener listener_;
    std::shared_ptr<uint64_t> loadToken_; // identifies the pending fetch; replaced on every load
};

} // namespace vexlo::swf
