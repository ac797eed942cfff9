// The mixer: resampling quality, loops, points, envelopes, transforms,
// streams and the voice limit; the step mixer and the WAV file it feeds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "swf/audio/mixer.h"
#include "swf/audio/output.h"
#include "swf/audio/wav.h"
#include "tests/audio/audio_test_util.h"

namespace vexlo::swf::audio {
namespace {

using audiotest::channel;
using audiotest::rms;
using audiotest::sineSnr;
using audiotest::tone;

std::shared_ptr<Pcm> pcmOf(std::vector<int16_t> samples, double rate, int channels) {
    auto p = std::make_shared<Pcm>();
    p->rate = rate;
    p->channels = channels;
    p->samples = std::move(samples);
    return p;
}

std::vector<int16_t> mixFrames(Mixer& m, size_t frames) {
    std::vector<int16_t> out(frames * 2);
    m.mix(std::span<int16_t>(out));
    return out;
}

TEST(Mixer, ResamplesEveryRateCleanly) {
    // A 1 kHz tone from each source rate comes out at 1 kHz, at its level,
    // with the error of the interpolation far below the signal.
    for (double rate : {5512.5, 8000.0, 11025.0, 16000.0, 22050.0, 44100.0}) {
        Mixer m;
        ASSERT_NE(m.play(pcmOf(tone(rate, 1, 1000, 1.0, 0.5), rate, 1), nullptr, {}), 0u);
        auto out = mixFrames(m, 44100);
        auto left = channel(out, 2, 0, 2000, 42000);
        EXPECT_NEAR(audiotest::zeroCrossingFrequency(left, 44100), 1000, 0.5) << rate;
        EXPECT_NEAR(rms(left), 0.5 / std::sqrt(2), 0.01) << rate;
        // 16-bit quantisation of the source alone limits this to about 90 dB.
        EXPECT_GT(sineSnr(left, 1000, 44100), 72) << rate;
        EXPECT_EQ(channel(out, 2, 1, 2000, 42000), left); // mono reaches both sides
    }
}

TEST(Mixer, KeepsTheTrebleOfLowRateSounds) {
    // A tone at 35 % of the source rate (70 % of its Nyquist frequency)
    // loses less than 1 dB; the images above the source's band stay 60 dB down.
    for (double rate : {11025.0, 22050.0}) {
        double f = 0.35 * rate;
        Mixer m;
        m.play(pcmOf(tone(rate, 1, f, 1.0, 0.5), rate, 1), nullptr, {});
        auto left = channel(mixFrames(m, 44100), 2, 0, 2000, 42000);
        EXPECT_GT(20 * std::log10(rms(left) / (0.5 / std::sqrt(2))), -1.0) << rate;
        EXPECT_GT(sineSnr(left, f, 44100), 60) << rate;
    }
}

TEST(Mixer, PointsAndLoopsPlayTheRangeByPosition) {
    // 100 distinct frames at 44.1 kHz; in 10, out 30, three loops: 60 frames
    // of 10..29 repeated, then silence and the voice is gone.
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; ++i) {
        ramp[static_cast<size_t>(i)] = static_cast<int16_t>((i + 1) * 100);
    }
    Mixer m;
    PlayOptions o;
    o.inPoint44 = 10;
    o.outPoint44 = 30;
    o.loops = 3;
    VoiceId v = m.play(pcmOf(ramp, 44100, 1), nullptr, o);
    ASSERT_NE(v, 0u);
    auto out = mixFrames(m, 100);
    for (size_t i = 0; i < 100; ++i) {
        int want = i < 60 ? static_cast<int>((10 + i % 20 + 1) * 100) : 0;
        ASSERT_EQ(out[2 * i], want) << i;
    }
    EXPECT_FALSE(m.isPlaying(v));
    EXPECT_EQ(m.takeFinished(), std::vector<VoiceId>{v});

