// Uncompressed and G.711 sound data.
#include <algorithm>

#include "swf/audio/decoder.h"

namespace vexlo::swf::audio {

void decodePcm(std::span<const uint8_t> data, bool is16Bit, int channels, Pcm& out, size_t maxFrames) {
    size_t bytesPerFrame = (is16Bit ? 2u : 1u) * static_cast<size_t>(channels);
    size_t frames = std::min(data.size() / bytesPerFrame, maxFrames);
    size_t n = frames * static_cast<size_t>(channels);
    size_t base = out.samples.size();
    out.samples.resize(base + n);
    int16_t* dst = out.samples.data() + base;
    if (is16Bit) {
        // Both "native" and little-endian data are little-endian in practice.
        for (size_t i = 0; i < n; ++i) {
            dst[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        }
    } else {
        // 8-bit samples are unsigned around 128.
        for (size_t i = 0; i < n; ++i) {
            dst[i] = static_cast<int16_t>((data[i] - 128) * 256);
        }
    }
}

int16_t aLawToLinear(uint8_t v) {
    v ^= 0x55;
    int t = (v & 0x0f) << 4;
    int segment = (v & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t = (t + 0x108) << (segment - 1);
    }
    return static_cast<int16_t>((v & 0x80) ? t : -t);
}

int16_t muLawToLinear(uint8_t v) {
    v = static_cast<uint8_t>(~v);
    int t = (((v & 0x0f) << 3) + 0x84) << ((v & 0x70) >> 4);
    return static_cast<int16_t>((v & 0x80) ? 0x84 - t : t - 0x84);
}

void decodeG711(std::span<const uint8_t> data, bool aLaw, Pcm& out, size_t maxFrames) {
    size_t n = std::min(data.size(), maxFrames);
    size_t base = out.samples.size();
    out.samples.resize(base + n);
    for (size_t i = 0; i < n; ++i) {
        out.samples[base + i] = aLaw ? aLawToLinear(data[i]) : muLawToLinear(data[i]);
    }
}

} // namespace vexlo::swf::audio
