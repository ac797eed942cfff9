// Sound output through waveOut, fed by the mixer on a thread of its own.
// Without a sound device it stays silent and says so once through running();
// the movie keeps playing either way.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "swf/audio/mixer.h"

namespace vexlo::platform::win32 {

class SoundOutput {
public:
    explicit SoundOutput(swf::audio::Mixer& mixer);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Opens the default device and starts the thread. False when there is no
    // device (or it refuses 44.1 kHz 16-bit stereo); nothing else happens then.
    bool start();
    void stop();
    bool running() const { return wave_ != nullptr; }
    // Frames handed to the device so far, and those of them not silent: how
    // tests and the diagnostics see that sound went out.
    uint64_t framesQueued() const { return frames_.load(); }
    uint64_t audibleFrames() const { return audible_.load(); }
    // Sound handed to the device but not played yet, in seconds: how long a
    // sound started now waits at most, plus one block.
    double queuedSeconds() const;

    // Four blocks of 10 ms: at most 40 ms between a sound starting and its
    // first sample reaching the device.
    static constexpr int kBlocks = 4;
    static constexpr int kBlockFrames = 441;
    static constexpr int kQueuedMs = kBlocks * kBlockFrames * 1000 / swf::audio::kOutputRate;

private:
    void run();
    void fill(int block);

    swf::audio::Mixer& mixer_;
    HWAVEOUT wave_ = nullptr;
    HANDLE event_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> audible_{0};
    WAVEHDR headers_[kBlocks]{};
    std::vector<int16_t> buffers_[kBlocks];
};

} // namespace vexlo::platform::win32
