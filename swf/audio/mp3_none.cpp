// Builds without libmpg123: MP3 sounds are reported and skipped.
#include "swf/audio/decoder.h"

namespace vexlo::swf::audio {

std::unique_ptr<Decoder> makeMp3Decoder() {
    return nullptr;
}

} // namespace vexlo::swf::audio
