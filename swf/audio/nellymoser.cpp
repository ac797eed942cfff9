#include "swf/audio/decoder.h"

namespace vexlo::swf::audio {

std::unique_ptr<Decoder> makeNellymoserDecoder() {
    return nullptr;
}

} // namespace vexlo::swf::audio
