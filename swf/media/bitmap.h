// Bitmap characters of a movie, decoded to the renderer's pixel format.
//
// The tags that define bitmaps: DefineBits (a JPEG that shares the movie's
// JPEGTables), DefineBitsJPEG2/3/4 (a whole JPEG, PNG or GIF89a; 3 and 4 add a
// zlib-packed alpha plane for a JPEG), DefineBitsLossless/2 (zlib-packed
// colour-mapped, 15-bit or 32-bit pixels). JPEG goes through libjpeg-turbo,
// PNG through libpng, GIF through giflib and the zlib parts through zlib; what
// is written here is only what the SWF format itself adds around them.
//
// Decoded pixels are capped per bitmap and per movie: a declared size is checked
// before anything of that size is allocated, inside the JPEG, PNG and GIF
// headers too. Damaged data gives what could be decoded or nothing, with one
// line of diagnostics; it never stops the movie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::swf::media {

// A byte vector whose resize leaves new bytes unset: decoders write every byte,
// and clearing a large bitmap first would cost as much as a fifth of its decode.
template <class T> struct UninitializedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitializedAllocator<U>; };
    UninitializedAllocator() = default;
    template <class U> UninitializedAllocator(const UninitializedAllocator<U>&) {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using PixelBuffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// Rows of `width` pixels, top to bottom, no padding: 4 bytes each in memory order
// R, G, B, A with premultiplied alpha, as the rasterizer's surfaces. A colour
// channel can exceed alpha where a DefineBitsLossless2 stores it so (the
// reference player draws such colours as they are); compositing must saturate.
struct Bitmap {
    int width = 0;
    int height = 0;
    PixelBuffer pixels;
    int rowPixels = 0; // pixels from one row to the next; 0: width (no padding)
};

// Pads the rows of a bitmap whose rows are a multiple of 1 KiB long, as many
// textures are: a rotated fill walks such a bitmap down its columns, and rows a
// power of two apart share the same few cache sets. The padding is zero.
void padRows(Bitmap& b);

// Tag codes of the bitmap tags.
namespace tag {
inline constexpr uint16_t DefineBits = 6;
inline constexpr uint16_t JPEGTables = 8;
inline constexpr uint16_t DefineBitsLossless = 20;
inline constexpr uint16_t DefineBitsJPEG2 = 21;
inline constexpr uint16_t DefineBitsJPEG3 = 35;
inline constexpr uint16_t DefineBitsLossless2 = 36;
inline constexpr uint16_t DefineBitsJPEG4 = 90;
} // namespace tag

// True for the tags that define a bitmap character.
bool isBitmapTag(uint16_t code);

struct Limits {
    // At most this many pixels in one bitmap (the reference player's own limit is
    // 16,777,215 pixels with sides up to 8,191).
    uint64_t maxPixelsPerBitmap = 16777216;
    // At most this many decoded pixels in all bitmaps of a movie (256 MiB of pixels).
    uint64_t maxPixelsPerMovie = 67108864;
};

struct Decoded {
    std::optional<Bitmap> bitmap; // none when nothing could be decoded or it is over a cap
    std::string diagnostic;       // one line when something was wrong (also with a bitmap)
};

// Decodes the bitmap characters of one movie, keeping its JPEGTables and the
// pixels spent so far. Not thread-safe; one per movie.
class BitmapDecoder {
public:
    explicit BitmapDecoder(Limits limits = {}) : limits_(limits) {}

    // Takes the body of the movie's JPEGTables tag (DefineBits images use it).
    void setJpegTables(std::span<const uint8_t> tables);

    // Decodes the body of a bitmap tag after its character id: `code` is the tag
    // code. Each bitmap returned counts against the movie's cap.
    Decoded decode(uint16_t code, std::span<const uint8_t> body);

    uint64_t pixelsDecoded() const { return spent_; }
    const Limits& limits() const { return limits_; }

private:
    Limits limits_;
    uint64_t spent_ = 0;
    std::vector<uint8_t> jpegTables_;
};

// The pieces, for tests and the benchmark. Each decodes straight (not
// premultiplied) RGBA and refuses images over `maxPixels` before allocating.
// On failure they return false with `error` set; `out` may then hold what could
// be decoded (a JPEG cut short decodes its top part).
bool decodeJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> image, uint64_t maxPixels,
                Bitmap& out, std::string& error);
bool decodePng(std::span<const uint8_t> data, uint64_t maxPixels, Bitmap& out, std::string& error);
bool decodeGif(std::span<const uint8_t> data, uint64_t maxPixels, Bitmap& out, std::string& error);

// One clean JPEG stream from the tables and image data SWF tags carry: a single
// SOI, the table and frame segments of both in order, the scans, one EOI. The
// erroneous EOI/SOI pairs that SWF writers put before and between streams are
// dropped.
std::vector<uint8_t> joinJpegStreams(std::span<const uint8_t> tables, std::span<const uint8_t> image);

} // namespace vexlo::swf::media
