// The sound side of one playing movie: its DefineSounds decoded on first use
// (and kept), and the sound tags its timelines reach turned into voices of
// the mixer: StartSound/StartSound2, button transitions, and the stream of
// SoundStreamHead/SoundStreamBlock on each timeline.
//
// Timelines are named by a nonzero key the caller chooses (a clip instance);
// the key is also the mixer group of the voices that timeline starts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "swf/audio/decoder.h"
#include "swf/audio/mixer.h"
#include "swf/audio/sound.h"
#include "swf/movie.h"

namespace vexlo::swf::audio {

// Decoded samples all sounds of one movie may keep (in 16-bit samples).
constexpr size_t kMaxCachedSamples = size_t{1} << 27;
// Stream audio queued ahead of playback, at most (seconds).
constexpr double kMaxStreamAhead = 5.0;

class MovieSound {
public:
    // One line per problem; the default writes it to stderr.
    using Diagnostic = std::function<void(const std::string&)>;

    MovieSound(Mixer& mixer, const Movie& movie, Diagnostic diagnostic = {});
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // The decoded DefineSound with this id; nullptr when there is none or it
    // cannot be decoded (said once through the diagnostic).
    std::shared_ptr<const Pcm> sound(uint16_t id);
    // What stopSound / isSoundPlaying know the sound's voices by.
    const void* soundKey(uint16_t id);
    // The sound exported (ExportAssets) or bound to a class (SymbolClass) under name; 0 when none.
    uint16_t soundByName(const std::string& name) const;

    // Acts on a control tag of frame `frame` of timeline `timeline`. Returns
    // false for tags that are not sound tags.
    bool controlTag(const TagRecord& tag, uint64_t timeline, uint32_t frame);

    // StartSound semantics: stop flag, no-multiple, loops, points, envelope.
    VoiceId startSound(uint16_t id, const SoundInfo& info, uint64_t group);
    // Script control (the Sound object): plays from `offsetSeconds` into the
    // sound, `loops` times, in the group of the clip the script sound belongs to.
    VoiceId startScripted(uint16_t id, double offsetSeconds, int loops, uint64_t group);
    // The sound's length in milliseconds as its DefineSound declares it (what
    // scripts read as duration); 0 when there is no such sound.
    double durationMs(uint16_t id) const;

    // A sound file a script loaded (MP3), kept under a handle; 0 when it
    // holds no sound (said through the diagnostic). Loaded sounds share the
    // memory allowance of the movie's own, the oldest giving way first.
    uint64_t addLoaded(std::span<const uint8_t> file, double& durationMs);
    VoiceId startLoaded(uint64_t handle, double offsetSeconds, int loops, uint64_t group);

    // A button state change: 0 over-up to idle, 1 idle to over-up, 2 over-up
    // to over-down, 3 over-down to over-up. A press often takes its button
    // away (the movie moves on), so these sounds belong to no clip and play on.
    void buttonTransition(uint16_t buttonId, int transition);

    // For a player that draws at its own pace: feeds the stream blocks of
    // `timeline`'s frames from `frame` to `frame + ahead` not fed yet (heads
    // on the way too), so the sound never waits for a frame to be shown. A
    // frame that does not continue what was fed (a jump, a loop) restarts the
    // stream there. Such a player passes only the other tags to controlTag.
    void streamAhead(uint64_t key, const Timeline& timeline, uint32_t frame, uint32_t ahead);
    static bool isStreamTag(uint16_t code) {
        return code == tag::SoundStreamHead || code == tag::SoundStreamHead2 || code == tag::SoundStreamBlock;
    }

    bool hasStream(uint64_t timeline) const;
    // Where the timeline's stream is, in frames of the given rate, counted
    // from the frame its playing stretch began at; nullopt when no stream
    // plays or it has played all it was given (then the frame clock leads).
    std::optional<double> streamFrame(uint64_t timeline, double frameRate) const;
    // The clip left the stage: its stream stops, and so does every sound it
    // started (its timeline's and its Sound objects'); button sounds play on.
    void timelineRemoved(uint64_t timeline);
    // Pause, step or seek: every stream stops and starts again, in place, at
    // the next block the timelines reach.
    void stopStreams();
    void stopAll();

    Mixer& mixer() { return mixer_; }

private:
    struct Entry;
    struct Stream;
    Entry& entry(uint16_t id);
    void say(const std::string& line);
    void streamBlock(std::span<const uint8_t> body, uint64_t timeline, uint32_t frame);

    Mixer& mixer_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_; // keeps the tag spans alive
    std::map<uint16_t, TagRecord> soundTags_;
    std::map<uint16_t, DefineButtonSound> buttonSounds_;
    std::map<std::string, uint16_t> names_;
    std::map<uint16_t, std::unique_ptr<Entry>> cache_;
    std::map<uint64_t, std::unique_ptr<Entry>> loaded_; // by handle, oldest first
    uint64_t nextLoaded_ = 1;
    std::map<uint64_t, std::unique_ptr<Stream>> streams_;
    std::set<std::string> said_;
    size_t cachedSamples_ = 0;
    Diagnostic diagnostic_;
};

} // namespace vexlo::swf::audio
