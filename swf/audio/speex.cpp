// Speex through libspeex: wideband (16 kHz mono), as movies carry it. Each
// frame starts on a byte boundary, the way the recorder packs them.
#include <speex/speex.h>

#include <algorithm>

#include "swf/audio/decoder.h"

namespace vexlo::swf::audio {

namespace {

class SpeexDecoder final : public Decoder {
public:
    SpeexDecoder() {
        state_ = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
        if (state_ != nullptr) {
            int enhance = 1;
            speex_decoder_ctl(state_, SPEEX_SET_ENH, &enhance);
            speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frameSize_);
        }
        frameSize_ = std::clamp(frameSize_, 1, kMaxFrame);
    }
    ~SpeexDecoder() override {
        if (state_ != nullptr) {
            speex_decoder_destroy(state_);
        }
    }
    SpeexDecoder(const SpeexDecoder&) = delete;
    SpeexDecoder& operator=(const SpeexDecoder&) = delete;

    void decode(std::span<const uint8_t> data, Pcm& out, size_t maxFrames) override {
        out.rate = 16000;
        out.channels = 1;
        if (state_ == nullptr || data.empty()) {
            return;
        }
        // Reads in place (libspeex wants a non-const pointer but only reads here).
        speex_bits_set_bit_buffer(&bits_, const_cast<uint8_t*>(data.data()),
                                  static_cast<int>(std::min<size_t>(data.size(), 1u << 28)));
        size_t done = 0;
        spx_int16_t frame[kMaxFrame];
        while (done < maxFrames && speex_bits_remaining(&bits_) >= 8) {
            int before = speex_bits_remaining(&bits_);
            int r = speex_decode_int(state_, &bits_, frame);
            if (r == -2) {
                noteProblem("damaged Speex frame; the rest of the data is skipped");
                break;
            }
            if (r == 0) {
                size_t n = std::min(static_cast<size_t>(frameSize_), maxFrames - done);
                out.samples.insert(out.samples.end(), frame, frame + n);
                done += n;
            }
            // A terminator or the frame's padding: go on at the next byte.
            if (bits_.bitPtr != 0) {
                bits_.bitPtr = 0;
                ++bits_.charPtr;
            }
            if (speex_bits_remaining(&bits_) >= before) {
                break;
            }
        }
    }

private:
    static constexpr int kMaxFrame = 640;
    void* state_ = nullptr;
    SpeexBits bits_{};
    int frameSize_ = 320;
};

} // namespace

std::unique_ptr<Decoder> makeSpeexDecoder() {
    return std::make_unique<SpeexDecoder>();
}

} // namespace vexlo::swf::audio
