// MP3 through libmpg123 in feed mode: payloads go in as they arrive (a stream
// block's frames may continue in the next block), decoded samples come out.
#include <mpg123.h>

#include <algorithm>
#include <mutex>

#include "swf/audio/decoder.h"

namespace vexlo::swf::audio {

namespace {

class Mp3Decoder final : public Decoder {
public:
    Mp3Decoder() {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int err = MPG123_OK;
        handle_ = mpg123_new(nullptr, &err);
        if (handle_ == nullptr) {
            return;
        }
        // Frame by frame, as movies were authored against: an encoder's info
        // frame plays as the silent frame it is and nothing is trimmed (the
        // movie's own seek samples say what to skip).
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        // Decode at the stream's own rate and channels, always to 16-bit;
        // the mixer resamples.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) {
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        if (mpg123_open_feed(handle_) != MPG123_OK) {
            mpg123_delete(handle_);
            handle_ = nullptr;
        }
    }
    ~Mp3Decoder() override {
        if (handle_ != nullptr) {
            mpg123_delete(handle_);
        }
    }
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    void decode(std::span<const uint8_t> data, Pcm& out, size_t maxFrames) override {
        if (handle_ == nullptr) {
            noteProblem("the MP3 decoder could not start");
            return;
        }
        if (!data.empty() && mpg123_feed(handle_, data.data(), data.size()) != MPG123_OK) {
            noteProblem(std::string("MP3: ") + mpg123_strerror(handle_));
            return;
        }
        size_t done = 0;
        while (done < maxFrames) {
            size_t bytes = 0;
            int r = mpg123_read(handle_, buffer_, sizeof buffer_, &bytes);
            if (r == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                mpg123_getformat(handle_, &rate, &channels, &encoding);
                rate_ = static_cast<double>(rate);
                channels_ = channels;
                if (out.samples.empty()) {
                    out.rate = rate_;
                    out.channels = channels_;
                } else if (rate_ != out.rate) {
                    noteProblem(
                        "MP3 changes its sample rate mid-stream; later frames play at the first rate");
                }
            }
            if (bytes > 0 && channels_ > 0) {
                done += append(bytes / 2, out, maxFrames - done);
            }
            if (r == MPG123_NEED_MORE || r == MPG123_DONE) {
                break;
            }
            if (r == MPG123_ERR) {
                noteProblem(std::string("MP3: ") + mpg123_strerror(handle_));
                break;
            }
        }
        if (done >= maxFrames) {
            // Output beyond the cap is dropped; so is the input behind it.
            reset();
        }
    }

    void reset() override {
        if (handle_ != nullptr) {
            mpg123_open_feed(handle_);
        }
    }

private:
    // Appends decoded samples, converting to out's channel count when the
    // stream switched between mono and stereo. Returns frames appended.
    size_t append(size_t samples, Pcm& out, size_t maxFrames) {
        size_t inChannels = static_cast<size_t>(channels_);
        size_t frames = std::min(samples / inChannels, maxFrames);
        if (out.channels == channels_) {
            out.samples.insert(out.samples.end(), buffer_, buffer_ + frames * inChannels);
        } else if (out.channels == 2) {
            for (size_t i = 0; i < frames; ++i) {
                out.samples.push_back(buffer_[i]);
                out.samples.push_back(buffer_[i]);
            }
        } else {
            for (size_t i = 0; i < frames; ++i) {
                out.samples.push_back(static_cast<int16_t>((buffer_[2 * i] + buffer_[2 * i + 1]) / 2));
            }
        }
        return frames;
    }

    mpg123_handle* handle_ = nullptr;
    double rate_ = 0;
    int channels_ = 0;
    int16_t buffer_[8192];
};

} // namespace

std::unique_ptr<Decoder> makeMp3Decoder() {
    return std::make_unique<Mp3Decoder>();
}

} // namespace vexlo::swf::audio
