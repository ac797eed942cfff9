// Images that scripts load as movies (loadMovie of a JPEG, PNG or GIF file).
//
// A loaded image becomes a movie of its own: one frame holding the image as a
// bitmap character and a rectangle filled with it, the image's size at the
// movie's origin (1 pixel = 20 twips). Everything that draws, measures or
// removes a loaded movie then serves images too, and the pixels are decoded
// only where every other bitmap is, under the same caps. Only the header of the
// image is read here, for its size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "swf/movie.h"

namespace vexlo::swf {

struct ImageInfo {
    enum class Format : uint8_t { Jpeg, Png, Gif };
    Format format = Format::Png;
    int width = 0;  // pixels
    int height = 0; // pixels
};

// Sides beyond this are refused before any movie is made (the reference player
// itself draws no bitmap with a side over 8,191 pixels).
inline constexpr int kMaxImageSide = 8191;

// The format and pixel size of a JPEG, PNG or GIF image from its header;
// nullopt with `error` set when the bytes are none of these or name no size.
std::optional<ImageInfo> readImageInfo(std::span<const uint8_t> bytes, std::string& error);

// The one-frame movie showing `bytes` at its origin; `version` is the SWF version
// it claims (that of the movie loading it). Movie::valid is false, with `error`
// set, when the bytes are not an image readImageInfo accepts.
Movie imageMovie(std::span<const uint8_t> bytes, uint8_t version, std::string& error);

} // namespace vexlo::swf
