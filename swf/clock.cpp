#include "swf/clock.h"

#include <algorithm>
#include <cctype>

#include "swf/load.h"

namespace vexlo::swf {
namespace {

// How much of a local file is read at once for its header: the header takes
// at most 29 bytes decompressed, which a few hundred compressed bytes give.
constexpr size_t kHeaderProbeBytes = 4096;

bool hasSignature(std::span<const uint8_t> start) {
    return start.size() >= 8 && (start[0] == 'F' || start[0] == 'C' || start[0] == 'Z') && start[1] == 'W' &&
           start[2] == 'S';
}

LoadLimits cancellable(const std::atomic<bool>& cancelled) {
    LoadLimits limits;
    limits.cancel = &cancelled;
    return limits;
}

} // namespace

bool isNetworkAddress(const std::string& s) {
    auto startsWith = [&](std::string_view prefix) {
        if (s.size() < prefix.size()) {
            return false;
        }
        for (size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

Clock::Clock(Fetcher* fetcher) : fetcher_(fetcher) {}

Clock::~Clock() = default;

bool Clock::load(const std::string& pathOrAddress) {
    loadToken_ = std::make_shared<uint64_t>(0); // orphans any fetch still pending
    source_ = pathOrAddress;
    header_.reset();
    failure_ = Failure::None;
    fetchFailure_ = FetchFailure::None;
    fetchCode_ = 0;
    incomplete_ = false;
    progress_ = {};
    if (pathOrAddress.empty()) {
        bool had = movie_ != nullptr || state_ != State::Empty;
        movie_.reset();
        error_.clear();
        state_ = State::Empty;
        current_ = 0;
        playing_ = false;
        backlog_ = 0;
        if (had) {
            changed(Change::Unloaded);
        }
        return true;
    }
    if (isNetworkAddress(pathOrAddress)) {
        const bool had = movie_ != nullptr;
        movie_.reset();
        error_.clear();
        current_ = 0;
        backlog_ = 0;
        if (fetcher_ == nullptr) {
            failure_ = Failure::Fetch;
            fetchFailure_ = FetchFailure::Other;
            finishLoad(Movie{}, "network addresses cannot be loaded here: " + pathOrAddress);
            return false;
        }
        state_ = State::Loading;
        playing_ = true; // starts once loaded, unless stopped meanwhile
        if (had) {
            changed(Change::Unloaded);
        }
        std::weak_ptr<uint64_t> token = loadToken_;
        auto done = [this, token](FetchResult result) {
            if (token.expired()) {
                return; // the clock is gone or loads something else now
            }
            loadToken_ = std::make_shared<uint64_t>(0); // one delivery per load

            fetchCode_ = result.code;
            incomplete_ = result.incomplete;
            if (!result.error.empty() || result.failure != FetchFailure::None) {
                fetchFailure_ = result.failure != FetchFailure::None ? result.failure : FetchFailure::Other;
                failure_ = Failure::Fetch;
                finishLoad(Movie{}, result.error.empty() ? "the download failed" : result.error);
                return;
            }
            if (result.incomplete) {
                fetchFailure_ = FetchFailure::Incomplete;
            }
            if (runner_ == nullptr) {
                finishLoad(swf::load(result.bytes), "");
                return;
            }
            auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(result.bytes));
            parse(*bytes, [bytes](const std::atomic<bool>& cancelled) {
                return swf::load(*bytes, cancellable(cancelled));
            });
        };
        auto progress = [this, token](const FetchProgress& now) {
            if (!token.expired()) {
                progress_ = now;
            }
        };
        fetcher_->fetchWithProgress(pathOrAddress, std::move(done), std::move(progress));
        return true;
    }
    playing_ = true;
    std::vector<uint8_t> start;
    if (runner_ == nullptr || !readFileStart(pathOrAddress, kHeaderProbeBytes, start)) {
        finishLoad(loadFile(pathOrAddress), ""); // a file that cannot be opened fails at once, saying why
        return state_ == State::Loaded;
    }
    parse(start, [path = pathOrAddress](const std::atomic<bool>& cancelled) {
        return loadFile(path, cancellable(cancelled));
    });
    return state_ != State::Failed;
}

void Clock::parse(std::span<const uint8_t> start, LoadRunner::Job job) {
    header_ = readHeader(start);
    if (!header_ && !hasSignature(start)) {
        // Not a movie: these bytes fail the way the whole would, at once.
        finishLoad(swf::load(start), "");
        return;
    }
    const bool had = movie_ != nullptr;
    movie_.reset();
    error_.clear();
    current_ = 0;
    backlog_ = 0;
    state_ = State::Loading;
    if (had) {
        changed(Change::Unloaded);
    }
    std::weak_ptr<uint64_t> token = loadToken_;
    runner_->run(std::move(job), [this, token](Movie movie) {
        if (token.expired()) {
            return; // a newer load, or no clock
        }
        loadToken_ = std::make_shared<uint64_t>(0);
        finishLoad(std::move(movie), "", true);
    });
}

bool Clock::loadBytes(std::span<const uint8_t> bytes, const std::string& source) {
    loadToken_ = std::make_shared<uint64_t>(0);
    source_ = source;
    header_.reset();
    failure_ = Failure::None;
    fetchFailure_ = FetchFailure::None;
    fetchCode_ = 0;
    incomplete_ = false;
    progress_ = {};
    playing_ = true;
    finishLoad(swf::load(bytes), "");
    return state_ == State::Loaded;
}

void Clock::finishLoad(Movie movie, const std::string& error, bool keepFrame) {
    const int32_t wanted = keepFrame ? current_ : 0;
    current_ = 0;
    backlog_ = 0;
    if (!error.empty() || !movie.valid) {
        movie_.reset();
        header_.reset();
        state_ = State::Failed;
        playing_ = false;
        error_ = !error.empty() ? error : movie.errorText();
        if (error_.empty()) {
            error_ = "not a movie";
        }
        if (failure_ == Failure::None) {
            // Nothing decoded: unreadable, or not a movie at all; else a movie with a broken header.
            const bool readNothing = !movie.errors.empty() && !movie.errors.front().hasOffset;
            failure_ = movie.bytes == nullptr ? (readNothing ? Failure::Unreadable : Failure::NotMovie)
                                              : Failure::Damaged;
        }
        changed(Change::Unloaded);
        return;
    }
    // A movie damaged after its header still plays what was read; error()
    // keeps the first fault for whoever wants to show it.
    error_ = movie.errorText();
    header_ = movie.header;
    movie_ = std::make_shared<const Movie>(std::move(movie));
    current_ = std::clamp(wanted, 0, std::max(totalFrames() - 1, 0));
    state_ = State::Loaded;
    changed(Change::Loaded);
}

void Clock::goTo(int32_t frame) {
    playing_ = false;
    backlog_ = 0;
    if (state_ == State::Loading && header_) {
        current_ = std::clamp(frame, 0, std::max(totalFrames() - 1, 0)); // shown once loaded
        return;
    }
    if (state_ != State::Loaded) {
        return;
    }
    current_ = std::clamp(frame, 0, totalFrames() - 1);
    changed(Change::Jump);
}

void Clock::play() {
    if (state_ == State::Loaded || state_ == State::Loading) {
        playing_ = true;
    }
}

void Clock::stop() {
    playing_ = false;
    backlog_ = 0;
}

void Clock::follow(int32_t frame, bool playing) {
    if (state_ != State::Loaded) {
        return;
    }
    current_ = std::clamp(frame, 0, std::max(totalFrames() - 1, 0));
    playing_ = playing;
    backlog_ = 0;
    ++tick_;
}

// A movie whose header is known plays from the player's side while the rest loads.
bool Clock::isPlaying() const {
    return playing_ && (state_ == State::Loaded || (state_ == State::Loading && header_));
}

int32_t Clock::totalFrames() const {
    if (movie_) {
        return movie_->playerFrameCount();
    }
    return state_ == State::Loading && header_ ? header_->frameCount : 0;
}

double Clock::frameInterval() const {
    double rate = movie_ ? movie_->header.frameRate : header_ ? header_->frameRate : 0;
    if (rate < 0.01) {
        rate = 12;
    }
    return 1.0 / rate;
}

int Clock::advance(double elapsedSeconds) {
    if (!movie_ || !isPlaying() || !(elapsedSeconds > 0)) {
        return 0;
    }
    const int32_t total = totalFrames();
    if (total <= 1) {
        return 0;
    }
    const double interval = frameInterval();
    backlog_ += elapsedSeconds;
    int steps = 0;
    while (backlog_ >= interval && steps < maxCatchUpSteps && isPlaying()) {
        backlog_ -= interval;
        ++steps;
        if (current_ + 1 >= total) {
            current_ = 0;
            changed(Change::Loop);
        } else {
            ++current_;
            changed(Change::Step);
        }
    }
    if (backlog_ >= interval) {
        backlog_ = 0; // too far behind: drop the rest instead of racing through it
    }
    return steps;
}

const Movie* Clock::movie() const {
    return movie_.get();
}

Rgba Clock::background() const {
    if (movie_ && movie_->background) {
        return *movie_->background;
    }
    return Rgba{255, 255, 255, 255};
}

void Clock::changed(Change change) {
    ++tick_;
    if (listener_) {
        listener_(current_, change);
    }
}

} // namespace vexlo::swf
