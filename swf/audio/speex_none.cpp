// Builds without libspeex: Speex sounds are reported and skipped.
#include "swf/audio/decoder.h"

namespace vexlo::swf::audio {

std::unique_ptr<Decoder> makeSpeexDecoder() {
    return nullptr;
}

} // namespace vexlo::swf::audio
