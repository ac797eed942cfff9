// ID3 tags of an MP3 file, as scripts see them: the text frames and comments
// in the order the file has them. Read by hand because the decoding library
// keeps comments and text frames in separate lists, losing that order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vexlo::swf::audio {

struct Id3Frame {
    std::string id;   // "TIT2", "COMM", ...
    std::string text; // UTF-8; a comment's text without its description
};

// The text frames (T..., not TXXX) and COMM frames of the ID3v2.3 or v2.4 tag
// that starts `file`; when there is none, the fields of an ID3v1 tag at its
// end under the matching v2 names. Empty when the file has neither. Frames
// that are compressed, encrypted or run past the tag are skipped.
std::vector<Id3Frame> readId3(std::span<const uint8_t> file);

} // namespace vexlo::swf::audio
