// Sound reaches the system's device through waveOut on its own thread, or,
// without a device, nothing happens and nothing fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/win32/sound_output.h"

namespace vexlo::platform::win32 {
namespace {

std::shared_ptr<swf::audio::Pcm> tone(double seconds) {
    auto p = std::make_shared<swf::audio::Pcm>();
    p->rate = 22050;
    p->channels = 1;
    for (int i = 0; i < static_cast<int>(22050 * seconds); ++i) {
        p->samples.push_back(static_cast<int16_t>(8000 * std::sin(i * 0.1)));
    }
    return p;
}

TEST(SoundOutput, TheDevicePullsTheMixOrThereIsSilence) {
    swf::audio::Mixer mixer;
    SoundOutput out(mixer);
    if (!out.start()) {
        EXPECT_FALSE(out.running());
        EXPECT_EQ(out.framesQueued(), 0u);
        GTEST_SKIP() << "no sound device here: silent, as intended";
    }
    // Once running, a sound started now is mixed within the queue's length.
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    Sleep(100);
    swf::audio::VoiceId v = mixer.play(tone(2), nullptr, {});
    QueryPerformanceCounter(&t1);
    double queued = out.queuedSeconds();
    Sleep(400);
    EXPECT_GT(mixer.position(v), 0.2); // the device took the sound
    EXPECT_GT(out.framesQueued(), 44100u / 4);
    // With Wine's audio written to a file, the tone starts there at this time
    // plus the output's latency.
    std::printf("sound output: sound started %.1f ms after the device, %.0f ms queued ahead\n",
                1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(f.QuadPart),
                queued * 1000);
    out.stop();
    EXPECT_FALSE(out.running());
    double at = mixer.position(v);
    Sleep(100);
    EXPECT_EQ(mixer.position(v), at); // stopped: nothing pulls any more
}

} // namespace
} // namespace vexlo::platform::win32
