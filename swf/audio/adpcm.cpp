// The SWF flavour of IMA ADPCM: a 2-bit code size (2 to 5 bits per sample),
// then packets of 4096 samples per channel, each opening with a 16-bit sample
// and a 6-bit step index per channel, all bit-packed most significant bit first.
#include <algorithm>
#include <array>

#include "swf/audio/decoder.h"

namespace vexlo::swf::audio {

namespace {

constexpr std::array<int16_t, 89> kStepSizes = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step index changes by code magnitude, for 2, 3, 4 and 5 bits.
constexpr int8_t kIndex2[] = {-1, 2};
constexpr int8_t kIndex3[] = {-1, -1, 2, 4};
constexpr int8_t kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int8_t kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
constexpr const int8_t* kIndexTables[] = {kIndex2, kIndex3, kIndex4, kIndex5};

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> d) : data_(d) {}
    size_t bitsLeft() const { return data_.size() * 8 - pos_; }
    // n <= 16; the caller checked bitsLeft.
    uint32_t read(unsigned n) {
        uint32_t v = 0;
        while (n > 0) {
            unsigned bitInByte = static_cast<unsigned>(pos_ & 7);
            unsigned take = std::min(n, 8 - bitInByte);
            uint32_t byte = data_[pos_ >> 3];
            v = (v << take) | ((byte >> (8 - bitInByte - take)) & ((1u << take) - 1));
            pos_ += take;
            n -= take;
        }
        return v;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

struct ChannelState {
    int sample = 0;
    int index = 0;

    int16_t step(uint32_t code, unsigned bits, const int8_t* indexTable) {
        int stepSize = kStepSizes[static_cast<size_t>(index)];
        uint32_t sign = 1u << (bits - 1);
        // Each magnitude bit adds a halving fraction of the step; half of the
        // smallest fraction rounds the result.
        int delta = 0;
        int s = stepSize;
        for (uint32_t bit = sign >> 1; bit != 0; bit >>= 1) {
            if (code & bit) {
                delta += s;
            }
            s >>= 1;
        }
        delta += s;
        sample += (code & sign) ? -delta : delta;
        sample = std::clamp(sample, -32768, 32767);
        index = std::clamp(index + indexTable[code & (sign - 1)], 0, 88);
        return static_cast<int16_t>(sample);
    }
};

} // namespace

bool decodeAdpcm(std::span<const uint8_t> data, int channels, Pcm& out, size_t maxFrames) {
    BitReader br(data);
    if (br.bitsLeft() < 2 || channels < 1 || channels > 2) {
        return false;
    }
    unsigned bits = br.read(2) + 2;
    const int8_t* indexTable = kIndexTables[bits - 2];
    size_t ch = static_cast<size_t>(channels);
    size_t done = 0;
    bool anyPacket = false;
    ChannelState state[2];
    while (done < maxFrames && br.bitsLeft() >= 22 * ch) {
        anyPacket = true;
        for (size_t c = 0; c < ch; ++c) {
            state[c].sample = static_cast<int16_t>(br.read(16));
            state[c].index = std::min<int>(static_cast<int>(br.read(6)), 88);
            out.samples.push_back(static_cast<int16_t>(state[c].sample));
        }
        ++done;
        for (int i = 1; i < 4096 && done < maxFrames; ++i) {
            if (br.bitsLeft() < bits * ch) {
                return true;
            }
            for (size_t c = 0; c < ch; ++c) {
                out.samples.push_back(state[c].step(br.read(bits), bits, indexTable));
            }
            ++done;
        }
    }
    return anyPacket;
}

} // namespace vexlo::swf::audio
