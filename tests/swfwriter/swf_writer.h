// A small SWF writer for test fixtures: header variants, FWS/CWS/ZWS,
// frames, labels, sprites, placement and removal, raw tags, and helpers that
// damage the result (truncate, overwrite bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "swf/movie.h"
#include "swf/types.h"

namespace vexlo::swfwriter {

using Bytes = std::vector<uint8_t>;

// Little-endian bytes and MSB-first bit fields, the way SWF stores them.
class ByteWriter {
public:
    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void bytes(std::span<const uint8_t> b);
    void string(const std::string& s); // with the terminating zero
    // Bit fields; any byte-aligned write first flushes partial bits.
    void ub(uint32_t v, unsigned n);
    void sb(int32_t v, unsigned n);
    void flush();
    // Bits needed for a signed / unsigned value.
    static unsigned sbits(int32_t v);
    static unsigned ubits(uint32_t v);

    void rect(const swf::Rect& r);
    void matrix(const swf::Matrix& m);
    void cxform(const swf::ColorTransform& c, bool withAlpha);
    void rgb(const swf::Rgba& c);
    void rgba(const swf::Rgba& c);

    const Bytes& data();
    size_t size() const { return out_.size(); }

private:
    Bytes out_;
    uint8_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;
};

// One complete tag: short header when the body is under 63 bytes unless forceLong.
Bytes tag(uint16_t code, std::span<const uint8_t> body, bool forceLong = false);

// Tags of one timeline (the movie's or a sprite's).
class TimelineWriter {
public:
    void showFrame(int count = 1);
    void label(const std::string& name, bool namedAnchor = false);
    void background(const swf::Rgba& c);
    void placeObject1(uint16_t characterId, uint16_t depth, const swf::Matrix& m = {},
                      std::optional<swf::ColorTransform> cx = std::nullopt);
    // PlaceObject2, or PlaceObject3 when p.version == 3; writes the fields p holds.
    void place(const swf::PlaceObject& p);
    // Convenience: PlaceObject2 of a new character at depth.
    void place(uint16_t characterId, uint16_t depth, const swf::Matrix& m = {});
    void remove(uint16_t depth);                        // RemoveObject2
    void remove1(uint16_t characterId, uint16_t depth); // RemoveObject
    void raw(uint16_t code, std::span<const uint8_t> body, bool forceLong = false);
    void raw(const Bytes& completeTags); // already-encoded tags
    void end();
    // A DefineSprite of `sprite`'s tags (an End is added when missing).
    // frameCount defaults to the sprite's ShowFrame count.
    void defineSprite(uint16_t id, const TimelineWriter& sprite,
                      std::optional<uint16_t> frameCount = std::nullopt);
    // A minimal DefineShape (one filled rectangle) so that ids resolve.
    void defineRectShape(uint16_t id, const swf::Rect& bounds, const swf::Rgba& fill);

    uint16_t showFrames() const { return showFrames_; }
    const Bytes& tags() const { return tags_; }
    bool ended() const { return ended_; }

private:
    Bytes tags_;
    uint16_t showFrames_ = 0;
    bool ended_ = false;
};

struct HeaderOptions {
    uint8_t version = 10;
    swf::Rect stage{0, 550 * 20, 0, 400 * 20};
    uint16_t frameRate88 = 24 * 256;
    std::optional<uint16_t> frameCount;     // default: ShowFrame tags written
    std::optional<uint32_t> declaredLength; // default: the true uncompressed length
};

class SwfWriter : public TimelineWriter {
public:
    explicit SwfWriter(HeaderOptions header = {}) : header_(header) {}
    HeaderOptions& header() { return header_; }

    // The whole file. An End tag is appended unless one was written or withEnd is false.
    Bytes bytes(swf::Compression compression = swf::Compression::None, bool withEnd = true) const;

private:
    HeaderOptions header_;
};

// Button bodies (DefineButton, DefineButton2) for test fixtures.
struct ButtonRecordSpec {
    uint8_t states = 1; // up 1, over 2, down 4, hit 8
    uint16_t characterId = 0;
    uint16_t depth = 1;
    swf::Matrix matrix;
    swf::ColorTransform colorTransform; // DefineButton2 only
    Bytes filters;                      // DefineButton2: a FILTERLIST (count first); empty: none
    std::optional<uint8_t> blendMode;   // DefineButton2 only
};
struct ButtonCondSpec {
    uint16_t conditions = 0; // transition bits as DefineButton2 stores them
    uint8_t keyCode = 0;
    Bytes actions; // with their ending 0
};
Bytes defineButtonBody(uint16_t id, const std::vector<ButtonRecordSpec>& records, const Bytes& actions);
Bytes defineButton2Body(uint16_t id, bool trackAsMenu, const std::vector<ButtonRecordSpec>& records,
                        const std::vector<ButtonCondSpec>& conditions);

// Compression for hand-made containers. zlibCompress always works;
// lzmaCompress needs liblzma (native builds) and returns nullopt without it.
Bytes zlibCompress(std::span<const uint8_t> data);
// Raw LZMA1 data and its 5 property bytes, as ZWS stores them.
struct LzmaData {
    Bytes properties;
    Bytes data;
};
// The stream ends with an end marker (liblzma always writes one for raw LZMA1).
std::optional<LzmaData> lzmaCompress(std::span<const uint8_t> data, uint32_t preset = 6);
bool haveLzmaEncoder();

// Damage helpers.
Bytes truncated(Bytes b, size_t size);
Bytes overwritten(Bytes b, size_t offset, std::span<const uint8_t> with);

} // namespace vexlo::swfwriter
