// The mixer: any number of sounds (up to kMaxVoices at once) mixed to 44.1 kHz
// stereo, each resampled from its own rate with a windowed-sinc filter, with
// its envelope, in and out points, loops and transforms.
//
// Loops play by position over the one decoded copy, so a loop count of 65535
// costs nothing more than one loop. Stream voices take decoded stream blocks
// as the timeline reaches them and report how far playback has got, which
// is what the frame clock follows while a stream plays.
//
// All methods lock one mutex: the output thread mixes while the movie's
// thread starts and stops sounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "swf/audio/decoder.h"
#include "swf/audio/sound.h"

namespace vexlo::swf::audio {

constexpr int kOutputRate = 44100;
constexpr size_t kMaxVoices = 64;

// How a voice's channels reach the speakers: out left = leftToLeft * in left +
// rightToLeft * in right, out right = leftToRight * in left + rightToRight *
// in right, both times volume. A mono sound feeds both inputs.
struct SoundTransform {
    double leftToLeft = 1;
    double leftToRight = 0;
    double rightToRight = 1;
    double rightToLeft = 0;
    double volume = 1;

    // This transform applied after `inner`.
    SoundTransform after(const SoundTransform& inner) const;
    bool operator==(const SoundTransform&) const = default;
};

struct PlayOptions {
    uint64_t inPoint44 = 0;              // start, in 44.1 kHz samples
    std::optional<uint64_t> outPoint44;  // end, in 44.1 kHz samples
    uint32_t loops = 1;                  // times played (0 counts as 1)
    std::vector<EnvelopePoint> envelope; // by 44.1 kHz samples since the voice started
    SoundTransform transform;
    uint64_t group = 0; // the clip that started it (0: none); group transforms and stops apply
};

using VoiceId = uint64_t; // 0: no voice

class Mixer {
public:
    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Starts an event sound. `key` names the sound for stopSound and
    // isSoundPlaying (a library entry, usually). Returns 0 when the sound is
    // empty, its range is empty, or all voices are busy.
    VoiceId play(std::shared_ptr<const Pcm> pcm, const void* key, const PlayOptions& options);

    // Starts a stream voice that plays what feedStream gives it.
    VoiceId startStream(double rate, int channels, const void* key, uint64_t group = 0);
    // Appends decoded samples (at the stream's rate and channels; others are
    // dropped). Returns false when the voice is gone.
    bool feedStream(VoiceId id, std::span<const int16_t> samples);
    // No more blocks: the voice ends once what it holds has played.
    void endStream(VoiceId id);
    // Seconds of the stream played so far (0 once the voice is gone).
    double streamSeconds(VoiceId id) const;
    // Frames fed but not played yet.
    size_t streamQueuedFrames(VoiceId id) const;

    void stop(VoiceId id);
    void stopSound(const void* key);
    void stopGroup(uint64_t group);
    void stopAll();
    bool isPlaying(VoiceId id) const;
    bool isSoundPlaying(const void* key) const;
    size_t voiceCount() const;
    // Seconds into the sound of the voice's play position (0 once gone).
    double position(VoiceId id) const;

    void setVoiceTransform(VoiceId id, const SoundTransform& t);
    void setGroupTransform(uint64_t group, const SoundTransform& t);
    void clearGroupTransform(uint64_t group);
    void setMasterVolume(double volume);

    // Mixes the next `frames` stereo frames (interleaved left, right).
    void mix(std::span<int16_t> out);
    void mix(std::span<float> out); // samples from -1 to 1, not clipped

    // Voices that ended by themselves since the last call (not stopped ones).
    std::vector<VoiceId> takeFinished();

private:
    struct Voice;
    void mixLocked(float* out, size_t frames);
    Voice* find(VoiceId id);
    const Voice* find(VoiceId id) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Voice>> voices_;
    std::vector<std::pair<uint64_t, SoundTransform>> groups_;
    std::vector<VoiceId> finished_;
    std::vector<float> scratch_;
    double master_ = 1;
    VoiceId nextId_ = 1;
};

} // namespace vexlo::swf::audio
