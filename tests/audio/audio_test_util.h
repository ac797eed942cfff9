// Signals and measures for the sound tests: tones, zero-crossing frequency,
// RMS, and the error against an ideal sine.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vexlo::audiotest {

// A sine of `frequency` Hz, interleaved over `channels` (each channel the same
// unless `rightPhase` shifts the second), amplitude in 0..1 of full scale.
inline std::vector<int16_t> tone(double rate, int channels, double frequency, double seconds,
                                 double amplitude = 0.5, double rightPhase = 0) {
    size_t frames = static_cast<size_t>(std::llround(rate * seconds));
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double v = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate +
                                            c * rightPhase);
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lrint(v * 32767));
        }
    }
    return out;
}

// One channel of interleaved samples, frames [from, to).
inline std::vector<double> channel(const std::vector<int16_t>& s, int channels, int c, size_t from = 0,
                                   size_t to = SIZE_MAX) {
    std::vector<double> out;
    size_t frames = s.size() / static_cast<size_t>(channels);
    for (size_t i = from; i < std::min(to, frames); ++i) {
        out.push_back(s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0);
    }
    return out;
}

inline double rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) {
        sum += v * v;
    }
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Frequency from rising zero crossings (interpolated), in Hz.
inline double zeroCrossingFrequency(const std::vector<double>& x, double rate) {
    double first = -1;
    double last = -1;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            double at = static_cast<double>(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0) {
                first = at;
            } else {
                ++count;
            }
            last = at;
        }
    }
    return count > 0 ? count * rate / (last - first) : 0;
}

// Signal-to-error ratio (dB) of x against the best-fitting sine of the given
// frequency (least squares on sine and cosine).
inline double sineSnr(const std::vector<double>& x, double frequency, double rate) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    double det = ss * cc - sc * sc;
    double a = (xs * cc - xc * sc) / det;
    double b = (xc * ss - xs * sc) / det;
    double sig = 0, err = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        double fit = a * std::sin(w) + b * std::cos(w);
        sig += fit * fit;
        err += (x[i] - fit) * (x[i] - fit);
    }
    return 10 * std::log10(sig / std::max(err, 1e-30));
}

} // namespace vexlo::audiotest
