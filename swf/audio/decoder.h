// Sound decoders behind one small interface: compressed payloads in, 16-bit
// interleaved PCM at the sound's own rate and channel count out.
//
// Every decoder is bounded: it never writes more than the caller's frame
// limit, stops where its data ends, and reports what it had to cut or skip in
// one line (problem()) instead of failing hard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "swf/audio/sound.h"

namespace vexlo::swf::audio {

// Decoded sound: interleaved 16-bit samples.
struct Pcm {
    double rate = 44100;
    int channels = 1;
    std::vector<int16_t> samples;

    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    double seconds() const { return rate > 0 ? static_cast<double>(frames()) / rate : 0; }
};

// The most sample frames one sound decodes to (ten minutes at 44.1 kHz):
// compressed formats (2-bit ADPCM, Speex) expand many times, and a sample
// count in a hostile file means nothing.
constexpr size_t kMaxSoundFrames = size_t{44100} * 600;

class Decoder {
public:
    virtual ~Decoder() = default;

    // Decodes one payload: a DefineSound's data, or one stream block's with
    // its MP3 prefix removed. Appends at most maxFrames frames to out (whose
    // rate and channels the decoder sets). Decoders of formats whose frames
    // span payloads (MP3) keep their state between calls.
    virtual void decode(std::span<const uint8_t> data, Pcm& out, size_t maxFrames) = 0;
    // Forgets state carried between payloads (a stream restarting elsewhere).
    virtual void reset() {}

    // What went wrong in the last calls ("" when nothing did). Cleared by takeProblem.
    std::string takeProblem() { return std::move(problem_); }

protected:
    void noteProblem(std::string p) {
        if (problem_.empty()) {
            problem_ = std::move(p);
        }
    }

private:
    std::string problem_;
};

// A decoder for the format, or nullptr when the format is unknown or its
// library is not part of this build (whyNot says which).
std::unique_ptr<Decoder> makeDecoder(const Format& format, std::string& whyNot);

// Decodes a whole DefineSound: MP3 seek samples dropped, cut to the declared
// sample count when the data holds more, and to kMaxSoundFrames. problem
// gets one line when the data was short, damaged or cut.
Pcm decodeSound(const DefineSound& sound, std::string& problem);

// Decodes an MP3 file (as Sound.loadSound fetches it; ID3 tags are skipped),
// at most kMaxSoundFrames. problem gets one line when it is damaged, cut or
// holds no MP3 frame at all (then the result is empty).
Pcm decodeMp3File(std::span<const uint8_t> file, std::string& problem);

// Hand-written codecs, exposed for tests and fuzzing.
void decodePcm(std::span<const uint8_t> data, bool is16Bit, int channels, Pcm& out, size_t maxFrames);
// Returns false when the data ends before the first packet's header.
bool decodeAdpcm(std::span<const uint8_t> data, int channels, Pcm& out, size_t maxFrames);
void decodeG711(std::span<const uint8_t> data, bool aLaw, Pcm& out, size_t maxFrames);
// Nellymoser: mono 64-byte blocks of 256 samples at the given rate; keeps the
// overlap of the last block between payloads.
std::unique_ptr<Decoder> makeNellymoserDecoder(double rate);
int16_t aLawToLinear(uint8_t v);
int16_t muLawToLinear(uint8_t v);

} // namespace vexlo::swf::audio
