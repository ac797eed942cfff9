#include "swf/playback.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexlo::swf {
namespace {

bool isSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// One line of at most about 160 bytes, cut on a character boundary.
std::string shortReason(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 160) {
        size_t cut = 157;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        line = line.substr(0, cut) + "...";
    }
    return line;
}

} // namespace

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

Playback::Playback(Host host, Fetcher* fetcher, PixelOrder order)
    : host_(std::move(host)), order_(order), clock_(fetcher) {
    // The renderer follows every frame change of the clock, which repaints.
    clock_.setFrameListener([this](int32_t frame, Clock::Change change) { onFrameChange(frame, change); });
}

Playback::~Playback() {
    clock_.setFrameListener(nullptr); // the renderer goes before the clock
}

void Playback::onFrameChange(int32_t frame, Clock::Change change) {
    renderer_.follow(clock_, frame, change);
    renderStale_ = true;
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

void Playback::setFrameNum(int32_t frame) {
    clock_.goTo(frame);
    scheduleTicks();
}

void Playback::setScaleMode(int32_t mode) {
    scaleMode_ = mode;
    renderStale_ = true;
    repaint();
}

void Playback::setSAlign(const std::string& align) {
    salign_ = align;
    renderStale_ = true;
    repaint();
}

void Playback::play() {
    clock_.play();
    scheduleTicks();
}

void Playback::stop() {
    clock_.stop();
    scheduleTicks();
}

std::string Playback::notice() const {
    if (!refused_.empty()) {
        return "无法载入影片\n" + refused_;
    }
    switch (clock_.state()) {
    case Clock::State::Loading:
        return "正在载入…";
    case Clock::State::Failed:
        return clock_.error().empty() ? "无法载入影片" : "无法载入影片\n" + shortReason(clock_.error());
    default:
        return {};
    }
}

// Ticks run at the movie's frame interval while it plays, and poll while it loads.
void Playback::scheduleTicks() {
    uint32_t interval = 0;
    if (clock_.isPlaying()) {
        interval =
            static_cast<uint32_t>(std::clamp(std::lround(clock_.frameInterval() * 1000.0), 10L, 60000L));
    } else if (clock_.state() == Clock::State::Loading) {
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
    const double t = host_.now ? host_.now() : lastTick_;
    const double elapsed = t - lastTick_;
    lastTick_ = t;
    if (clock_.isPlaying()) {
        clock_.advance(elapsed);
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

const std::vector<uint8_t>& Playback::frame(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (!renderStale_ && renderedTick_ == clock_.tick() && width == renderedWidth_ &&
        height == renderedHeight_) {
        return frame_;
    }
    frame_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (!frame_.empty()) {
        renderer_.render(frame_.data(), width, height, width * 4, scaleMode_, salign_, true);
    }
    if (order_ == PixelOrder::Bgra) {
        for (size_t i = 0; i + 3 < frame_.size(); i += 4) {
            std::swap(frame_[i], frame_[i + 2]);
        }
    }
    renderedTick_ = clock_.tick();
    renderedWidth_ = width;
    renderedHeight_ = height;
    renderStale_ = false;
    ++renders_;
    return frame_;
}

void Playback::painted() {
    shownTick_ = clock_.tick();
    ++paints_;
}

} // namespace vexlo::swf
