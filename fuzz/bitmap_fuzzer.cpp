// libFuzzer target for the bitmap decoders: the first byte picks the tag, the
// next two give the length of a JPEGTables body that comes first, the rest is
// the tag's body (after its character id).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "swf/media/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexlo::swf::media;
    if (size < 3) {
        return 0;
    }
    static constexpr uint16_t kTags[] = {tag::DefineBits,         tag::DefineBitsJPEG2,
                                         tag::DefineBitsJPEG3,    tag::DefineBitsJPEG4,
                                         tag::DefineBitsLossless, tag::DefineBitsLossless2};
    const uint16_t code = kTags[data[0] % 6];
    std::span<const uint8_t> rest(data + 3, size - 3);
    const size_t tablesSize = std::min<size_t>(rest.size(), size_t(data[1]) | size_t(data[2]) << 8);
    // Small caps keep each run fast; the checks are the same at any cap.
    BitmapDecoder decoder(Limits{.maxPixelsPerBitmap = 1 << 20, .maxPixelsPerMovie = 1 << 21});
    decoder.setJpegTables(rest.first(tablesSize));
    Decoded d = decoder.decode(code, rest.subspan(tablesSize));
    if (d.bitmap && d.bitmap->pixels.size() != size_t(d.bitmap->width) * size_t(d.bitmap->height) * 4) {
        __builtin_trap();
    }
    return 0;
}
