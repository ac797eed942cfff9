// The sound of a scripted movie: a script player's Sound objects, the sound
// tags its clips reach, its removed clips and its buttons, all played on one
// MovieSound. Both the view and `vexlo-swf run` hook their players up here.
#pragma once

#include <cstdint>

#include "swf/audio/movie_sound.h"
#include "swf/avm1/script_player.h"

namespace vexlo::swf {

class ScriptSound final : public avm1::SoundControl {
public:
    // Hooks itself into `player` (its sound control and sound callbacks) until
    // destroyed. With rootStreamAhead the root timeline's stream tags are left
    // to the caller, who feeds them ahead of the frames (streamAhead).
    ScriptSound(avm1::ScriptPlayer& player, audio::MovieSound& sound, bool rootStreamAhead = false);
    ~ScriptSound() override;
    ScriptSound(const ScriptSound&) = delete;
    ScriptSound& operator=(const ScriptSound&) = delete;

    uint64_t start(const void* clip, uint16_t id, double offsetSeconds, int loops) override;
    void stop(uint16_t id) override;
    double positionMs(uint64_t voice) override;
    void setTransform(const void* clip, double volume, double ll, double lr, double rr, double rl) override;
    avm1::LoadedSound load(std::span<const uint8_t> file) override;
    uint64_t startLoaded(const void* clip, uint64_t handle, double offsetSeconds, int loops) override;
    std::vector<uint64_t> takeFinished() override;
    bool playing(uint64_t voice) override;

private:
    avm1::ScriptPlayer& player_;
    audio::MovieSound& sound_;
};

} // namespace vexlo::swf