    // An empty range or an in point beyond the end starts nothing.
    o.inPoint44 = 30;
    o.outPoint44 = 30;
    EXPECT_EQ(m.play(pcmOf(ramp, 44100, 1), nullptr, o), 0u);
    o.inPoint44 = 1000;
    o.outPoint44.reset();
    EXPECT_EQ(m.play(pcmOf(ramp, 44100, 1), nullptr, o), 0u);
}

TEST(Mixer, LoopingTonesStayContinuousAcrossTheSeam) {
    // 441 Hz over exactly 100 periods at 22.05 kHz: looped, the seam must not show.
    Mixer m;
    PlayOptions o;
    o.loops = 65535; // as long as a movie can ask; costs nothing extra
    VoiceId v = m.play(pcmOf(tone(22050, 1, 441, 100.0 / 441, 0.5), 22050, 1), nullptr, o);
    auto out = mixFrames(m, 44100);
    EXPECT_GT(sineSnr(channel(out, 2, 0, 100, 44000), 441, 44100), 70);
    EXPECT_TRUE(m.isPlaying(v));
}

TEST(Mixer, EnvelopeShapesEachSideOverTime) {
    // Constant full-scale-half input; the left side fades in over one second,
    // the right side holds half then drops to nothing at 0.5 s.
    std::vector<int16_t> flat(44100 * 2, 16384);
    Mixer m;
    PlayOptions o;
    o.envelope = {{0, 0, 16384}, {22050, 16384, 16384}, {22051, 16384, 0}, {44100, 32768, 0}};
    m.play(pcmOf(flat, 44100, 1), nullptr, o);
    auto out = mixFrames(m, 44100);
    auto at = [&](size_t frame, int side) { return out[2 * frame + static_cast<size_t>(side)] / 16384.0; };
    EXPECT_NEAR(at(0, 0), 0, 0.001);
    EXPECT_NEAR(at(11025, 0), 0.25, 0.001);
    EXPECT_NEAR(at(33075, 0), 0.75, 0.001);
    EXPECT_NEAR(at(11025, 1), 0.5, 0.001);
    EXPECT_NEAR(at(30000, 1), 0, 0.001);
}

TEST(Mixer, TransformsPanSwapAndScale) {
    // Stereo source: left 0.25, right -0.5 (full scale 1).
    std::vector<int16_t> st;
    for (int i = 0; i < 1000; ++i) {
        st.push_back(8192);
        st.push_back(-16384);
    }
    struct Case {
        SoundTransform voice;
        std::optional<SoundTransform> group;
        double master;
        double wantLeft;
        double wantRight;
    };
    SoundTransform swap{0, 1, 0, 1, 1};
    SoundTransform half{1, 0, 1, 0, 0.5};
    SoundTransform leftOnly{1, 0, 0, 1, 1}; // both inputs to the left
    const Case cases[] = {
        {{}, std::nullopt, 1, 0.25, -0.5},     {swap, std::nullopt, 1, -0.5, 0.25},
        {half, std::nullopt, 1, 0.125, -0.25}, {{}, half, 0.5, 0.0625, -0.125},
        {swap, leftOnly, 1, -0.25, 0}, // group applies after the voice's own
    };
    for (const auto& c : cases) {
        Mixer m;
        PlayOptions o;
        o.transform = c.voice;
        o.group = 7;
        m.play(pcmOf(st, 44100, 2), nullptr, o);
        if (c.group) {
            m.setGroupTransform(7, *c.group);
        }
        m.setMasterVolume(c.master);
        auto out = mixFrames(m, 10);
        EXPECT_NEAR(out[10] / 32768.0, c.wantLeft, 1e-3);
        EXPECT_NEAR(out[11] / 32768.0, c.wantRight, 1e-3);
    }
}

TEST(Mixer, StopsBySoundGroupAndIdAndCapsVoices) {
    Mixer m;
    auto p = pcmOf(tone(11025, 1, 440, 1), 11025, 1);
    int a = 0, b = 0;
    PlayOptions inGroup;
    inGroup.group = 5;
    VoiceId first = m.play(p, &a, {});
    m.play(p, &a, inGroup);
    m.play(p, &b, inGroup);
    EXPECT_TRUE(m.isSoundPlaying(&a));
    m.stopSound(&a);
    EXPECT_FALSE(m.isPlaying(first));
    EXPECT_FALSE(m.isSoundPlaying(&a));
    m.stopGroup(5);
    EXPECT_EQ(m.voiceCount(), 0u);

    for (size_t i = 0; i < kMaxVoices; ++i) {
        ASSERT_NE(m.play(p, &a, {}), 0u);
    }
    EXPECT_EQ(m.play(p, &a, {}), 0u); // the next one is dropped, none is cut off
    mixFrames(m, 100);
    EXPECT_EQ(m.voiceCount(), kMaxVoices);
    EXPECT_TRUE(m.takeFinished().empty()); // stopped voices are not "finished"
}

TEST(Mixer, StreamsPlayFedBlocksSeamlesslyAndWaitWhenStarved) {
    // A 22.05 kHz tone fed in frame-sized blocks (918 or 919 frames at 24 fps)
    // while each frame's 1837 or 1838 output frames are mixed.
    auto src = tone(22050, 1, 700, 2.0, 0.5);
    Mixer m;
    VoiceId v = m.startStream(22050, 1, nullptr);
    ASSERT_NE(v, 0u);
    StepMixer step(m, nullptr);
    std::vector<int16_t> all;
    NullOutput null;
    size_t fed = 0;
    struct Collect : Output {
        std::vector<int16_t>& into;
        explicit Collect(std::vector<int16_t>& i) : into(i) {}
        void write(std::span<const int16_t> s) override { into.insert(into.end(), s.begin(), s.end()); }
    } collect(all);
    StepMixer stepper(m, &collect);
    for (int frame = 0; frame < 40; ++frame) {
        size_t next = static_cast<size_t>((frame + 1) * 22050 / 24);
        m.feedStream(v, std::span(src).subspan(fed, next - fed));
        fed = next;
        stepper.step(1.0 / 24);
    }
    EXPECT_EQ(stepper.framesMixed(), 40u * 44100 / 24 / 1); // exact over whole steps
    auto left = channel(all, 2, 0, 100);
    EXPECT_GT(sineSnr(left, 700, 44100), 70);
    EXPECT_NEAR(m.streamSeconds(v), 40.0 / 24, 0.001);

    // Starved: the voice waits (silence) without losing its place.
    double before = m.streamSeconds(v);
    stepper.step(0.1);
    EXPECT_NEAR(m.streamSeconds(v), before, 0.001);
    EXPECT_TRUE(m.isPlaying(v));
    m.endStream(v);
    stepper.step(0.1);
    EXPECT_FALSE(m.isPlaying(v));

    // A stream nobody feeds any more (its clip gone) gives its voice back after a second.
    VoiceId orphan = m.startStream(22050, 1, nullptr);
    m.feedStream(orphan, std::span(src).first(2205));
    stepper.step(0.9);
    EXPECT_TRUE(m.isPlaying(orphan));
    stepper.step(0.3);
    EXPECT_FALSE(m.isPlaying(orphan));
}

TEST(Wav, WritesWhatWasMixedAndReadsItBack) {
    auto path = (std::filesystem::temp_directory_path() / "vexlo_audio_test.wav").string();
    std::string error;
    {
        WavWriter w;
        ASSERT_TRUE(w.open(path, error)) << error;
        std::vector<int16_t> s = {1, -1, 32767, -32768, 5, 6};
        ASSERT_TRUE(w.write(s));
        ASSERT_TRUE(w.close());
        EXPECT_EQ(w.framesWritten(), 3u);
    }
    WavData d;
    ASSERT_TRUE(readWav(path, d, error)) << error;
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.samples, (std::vector<int16_t>{1, -1, 32767, -32768, 5, 6}));
    std::filesystem::remove(path);

    WavWriter bad;
    EXPECT_FALSE(bad.open("/nonexistent-dir/x.wav", error));
    EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
}

} // namespace
} // namespace vexlo::swf::audio
