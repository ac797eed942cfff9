#include "swf/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "swf/audio/movie_sound.h"
#include "swf/avm1/script_player.h"
#include "swf/script_sound.h"
#include "swf/viewport.h"

namespace vexlo::swf {
namespace {

bool isSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The plain words for why the network gave no movie; a system error number
// follows only as a detail.
std::string fetchReason(FetchFailure failure, uint32_t code) {
    std::string reason;
    switch (failure) {
    case FetchFailure::Unsupported:
        return kUnsupportedSourceReason;
    case FetchFailure::BadAddress:
        return "地址无效";
    case FetchFailure::HostNotFound:
        reason = "找不到服务器";
        break;
    case FetchFailure::CannotConnect:
        reason = "无法连接服务器";
        break;
    case FetchFailure::TimedOut:
        reason = "连接超时";
        break;
    case FetchFailure::TooManyRedirects:
        return "重定向次数过多";
    case FetchFailure::InvalidResponse:
        reason = "服务器的回应无效";
        break;
    case FetchFailure::ServerError:
        return "服务器错误 " + std::to_string(code);
    case FetchFailure::SecureFailure:
        reason = "安全连接失败";
        break;
    case FetchFailure::TooLarge:
        return "影片过大";
    case FetchFailure::Incomplete:
        return "下载不完整";
    case FetchFailure::None:
    case FetchFailure::Other:
        reason = "网络错误";
        break;
    }
    if (code != 0) {
        reason += "（代码 " + std::to_string(code) + "）";
    }
    return reason;
}

std::string failureReason(const Clock& clock) {
    const bool network = isNetworkAddress(clock.source());
    // Bytes that stop short are first of all an incomplete download.
    if (clock.incomplete() && clock.failure() != Clock::Failure::Fetch) {
        return "下载不完整";
    }
    switch (clock.failure()) {
    case Clock::Failure::Fetch:
        return fetchReason(clock.fetchFailure(), clock.fetchCode());
    case Clock::Failure::Unreadable:
        return "无法读取文件";
    case Clock::Failure::NotMovie:
        return network ? "下载的内容不是 SWF 影片" : "这个文件不是 SWF 影片";
    case Clock::Failure::Damaged:
        return "影片文件已损坏";
    case Clock::Failure::None:
        break;
    }
    return {};
}

} // namespace

std::string formatByteCount(uint64_t bytes) {
    constexpr uint64_t kKilo = 1024;
    constexpr uint64_t kMega = kKilo * kKilo;
    if (bytes < kKilo) {
        return std::to_string(bytes) + " B";
    }
    if (bytes < kMega) {
        return std::to_string(bytes / kKilo) + " KB";
    }
    // Tenths, rounded to the nearest.
    const uint64_t tenths = bytes / kMega * 10 + (bytes % kMega * 10 + kMega / 2) / kMega;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

SourceType classifySource(std::string_view source) {
    if (source.empty()) {
        return SourceType::Empty;
    }
    const size_t colon = source.find(':');
    if (colon == std::string_view::npos || colon < 2) {
        return SourceType::LocalPath;
    }
    for (size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(source[i], i == 0)) {
            return SourceType::LocalPath;
        }
    }
    return isNetworkAddress(std::string(source)) ? SourceType::Network : SourceType::Unsupported;
}

bool isOpenableAddress(std::string_view address) {
    constexpr size_t kMaxAddress = 2048;
    if (address.size() > kMaxAddress) {
        return false;
    }
    // Printable ASCII without spaces or quotes: nothing a shell could read as more than one argument.
    for (const char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '|' || c == '^' ||
            c == '`') {
            return false;
        }
    }
    auto startsWith = [&](std::string_view prefix) {
        if (address.size() < prefix.size()) {
            return false;
        }
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return (startsWith("http://") && address.size() > 7) || (startsWith("https://") && address.size() > 8) ||
           (startsWith("mailto:") && address.size() > 7);
}

namespace {

// The main timeline as the sound side knows it (sprites' sounds are not wired yet).
constexpr uint64_t kMainTimeline = 1;
// Stream blocks decoded ahead of the frame shown, so the sound never waits for a paint.
constexpr uint32_t kStreamAheadFrames = 5;

} // namespace

Playback::Playback(Host host, Fetcher* fetcher) : host_(std::move(host)), fetcher_(fetcher), clock_(fetcher) {
    // Every frame change of the clock repaints.
    clock_.setFrameListener([this](int32_t frame, Clock::Change change) { onFrameChange(frame, change); });
}

Playback::~Playback() {
    clock_.setFrameListener(nullptr);
}

void Playback::setMixer(audio::Mixer* mixer) {
    // The caller keeps it: shared without owning.
    setMixer(mixer ? std::shared_ptr<audio::Mixer>(mixer, [](audio::Mixer*) {}) : nullptr);
}

void Playback::setMixer(std::shared_ptr<audio::Mixer> mixer) {
    sound_.reset();
    mixer_ = std::move(mixer);
    // A scripted movie's sounds are the worker's, which takes the mixer with the next request.
    if (mixer_ != nullptr && clock_.movie() != nullptr && !scripted_) {
        sound_ = std::make_unique<audio::MovieSound>(*mixer_, *clock_.movie());
    }
    repaint();
}

void Playback::runSound(int32_t frame, Clock::Change change) {
    if (change == Clock::Change::Loaded || change == Clock::Change::Unloaded) {
        sound_.reset();
        if (change == Clock::Change::Loaded && mixer_ != nullptr && clock_.movie() != nullptr && !scripted_) {
            sound_ = std::make_unique<audio::MovieSound>(*mixer_, *clock_.movie());
        }
    }
    if (!sound_ || clock_.movie() == nullptr) {
        return;
    }
    if (change == Clock::Change::Jump) {
        // A seek: the stream stops and resumes at the next frame played.
        sound_->stopStreams();
        return;
    }
    const Timeline& main = clock_.movie()->timeline;
    if (frame < 0 || static_cast<size_t>(frame) >= main.frames.size()) {
        return;
    }
    for (const ControlTag& t : main.frames[static_cast<size_t>(frame)].tags) {
        if (!audio::MovieSound::isStreamTag(t.tag.code)) {
            sound_->controlTag(t.tag, kMainTimeline, static_cast<uint32_t>(frame));
        }
    }
    if (clock_.isPlaying() || change == Clock::Change::Loaded) {
        sound_->streamAhead(kMainTimeline, main, static_cast<uint32_t>(frame), kStreamAheadFrames);
    }
}

void Playback::onFrameChange(int32_t frame, Clock::Change change) {
    if (change == Clock::Change::Loaded || change == Clock::Change::Unloaded) {
        scripted_ = change == Clock::Change::Loaded && clock_.movie() != nullptr &&
                    clock_.movie()->needsScriptPlayer();
    }
    runSound(frame, change);
    if (change == Clock::Change::Loaded || change == Clock::Change::Unloaded) {
        ++movieId_;
        startScripted();
    }
    if (change == Clock::Change::Loaded ||
        (change == Clock::Change::Unloaded && clock_.state() == Clock::State::Failed)) {
        reportLoad();
    }
    repaint();
    refreshNotice();
}

void Playback::setMovie(const std::string& pathOrAddress) {
    movie_ = pathOrAddress;
    refused_.clear();
    if (classifySource(pathOrAddress) == SourceType::Unsupported) {
        clock_.load("");
        refused_ = kUnsupportedSourceReason;
    } else {
        clock_.load(pathOrAddress);
    }
    refreshNotice();
    scheduleTicks();
    repaint();
}

void Playback::startScripted() {
    steps_ = 0;
    stepBacklog_ = 0;
    events_.clear();
    lastControl_ = 0;
    pointerDown_ = false;
    overButton_ = false;
    gestureAt_ = -1e9;
    saidStopped_ = false;
    scriptNoticeUntil_ = 0;
    userPaused_ = !clock_.isPlaying();
    if (!scripted_) {
        return;
    }
    // A seek or pause while the movie loaded is where the scripts start from.
    if (clock_.currentFrame() != 0) {
        send({ViewEvent::Kind::Goto, clock_.currentFrame()}, true);
        if (!userPaused_) {
            send({ViewEvent::Kind::Play}, true);
        }
    } else if (userPaused_) {
        send({ViewEvent::Kind::Stop}, true);
    }
}

void Playback::send(ViewEvent event, bool control) {
    event.serial = ++eventSerial_;
    if (control) {
        lastControl_ = event.serial;
    }
    // Moves in a row count as the last; a movie never taken keeps a bounded queue.
    const bool move = event.kind == ViewEvent::Kind::PointerMove;
    if (move && !events_.empty() && events_.back().kind == ViewEvent::Kind::PointerMove) {
        events_.back() = event;
    } else if (!move || events_.size() < FrameWorker::kMaxEvents) {
        events_.push_back(event);
    }
    repaint();
}

std::vector<ViewEvent> Playback::takeEvents() {
    std::vector<ViewEvent> taken;
    taken.swap(events_);
    return taken;
}

void Playback::pointerMoved(float viewX, float viewY) {
    if (scriptedAndLoaded()) {
        send({ViewEvent::Kind::PointerMove, 0, viewX, viewY}, false);
    }
}

void Playback::pointerButton(float viewX, float viewY, bool down) {
    if (!scriptedAndLoaded() || down == pointerDown_) {
        return;
    }
    pointerDown_ = down;
    gestureAt_ = now();
    send({down ? ViewEvent::Kind::PointerDown : ViewEvent::Kind::PointerUp, 0, viewX, viewY}, false);
}

void Playback::key(int32_t code, bool down) {
    if (!scriptedAndLoaded()) {
        return;
    }
    if (down) {
        gestureAt_ = now();
    }
    send({down ? ViewEvent::Kind::KeyDown : ViewEvent::Kind::KeyUp, code}, false);
}

void Playback::character(char32_t c) {
    if (scriptedAndLoaded()) {
        send({ViewEvent::Kind::Char, static_cast<int32_t>(c)}, false);
    }
}

void Playback::frameDone(uint64_t movieId, const ScriptState& state) {
    if (movieId != movieId_ || !state.running || !scriptedAndLoaded()) {
        return;
    }
    if (state.overButton != overButton_) {
        overButton_ = state.overButton;
    }
    // A frame drawn before the user's last seek, play or pause is not where the movie is.
    if (state.handled >= lastControl_ &&
        (state.frame != clock_.currentFrame() || state.playing != isPlaying())) {
        clock_.follow(state.frame, state.playing);
    }
    for (const std::string& address : state.addresses) {
        // Only in answer to the user, once per press or key: a movie cannot open windows on its own.
        if (isOpenableAddress(address) && host_.openAddress && now() - gestureAt_ <= kGestureSeconds) {
            gestureAt_ = -1e9;
            host_.openAddress(address);
        } else {
            diagnose("getURL not opened: " + address.substr(0, 200));
        }
    }
    // Scripts' loads go through the player's own fetcher; the answer goes back as an event.
    for (const std::string& address : state.fetches) {
        std::weak_ptr<int> alive = alive_;
        auto answer = [this, alive, movieId, address](FetchResult r) {
            if (alive.expired() || movieId != movieId_ || !scriptedAndLoaded()) {
                return;
            }
            ViewEvent e{ViewEvent::Kind::Fetched};
            e.address = address;
            e.fetched = std::make_shared<const FetchResult>(std::move(r));
            send(std::move(e), false);
        };
        if (fetcher_ != nullptr) {
            fetcher_->fetch(address, std::move(answer));
        } else {
            FetchResult none;
            none.error = "no network here";
            none.failure = FetchFailure::Unsupported;
            answer(std::move(none));
        }
    }
    if (state.stopped && !saidStopped_) {
        saidStopped_ = true;
        scriptNoticeUntil_ = now() + kShortNoticeSeconds;
        refreshNotice();
    }
}

void Playback::setFrameNum(int32_t frame) {
    clock_.goTo(frame);
    if (scriptedAndLoaded()) {
        send({ViewEvent::Kind::Goto, clock_.currentFrame()}, true);
    }
    scheduleTicks();
}

void Playback::setScaleMode(int32_t mode) {
    scaleMode_ = mode;
    repaint();
}

void Playback::setSAlign(const std::string& align) {
    salign_ = align;
    repaint();
}

void Playback::play() {
    clock_.play();
    if (scriptedAndLoaded()) {
        userPaused_ = false;
        send({ViewEvent::Kind::Play}, true);
    }
    scheduleTicks();
}

void Playback::stop() {
    clock_.stop();
    if (sound_) {
        sound_->stopStreams();
    }
    if (scriptedAndLoaded()) {
        userPaused_ = true;
        send({ViewEvent::Kind::Stop}, true);
    }
    scheduleTicks();
}

void Playback::rewind() {
    if (!scriptedAndLoaded()) {
        clock_.goTo(0);
        play();
        return;
    }
    userPaused_ = false;
    stepBacklog_ = 0;
    clock_.follow(0, true);
    send({ViewEvent::Kind::Restart}, true);
    scheduleTicks();
}

double Playback::now() const {
    return host_.now ? host_.now() : lastTick_;
}

// The engine's own words go to the diagnostics; the notice keeps to plain Chinese.
void Playback::reportLoad() {
    std::string text;
    if (clock_.state() == Clock::State::Failed) {
        text = clock_.error();
    } else if (clock_.incomplete()) {
        const FetchProgress& got = clock_.loadProgress();
        text = "the download ended early";
        if (got.total) {
            text += " (" + std::to_string(got.received) + " of " + std::to_string(*got.total) + " bytes)";
        }
        if (!clock_.error().empty()) {
            text += "; " + clock_.error();
        }
    } else {
        text = clock_.error(); // a movie damaged after its header still plays
    }
    if (clock_.incomplete() && clock_.state() == Clock::State::Loaded) {
        shortNoticeUntil_ = now() + kShortNoticeSeconds;
    }
    if (text.empty()) {
        return;
    }
    diagnose(text);
}

std::string Playback::notice() const {
    if (!refused_.empty()) {
        return "无法载入影片\n" + refused_;
    }
    switch (clock_.state()) {
    case Clock::State::Empty:
        return kEmptyViewHint;
    case Clock::State::Loading: {
        std::string text = "正在载入…";
        const FetchProgress& got = clock_.loadProgress();
        if (got.received > 0 || got.total) {
            text += " " + formatByteCount(got.received);
            if (got.total) {
                text += " / " + formatByteCount(*got.total);
            }
        }
        return text;
    }
    case Clock::State::Failed: {
        const std::string reason = failureReason(clock_);
        return reason.empty() ? "无法载入影片" : "无法载入影片\n" + reason;
    }
    case Clock::State::Loaded:
        if (clock_.incomplete() && now() < shortNoticeUntil_) {
            return "下载不完整，只播放已收到的部分";
        }
        if (now() < scriptNoticeUntil_) {
            return kScriptStoppedNotice;
        }
        return {};
    }
    return {};
}

// Ticks run at the movie's frame interval while it plays, and poll while it loads.
void Playback::scheduleTicks() {
    uint32_t interval = 0;
    // A scripted movie runs while its root timeline stands still (its clips,
    // timers and buttons go on), until the user pauses it.
    if (clock_.isPlaying() || (scriptedAndLoaded() && !userPaused_)) {
        interval =
            static_cast<uint32_t>(std::clamp(std::lround(clock_.frameInterval() * 1000.0), 10L, 60000L));
    } else if (clock_.state() == Clock::State::Loading || now() < shortNoticeUntil_ ||
               now() < scriptNoticeUntil_) {
        // Loading: watch for the movie and its progress; a short notice: take it away in time.
        interval = kLoadingPollMs;
    }
    if (interval == tickInterval_) {
        return;
    }
    if (tickInterval_ == 0 && host_.now) {
        lastTick_ = host_.now();
    }
    tickInterval_ = interval;
    if (host_.schedule) {
        host_.schedule(interval);
    }
}

void Playback::tick() {
    const double t = now();
    const double elapsed = t - lastTick_;
    lastTick_ = t;
    if (scriptedAndLoaded()) {
        // The worker runs the steps due; a long stall drops what is past the catch-up.
        if (!userPaused_ && elapsed > 0) {
            const double interval = clock_.frameInterval();
            stepBacklog_ += elapsed;
            const double due = std::floor(stepBacklog_ / interval + 1e-6);
            const auto steps = static_cast<uint64_t>(std::min<double>(due, Clock::maxCatchUpSteps));
            stepBacklog_ = due > Clock::maxCatchUpSteps ? 0 : stepBacklog_ - due * interval;
            if (steps > 0) {
                steps_ += steps;
                repaint();
            }
        }
    } else if (clock_.isPlaying()) {
        // While a stream sound plays, it leads: the clock steps to the frame
        // the sound has reached (drawing only the last when it fell behind).
        std::optional<double> led;
        if (sound_) {
            led = sound_->streamFrame(kMainTimeline, 1.0 / clock_.frameInterval());
        }
        if (led) {
            double due = std::floor(*led) - clock_.currentFrame();
            if (due > 0) {
                clock_.advance(due * clock_.frameInterval() + 1e-9);
            }
        } else {
            clock_.advance(elapsed);
        }
    }
    if (clock_.tick() != shownTick_ || clock_.state() != Clock::State::Loaded) {
        repaint();
    }
    refreshNotice();
    scheduleTicks();
}

void Playback::refreshNotice() {
    std::string text = notice();
    if (text == shownNotice_) {
        return;
    }
    shownNotice_ = std::move(text);
    if (host_.noticeChanged) {
        host_.noticeChanged(shownNotice_);
    }
    repaint();
}

void Playback::repaint() {
    if (host_.repaint) {
        host_.repaint();
    }
}

FrameRequest Playback::frameRequest(int32_t width, int32_t height) const {
    FrameRequest r;
    r.movie = clock_.sharedMovie();
    r.movieId = movieId_;
    r.frame = clock_.currentFrame();
    r.width = std::max(width, 0);
    r.height = std::max(height, 0);
    r.scaleMode = scaleMode_;
    r.salign = salign_;
    if (scripted_ && r.movie) {
        // The worker says where the movie is; the clock's frame only follows it.
        r.frame = 0;
        r.steps = steps_;
        r.mixer = mixer_;
        if (classifySource(clock_.source()) == SourceType::LocalPath) {
            r.source = clock_.source();
        }
    }
    return r;
}

void Playback::diagnose(const std::string& text) {
    const std::string line = clock_.source() + ": " + text;
    if (host_.diagnostic) {
        host_.diagnostic(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void Playback::painted() {
    shownTick_ = clock_.tick();
    ++paints_;
}

// ---- drawing ----

namespace {

// getURL opens browser windows only; loads into levels and clips are not done here.
bool isWindowTarget(std::string_view target) {
    for (const char* name : {"", "_blank", "_self", "_top", "_parent"}) {
        const std::string_view n(name);
        bool same = n.size() == target.size();
        for (size_t i = 0; same && i < n.size(); ++i) {
            same = n[i] == (target[i] >= 'A' && target[i] <= 'Z' ? target[i] - 'A' + 'a' : target[i]);
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// The script player as the view runs it: fscommand is the player's to ignore
// (quit included, the movie goes on) and getURL only gathers addresses, which
// the host's thread decides on.
class ViewPlayer final : public avm1::ScriptPlayer {
public:
    using ScriptPlayer::ScriptPlayer;

    static constexpr size_t kMaxAddresses = 8; // per frame
    std::vector<std::string> addresses;

    void fscommand(std::string_view command, std::string_view) override {
        diagnostic("fscommand ignored: " + std::string(command.substr(0, 100)));
    }
    void getUrl(std::string_view url, std::string_view target, int method) override {
        if ((method & 0xC0) || !isWindowTarget(target)) {
            // Movies and variables loaded into levels and clips: the script player's own loads.
            ScriptPlayer::getUrl(url, target, method);
        } else if (addresses.size() < kMaxAddresses) {
            addresses.emplace_back(url.substr(0, 4096));
        }
    }
};

avm1::RunOptions viewRunOptions(const FrameRequest& request) {
    avm1::RunOptions options;
    options.moviePath = request.source;
    return options;
}

} // namespace

// A scripted movie as the worker runs it: its player and the sound its
// frames and Sound objects make. The player goes first, then its sound.
struct FrameMaker::Script {
    explicit Script(const FrameRequest& request)
        : player(Movie(*request.movie), viewRunOptions(request)), stepsDone(request.steps) {
        // Network loads go to the host's thread (ScriptState::fetches) and come back as events.
        player.fetch = [this](const std::string& address, std::function<void(FetchResult)> done) {
            if (waiting.size() >= kMaxWaiting) {
                FetchResult busy;
                busy.error = "too many loads under way";
                done(std::move(busy));
                return;
            }
            waiting.emplace_back(address, std::move(done));
            asked.push_back(address);
        };
    }
    // The sound control unhooks itself from the player, which must still be there.
    ~Script() { control.reset(); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    void setMixer(const std::shared_ptr<audio::Mixer>& m, const Movie& movie) {
        control.reset();
        sound.reset();
        mixer = m;
        if (!mixer) {
            return;
        }
        sound = std::make_unique<audio::MovieSound>(
            *mixer, movie, [this](const std::string& line) { lines.push_back("sound: " + line); });
        // The root timeline's stream is fed ahead of its frames (streamAhead), so that it can lead.
        control = std::make_unique<ScriptSound>(player, *sound, true);
    }
    uint64_t rootKey() { return reinterpret_cast<uintptr_t>(static_cast<const void*>(player.levelClip(0))); }
    void say(std::string line) {
        if (said < kMaxScriptLines) {
            lines.push_back(std::move(line));
        } else if (said == kMaxScriptLines) {
            lines.emplace_back("further script output is not shown");
        }
        ++said;
    }

    std::shared_ptr<audio::Mixer> mixer;
    std::unique_ptr<audio::MovieSound> sound;
    std::unique_ptr<ScriptSound> control;
    static constexpr size_t kMaxWaiting = 16;
    std::vector<std::pair<std::string, std::function<void(FetchResult)>>> waiting; // loads under way
    std::vector<std::string> asked;                                                // not yet told the host
    std::vector<std::string> lines; // traces and diagnostics not yet passed on
    size_t said = 0;
    bool stopped = false;
    bool down = false; // the primary button, as the movie was told
    ViewPlayer player;
    uint64_t stepsDone;
};

FrameMaker::FrameMaker(Playback::PixelOrder order) : order_(order) {}

FrameMaker::~FrameMaker() {
    // The renderer may point into the script player's movie.
    renderer_.setMovie(nullptr);
}

int32_t FrameMaker::frame() const {
    return script_ ? state_.frame : renderer_.frame();
}

void FrameMaker::follow(const FrameRequest& request) {
    if (request.movie != movie_) {
        // The renderer points into the movie: the new one is set before the old one goes.
        renderer_.setMovie(request.movie.get());
        script_.reset();
        movie_ = request.movie;
        state_ = {};
        if (movie_ && movie_->needsScriptPlayer()) {
            startScript(request);
            return;
        }
        renderer_.goTo(request.frame);
        return;
    }
    if (script_) {
        return;
    }
    const int32_t count = renderer_.frameCount();
    const int32_t at = renderer_.frame();
    if (count <= 0 || request.frame == at) {
        return;
    }
    // A playing movie is a few frames on (past the end it loops): step there,
    // which applies only those frames' tags; anything else is a seek.
    const int32_t ahead = ((request.frame - at) % count + count) % count;
    if (ahead <= kMaxSteps) {
        for (int32_t i = 0; i < ahead; ++i) {
            renderer_.step();
        }
    }
    if (renderer_.frame() != request.frame) {
        renderer_.goTo(request.frame);
    }
}

void FrameMaker::startScript(const FrameRequest& request) {
    renderer_.setMovie(nullptr);
    script_.reset();
    script_ = std::make_unique<Script>(request);
    Script& sc = *script_;
    sc.player.onOutput = [&sc](std::string_view line) { sc.say("trace: " + std::string(line)); };
    sc.player.onDiagnostic = [&sc](std::string_view text) {
        // The VM's words for a script it had to stop.
        if (text.starts_with("script stopped") || text.starts_with("frame scripts stopped")) {
            sc.stopped = true;
        }
        sc.say("script: " + std::string(text));
    };
    sc.setMixer(request.mixer, *request.movie);
    // Buttons take the pointer where the renderer's hit test finds them: the stage at a
    // pixel a twip, so that stage pixels map onto it exactly.
    sc.player.setPicker([this](const runtime::Scene& scene, double x, double y) -> uint64_t {
        const Rect& stage = scene.movie ? scene.movie->header.stage : Rect{};
        if (stage.width() <= 0 || stage.height() <= 0 || stage.width() > INT32_MAX ||
            stage.height() > INT32_MAX)
            return 0;
        // Stage pixels are absolute: the stage's corner is taken off.
        return renderer_.pick(scene, int(stage.width()), int(stage.height()), 2, "",
                              float(x * kTwipsPerPixel - stage.xMin), float(y * kTwipsPerPixel - stage.yMin));
    });
    // The first frame shows at once, its scripts run.
    sc.player.step();
}

void FrameMaker::runScript(const FrameRequest& request, std::vector<std::string>& notices) {
    if (request.mixer != script_->mixer) {
        script_->setMixer(request.mixer, *request.movie);
    }
    // Where the view's pixels are on the stage, as the renderer places it.
    const ViewTransform view = viewportTransform(request.movie->header.stage, request.width, request.height,
                                                 request.scaleMode, request.salign);
    auto stageX = [&](float x) {
        return view.scaleX > 0 ? (x - view.translateX) / view.scaleX / kTwipsPerPixel : 0;
    };
    auto stageY = [&](float y) {
        return view.scaleY > 0 ? (y - view.translateY) / view.scaleY / kTwipsPerPixel : 0;
    };
    for (const ViewEvent& e : request.events) {
        state_.handled = std::max(state_.handled, e.serial);
        Script& sc = *script_;
        avm1::Clip* root = sc.player.levelClip(0);
        switch (e.kind) {
        case ViewEvent::Kind::Goto:
            if (root != nullptr) {
                if (sc.sound) {
                    sc.sound->stopStreams();
                }
                root->gotoFrame(e.value + 1, false);
                sc.player.runQueuedActions();
            }
            break;
        case ViewEvent::Kind::Play:
            if (root != nullptr) {
                root->play();
            }
            break;
        case ViewEvent::Kind::Stop:
            if (root != nullptr) {
                root->stop();
            }
            if (sc.sound) {
                sc.sound->stopStreams();
            }
            break;
        case ViewEvent::Kind::Restart: {
            const uint64_t handled = state_.handled;
            startScript(request);
            state_.handled = handled;
            break;
        }
        case ViewEvent::Kind::PointerMove:
        case ViewEvent::Kind::PointerDown:
        case ViewEvent::Kind::PointerUp:
            if (e.kind != ViewEvent::Kind::PointerMove) {
                sc.down = e.kind == ViewEvent::Kind::PointerDown;
            }
            sc.player.pointer(stageX(e.x), stageY(e.y), sc.down);
            break;
        case ViewEvent::Kind::KeyDown:
        case ViewEvent::Kind::KeyUp:
            sc.player.key(e.value, e.kind == ViewEvent::Kind::KeyDown);
            break;
        case ViewEvent::Kind::Fetched:
            for (auto it = sc.waiting.begin(); it != sc.waiting.end(); ++it) {
                if (it->first == e.address && e.fetched) {
                    auto done = std::move(it->second);
                    sc.waiting.erase(it);
                    done(*e.fetched);
                    break;
                }
            }
            break;
        case ViewEvent::Kind::Char:
            sc.player.textInput(static_cast<char32_t>(e.value));
            break;
        }
    }
    Script& sc = *script_;
    uint64_t due = request.steps > sc.stepsDone ? request.steps - sc.stepsDone : 0;
    sc.stepsDone = std::max(sc.stepsDone, request.steps);
    // While the root timeline streams sound, the sound leads: the movie steps
    // to the frame the sound has reached, or waits for it.
    if (sc.sound && sc.player.rootPlaying()) {
        const double rate = request.movie->header.frameRate >= 0.01 ? request.movie->header.frameRate : 12;
        if (const std::optional<double> led = sc.sound->streamFrame(sc.rootKey(), rate)) {
            const double ahead = std::floor(*led) - (sc.player.rootFrame() - 1);
            due = static_cast<uint64_t>(std::clamp(ahead, 0.0, static_cast<double>(kMaxScriptSteps)));
        }
    }
    for (uint64_t i = 0; i < std::min(due, kMaxScriptSteps); ++i) {
        sc.player.step();
    }
    if (sc.sound) {
        // The root's stream plays while its timeline does, a few frames ahead of it.
        if (sc.player.rootPlaying()) {
            sc.sound->streamAhead(sc.rootKey(), request.movie->timeline,
                                  static_cast<uint32_t>(std::max(sc.player.rootFrame() - 1, 0)),
                                  kStreamAheadFrames);
        } else if (state_.playing) {
            sc.sound->stopStreams();
        }
    }
    state_.running = true;
    state_.frame = std::max(sc.player.rootFrame() - 1, 0);
    state_.playing = sc.player.rootPlaying();
    state_.overButton = sc.player.overButton();
    state_.stopped = sc.stopped;
    sc.stopped = false;
    state_.addresses = std::move(sc.player.addresses);
    sc.player.addresses.clear();
    state_.fetches = std::move(sc.asked);
    sc.asked.clear();
    for (std::string& line : sc.lines) {
        notices.push_back(std::move(line));
    }
    sc.lines.clear();
    sc.player.snapshot(scene_);
}

void FrameMaker::draw(const FrameRequest& request, std::vector<uint8_t>& pixels,
                      std::vector<std::string>& notices) {
    follow(request);
    if (!movie_) {
        pixels.clear();
        return;
    }
    state_.addresses.clear();
    state_.fetches.clear();
    state_.stopped = false;
    if (script_) {
        runScript(request, notices);
    }
    pixels.resize(static_cast<size_t>(request.width) * static_cast<size_t>(request.height) * 4);
    if (!pixels.empty() && script_) {
        renderer_.render(scene_, pixels.data(), request.width, request.height, request.width * 4,
                         request.scaleMode, request.salign, true);
    } else if (!pixels.empty()) {
        renderer_.render(pixels.data(), request.width, request.height, request.width * 4, request.scaleMode,
                         request.salign, true);
    }
    if (order_ == Playback::PixelOrder::Bgra) {
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            std::swap(pixels[i], pixels[i + 2]);
        }
    }
    for (std::string& notice : renderer_.takeNotices()) {
        notices.push_back(std::move(notice));
    }
}

namespace {

// What a worker thread and its owner share to stop it: the owner asks under the lock
// and waits a while for the thread to say it exited.
struct WorkerSync {
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    bool exited = false;

    // On the worker's thread, as it returns (the lock held).
    void exit() {
        exited = true;
        changed.notify_all();
    }
};

// Stops `thread`: sets stopping and runs `ask` under the lock, wakes the thread, waits at
// most waitMs for it to exit, then joins it, or leaves it to end on its own (it holds a
// reference to what it uses), so that an owner never waits long for a heavy job.
template <class Ask> void stopWorker(WorkerSync& sync, std::thread& thread, int waitMs, Ask ask) {
    std::unique_lock<std::mutex> hold(sync.lock);
    sync.stopping = true;
    ask();
    sync.changed.notify_all();
    const bool exited =
        sync.changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return sync.exited; });
    hold.unlock();
    if (exited) {
        thread.join();
    } else {
        thread.detach();
    }
}

} // namespace

// What the host's thread and the worker share, under the lock. The worker's
// thread holds it too, so a worker left to finish a frame alone stays valid.
struct FrameWorker::Shared : WorkerSync {
    explicit Shared(Draw d, std::function<void()> r) : draw(std::move(d)), ready(std::move(r)) {}

    const Draw draw; // only the worker calls it
    const std::function<void()> ready;

    std::optional<FrameRequest> pending;
    uint64_t pendingSerial = 0;
    std::vector<ViewEvent> events; // for the next request drawn
    FrameRequest last;             // the last request, for asking nothing twice
    uint64_t lastSerial = 0;
    Frame finished; // the newest finished frame not yet taken
    uint64_t draws = 0;
};

FrameWorker::FrameWorker(Draw draw, std::function<void()> ready)
    : shared_(std::make_shared<Shared>(std::move(draw), std::move(ready))) {
    thread_ = std::thread([shared = shared_] { run(shared); });
}

FrameWorker::FrameWorker(Playback::PixelOrder order, std::function<void()> ready)
    : FrameWorker(
          [maker = std::make_shared<FrameMaker>(order)](const FrameRequest& request, Frame& out) {
              maker->draw(request, out.pixels, out.notices);
              out.script = maker->script();
          },
          std::move(ready)) {}

FrameWorker::~FrameWorker() {
    // A frame still being drawn ends on its own, calling nothing.
    stopWorker(*shared_, thread_, kStopWaitMs, [this] { shared_->pending.reset(); });
}

void FrameWorker::run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    Frame out;
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.changed.wait(hold, [&] { return s.stopping || s.pending; });
        if (s.stopping) {
            break;
        }
        FrameRequest request = std::move(*s.pending);
        request.events = std::move(s.events);
        s.events.clear();
        const uint64_t serial = s.pendingSerial;
        s.pending.reset();
        hold.unlock();
        out.notices.clear();
        out.script = {};
        s.draw(request, out);
        hold.lock();
        if (s.stopping) {
            break;
        }
        s.finished.pixels.swap(out.pixels); // the older pixels are reused for the next frame
        s.finished.width = request.width;
        s.finished.height = request.height;
        s.finished.movieId = request.movieId;
        s.finished.serial = serial;
        // Kept until taken, also across frames that were never taken.
        for (std::string& notice : out.notices) {
            s.finished.notices.push_back(std::move(notice));
        }
        std::vector<std::string> addresses = std::move(s.finished.script.addresses);
        std::vector<std::string> fetches = std::move(s.finished.script.fetches);
        const bool stopped = s.finished.script.stopped;
        s.finished.script = std::move(out.script);
        addresses.insert(addresses.end(), std::make_move_iterator(s.finished.script.addresses.begin()),
                         std::make_move_iterator(s.finished.script.addresses.end()));
        s.finished.script.addresses = std::move(addresses);
        fetches.insert(fetches.end(), std::make_move_iterator(s.finished.script.fetches.begin()),
                       std::make_move_iterator(s.finished.script.fetches.end()));
        s.finished.script.fetches = std::move(fetches);
        s.finished.script.stopped = s.finished.script.stopped || stopped;
        ++s.draws;
        if (s.ready) {
            s.ready();
        }
    }
    s.exit();
}

void FrameWorker::request(FrameRequest request) {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->lastSerial != 0 && request == shared_->last) {
        return;
    }
    shared_->last = request;
    shared_->pending = std::move(request);
    shared_->pendingSerial = ++shared_->lastSerial;
    shared_->changed.notify_all();
}

void FrameWorker::send(std::vector<ViewEvent> events) {
    if (events.empty()) {
        return;
    }
    std::lock_guard<std::mutex> hold(shared_->lock);
    std::vector<ViewEvent>& queue = shared_->events;
    for (ViewEvent& e : events) {
        const bool move = e.kind == ViewEvent::Kind::PointerMove;
        if (move && !queue.empty() && queue.back().kind == ViewEvent::Kind::PointerMove) {
            queue.back() = e;
        } else if (!move || queue.size() < kMaxEvents) {
            queue.push_back(e);
        }
    }
    // Nothing waits to be drawn: the last request again, to hand the events over.
    if (!shared_->pending && shared_->lastSerial != 0) {
        shared_->pending = shared_->last;
        shared_->pendingSerial = ++shared_->lastSerial;
    }
    shared_->changed.notify_all();
}

bool FrameWorker::take(Frame& frame) {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->finished.serial <= frame.serial) {
        return false;
    }
    std::swap(frame, shared_->finished);
    // What the host was handed before is not handed again.
    shared_->finished.notices.clear();
    shared_->finished.script = {};
    return true;
}

uint64_t FrameWorker::lastRequest() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->lastSerial;
}

