#include "swf/audio/output.h"

#include <cmath>
#include <cstdlib>

namespace vexlo::swf::audio {

size_t StepMixer::step(double seconds) {
    double want = seconds * kOutputRate + carry_;
    if (!(want > 0)) {
        carry_ = 0;
        peak_ = 0;
        return 0;
    }
    // A step longer than a minute is a caller's error, not a reason to allocate without bound.
    want = std::min(want, 60.0 * kOutputRate);
    size_t frames = static_cast<size_t>(std::floor(want));
    carry_ = want - static_cast<double>(frames);
    buffer_.resize(frames * 2);
    mixer_.mix(std::span<int16_t>(buffer_));
    int peak = 0;
    for (int16_t s : buffer_) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    peak_ = std::min(1.0, peak / 32767.0);
    if (output_ != nullptr && frames > 0) {
        output_->write(buffer_);
    }
    total_ += frames;
    return frames;
}

} // namespace vexlo::swf::audio
