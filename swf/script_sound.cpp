/*
 * Connects a script player to one MovieSound. The constructor makes this object the player's sound
 * control and installs three player callbacks: frame tags, clip removal and button sounds. The
 * destructor clears all of them, so the player keeps no pointer to a destroyed object. Script
 * calls go straight to the MovieSound or its mixer. Frame tags, removals and script-started sounds
 * of one clip all use the same key, the clip's address as an integer, so the mixer groups them
 * together.
 */
#include "swf/script_sound.h"

#include <algorithm>

#include "swf/audio/id3.h"

namespace vexlo::swf {

namespace {

// The same clip always gives the same key while it lives; a null clip gives 0, which setTransform
// treats as "no clip".
uint64_t keyOf(const void* clip) {
    return reinterpret_cast<uintptr_t>(clip);
}

} // namespace

ScriptSound::ScriptSound(avm1::ScriptPlayer& player, audio::MovieSound& sound, bool rootStreamAhead)
    : player_(player), sound_(sound) {
    player_.setSoundControl(this);
    player_.onFrameTag = [this, rootStreamAhead](const TagRecord& tag, const void* clip, int frame) {
        const uint64_t key = keyOf(clip);
        // With rootStreamAhead, stream tags of the level-0 clip are dropped here because the
        // caller feeds them ahead of the frames. Stream tags of other clips, and every other tag,
        // still pass.
        if (rootStreamAhead && audio::MovieSound::isStreamTag(tag.code) &&
            key == keyOf(static_cast<const void*>(player_.levelClip(0)))) {
            return;
        }
        // Negative frames are clamped before the unsigned cast, so -1 becomes 0 rather than a huge
        // frame number.
        sound_.controlTag(tag, key, static_cast<uint32_t>(std::max(frame, 0)));
    };
    player_.onClipRemoved = [this](const void* clip) { sound_.timelineRemoved(keyOf(clip)); };
    player_.onButtonSound = [this](uint16_t id, int slot, const void*) { sound_.buttonTransition(id, slot); };
}

ScriptSound::~ScriptSound() {
    // Every callback captures `this`, so all of them must be cleared before the object goes.
    player_.setSoundControl(nullptr);
    player_.onFrameTag = nullptr;
    player_.onClipRemoved = nullptr;
    player_.onButtonSound = nullptr;
}

uint64_t ScriptSound::start(const void* clip, uint16_t id, double offsetSeconds, int loops) {
    return sound_.startScripted(id, offsetSeconds, loops, keyOf(clip));
}

void ScriptSound::stop(uint16_t id) {
    // An id of 0 stops every sound instead of one sound.
    if (id == 0) {
        sound_.stopAll();
    } else {
        sound_.mixer().stopSound(sound_.soundKey(id));
    }
}

double ScriptSound::positionMs(uint64_t voice) {
    // The mixer's position is scaled by 1000, so 1.5 becomes 1500.
    return sound_.mixer().position(voice) * 1000;
}

void ScriptSound::setTransform(const void* clip, double volume, double ll, double lr, double rr, double rl) {
    // With no clip only the master volume changes, and the four pan values are ignored.
    if (clip == nullptr) {
        sound_.mixer().setMasterVolume(volume / 100);
        return;
    }
    audio::SoundTransform t;
    // Script values are percentages: 100 becomes 1.0 and 50 becomes 0.5.
    t.leftToLeft = ll / 100;
    t.rightToLeft = lr / 100;
    t.rightToRight = rr / 100;
    t.leftToRight = rl / 100;
    t.volume = volume / 100;
    sound_.mixer().setGroupTransform(keyOf(clip), t);
}

avm1::LoadedSound ScriptSound::load(std::span<const uint8_t> file) {
    avm1::LoadedSound out;
    out.handle = sound_.addLoaded(file, out.durationMs);
    // ID3 frames are read only when the file was accepted, that is, when the handle is nonzero; a
    // rejected file returns handle 0 and no tags.
    if (out.handle != 0) {
        for (audio::Id3Frame& f : audio::readId3(file)) {
            out.id3.emplace_back(std::move(f.id), std::move(f.text));
        }
    }
    return out;
}

uint64_t ScriptSound::startLoaded(const void* clip, uint64_t handle, double offsetSeconds, int loops) {
    return sound_.startLoaded(handle, offsetSeconds, loops, keyOf(clip));
}

std::vector<uint64_t> ScriptSound::takeFinished() {
    return sound_.mixer().takeFinished();
}

bool ScriptSound::playing(uint64_t voice) {
    return sound_.mixer().isPlaying(voice);
}

} // namespace vexlo::swf
