// Where mixed sound goes, and the step that mixes exactly one frame's worth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "swf/audio/mixer.h"
#include "swf/audio/wav.h"

namespace vexlo::swf::audio {

class Output {
public:
    virtual ~Output() = default;
    virtual void write(std::span<const int16_t> interleavedStereo) = 0;
};

// Discards what it gets; counts it.
class NullOutput final : public Output {
public:
    void write(std::span<const int16_t> s) override { frames_ += s.size() / 2; }
    uint64_t frames() const { return frames_; }

private:
    uint64_t frames_ = 0;
};

class WavOutput final : public Output {
public:
    explicit WavOutput(WavWriter& w) : writer_(w) {}
    void write(std::span<const int16_t> s) override { writer_.write(s); }

private:
    WavWriter& writer_;
};

// Mixes the movie's sound step by step (a frame, or a tick of the clock):
// each step gets the output frames that fall into its time, with the
// fraction carried over, so N steps of 1/24 s are exactly N/24 s of sound.
class StepMixer {
public:
    StepMixer(Mixer& mixer, Output* output) : mixer_(mixer), output_(output) {}

    // Mixes `seconds` of sound to the output. Returns the frames mixed.
    size_t step(double seconds);
    // The loudest sample of the last step, from 0 to 1.
    double lastPeak() const { return peak_; }
    uint64_t framesMixed() const { return total_; }

private:
    Mixer& mixer_;
    Output* output_;
    double carry_ = 0;
    double peak_ = 0;
    uint64_t total_ = 0;
    std::vector<int16_t> buffer_;
};

} // namespace vexlo::swf::audio
