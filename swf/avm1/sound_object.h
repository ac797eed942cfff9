// What a host tells Sound objects: a sound file it loaded for one, and the
// end of a voice one started.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

// A sound file as the host's sound side made of it.
struct LoadedSound {
    uint64_t handle = 0; // what startLoadedSound plays; 0: nothing playable
    double durationMs = 0;
    std::vector<std::pair<std::string, std::string>> id3; // frame id and text, in file order
};

// The load `sound` asked for ended: ok false when the file could not be had.
// Sets id3 and calls onID3, starts a streaming sound (or a start() that came
// while it loaded), then calls onLoad.
void soundLoaded(Vm& vm, Object* sound, bool ok, const LoadedSound& loaded);
// A voice `sound` started ended by itself (after its loops): onSoundComplete.
void soundCompleted(Vm& vm, Object* sound);

} // namespace vexlo::swf::avm1
