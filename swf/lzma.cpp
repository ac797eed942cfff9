#include "swf/lzma.h"

namespace vexlo::swf {

LzmaResult lzmaDecode(std::span<const uint8_t>, std::span<const uint8_t>, size_t, size_t,
                      std::vector<uint8_t>&) {
    LzmaResult r;
    r.error = "LZMA decoding not available yet";
    return r;
}

} // namespace vexlo::swf
