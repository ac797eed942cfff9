// Writes 16-bit stereo PCM at 44.1 kHz to a WAV file as it is mixed; the
// header's sizes are filled in on close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace vexlo::swf::audio {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Opens (truncates) the file. On failure returns false and says why.
    bool open(const std::string& path, std::string& error, int rate = 44100, int channels = 2);
    // Appends interleaved samples. False once a write failed or the file
    // reached the 4 GiB a WAV header can describe (nothing more is written).
    bool write(std::span<const int16_t> samples);
    // Fills in the header and closes. False when a write failed.
    bool close();
    uint64_t framesWritten() const { return samplesWritten_ / static_cast<uint64_t>(channels_); }

private:
    std::FILE* file_ = nullptr;
    uint64_t samplesWritten_ = 0;
    int channels_ = 2;
    int rate_ = 44100;
    bool failed_ = false;
};

// Reads a 16-bit PCM WAV file (what WavWriter writes): for tests and tools.
struct WavData {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};
bool readWav(const std::string& path, WavData& out, std::string& error);

} // namespace vexlo::swf::audio