uint64_t FrameWorker::draws() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->draws;
}

// ---- loading ----

struct LoadWorker::Shared : WorkerSync {
    explicit Shared(std::function<void()> r) : ready(std::move(r)) {}

    const std::function<void()> ready;

    struct Pending {
        Job job;
        Done done;
    };
    std::optional<Pending> pending;
    std::shared_ptr<std::atomic<bool>> running; // the cancel flag of the load that runs
    std::optional<std::pair<Done, Movie>> result;
    uint64_t finished = 0;
};

LoadWorker::LoadWorker(std::function<void()> ready) : shared_(std::make_shared<Shared>(std::move(ready))) {
    thread_ = std::thread([shared = shared_] { work(shared); });
}

LoadWorker::~LoadWorker() {
    // A load that does not stop at once ends on its own, calling nothing.
    stopWorker(*shared_, thread_, kStopWaitMs, [this] {
        shared_->pending.reset();
        if (shared_->running) {
            shared_->running->store(true);
        }
    });
}

void LoadWorker::run(Job job, Done done) {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->running) {
        shared_->running->store(true); // a newer open: the older load is not wanted
    }
    shared_->result.reset();
    shared_->pending = Shared::Pending{std::move(job), std::move(done)};
    shared_->changed.notify_all();
}

void LoadWorker::work(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        s.changed.wait(hold, [&] { return s.stopping || s.pending; });
        if (s.stopping) {
            break;
        }
        Shared::Pending load = std::move(*s.pending);
        s.pending.reset();
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        s.running = cancelled;
        hold.unlock();
        Movie movie = load.job(*cancelled);
        hold.lock();
        s.running.reset();
        ++s.finished;
        if (s.stopping) {
            break;
        }
        if (cancelled->load()) {
            continue; // replaced while it ran
        }
        s.result.emplace(std::move(load.done), std::move(movie));
        if (s.ready) {
            s.ready();
        }
    }
    s.exit();
}

bool LoadWorker::collect() {
    std::optional<std::pair<Done, Movie>> result;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        result.swap(shared_->result);
    }
    if (!result) {
        return false;
    }
    if (result->first) {
        result->first(std::move(result->second));
    }
    return true;
}

uint64_t LoadWorker::finished() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->finished;
}

} // namespace vexlo::swf
