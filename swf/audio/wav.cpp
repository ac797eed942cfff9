#include "swf/audio/wav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vexlo::swf::audio {

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}
uint32_t get16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return get16(p) | (get16(p + 2) << 16);
}

// The canonical 44-byte header; sizes clamp at what a RIFF file can say.
void header(uint8_t h[44], int rate, int channels, uint64_t dataBytes) {
    uint32_t data = dataBytes > 0xffffffffu - 36 ? 0xffffffffu - 36 : static_cast<uint32_t>(dataBytes);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, static_cast<uint32_t>(channels));
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate * channels * 2));
    put16(h + 32, static_cast<uint32_t>(channels * 2));
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

} // namespace

WavWriter::~WavWriter() {
    close();
}

bool WavWriter::open(const std::string& path, std::string& error, int rate, int channels) {
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    channels_ = channels;
    samplesWritten_ = 0;
    failed_ = false;
    uint8_t h[44];
    header(h, rate, channels, 0);
    failed_ = std::fwrite(h, 1, sizeof h, file_) != sizeof h;
    rate_ = rate;
    return !failed_;
}

bool WavWriter::write(std::span<const int16_t> samples) {
    if (file_ == nullptr || failed_) {
        return false;
    }
    // A RIFF file cannot describe more than 4 GiB of data: stop there.
    if ((samplesWritten_ + samples.size()) * 2 > 0xffffffffu - 36) {
        failed_ = true;
        return false;
    }
    uint8_t buf[4096];
    size_t at = 0;
    while (at < samples.size()) {
        size_t n = std::min(samples.size() - at, sizeof buf / 2);
        for (size_t i = 0; i < n; ++i) {
            put16(buf + 2 * i, static_cast<uint16_t>(samples[at + i]));
        }
        if (std::fwrite(buf, 2, n, file_) != n) {
            failed_ = true;
            return false;
        }
        at += n;
    }
    samplesWritten_ += samples.size();
    return true;
}

bool WavWriter::close() {
    if (file_ == nullptr) {
        return !failed_;
    }
    uint8_t h[44];
    header(h, rate_, channels_, samplesWritten_ * 2);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
        failed_ = true;
    }
    if (std::fclose(file_) != 0) {
        failed_ = true;
    }
    file_ = nullptr;
    return !failed_;
}

bool readWav(const std::string& path, WavData& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= bytes.size()) {
        uint32_t size = get32(&bytes[at + 4]);
        size_t body = at + 8;
        size_t avail = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && avail >= 16) {
            if (get16(&bytes[body]) != 1 || get16(&bytes[body + 14]) != 16) {
                error = path + " is not 16-bit PCM";
                return false;
            }
            out.channels = static_cast<int>(get16(&bytes[body + 2]));
            out.rate = static_cast<int>(get32(&bytes[body + 4]));
            haveFormat = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && haveFormat) {
            out.samples.resize(avail / 2);
            for (size_t i = 0; i < out.samples.size(); ++i) {
                out.samples[i] = static_cast<int16_t>(get16(&bytes[body + 2 * i]));
            }
            return true;
        }
        at = body + avail + (avail & 1);
    }
    error = path + " has no PCM data";
    return false;
}

} // namespace vexlo::swf::audio
