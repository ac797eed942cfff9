/*
 * Serialises SWF data. ByteWriter packs little-endian integers and most-significant-first bit
 * fields into a byte buffer. TimelineWriter builds a list of complete tags for a movie or a
 * sprite, and SwfWriter puts the file header and optional zlib or LZMA compression around that
 * list. Bit fields gather in a partial byte, and every byte-aligned write first flushes it with
 * zero padding. TimelineWriter counts ShowFrame tags and notes an End tag, so frame counts and
 * closing End tags can be filled in when a sprite or file is finished.
 */
#include "tests/swfwriter/swf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef VEXLO_HAVE_LIBLZMA
#include <lzma.h>
#endif

namespace vexlo::swfwriter {

// Pads out any pending bits before the byte, so byte fields always start aligned.
void ByteWriter::u8(uint8_t v) {
    flush();
    out_.push_back(v);
}
// Little-endian: 0x1234 writes 0x34, then 0x12.
void ByteWriter::u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
}
void ByteWriter::u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
}
void ByteWriter::u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
}
void ByteWriter::bytes(std::span<const uint8_t> b) {
    flush();
    out_.insert(out_.end(), b.begin(), b.end());
}
void ByteWriter::string(const std::string& s) {
    flush();
    out_.insert(out_.end(), s.begin(), s.end());
    out_.push_back(0);
}

// Appends the low n bits of v, most significant first. A completed byte goes out at once, and the
// remainder waits in bitBuffer_. Bits of v above n are dropped.
void ByteWriter::ub(uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
        bitBuffer_ = static_cast<uint8_t>((bitBuffer_ << 1) | ((v >> i) & 1u));
        if (++bitCount_ == 8) {
            out_.push_back(bitBuffer_);
            bitBuffer_ = 0;
            bitCount_ = 0;
        }
    }
}
// Writes two's complement cut to n bits: -3 in 4 bits is 1101.
void ByteWriter::sb(int32_t v, unsigned n) {
    ub(static_cast<uint32_t>(v), n);
}

// Left-aligns the pending bits and pads with zeros, so three pending bits 101 become 10100000.
void ByteWriter::flush() {
    if (bitCount_ > 0) {
        out_.push_back(static_cast<uint8_t>(bitBuffer_ << (8 - bitCount_)));
        bitBuffer_ = 0;
        bitCount_ = 0;
    }
}

// Bit count of the value; 0 gives 0.
unsigned ByteWriter::ubits(uint32_t v) {
    return static_cast<unsigned>(std::bit_width(v));
}
// Negative values are measured by their ones' complement, and a sign bit is added. 3 needs 3 bits,
// -4 needs 3, -5 needs 4 and 0 needs 1.
unsigned ByteWriter::sbits(int32_t v) {
    uint32_t magnitude = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return static_cast<unsigned>(std::bit_width(magnitude)) + 1;
}

// n is the widest of the four values, stored in 5 bits. {0, 11000, 0, 8000} gives n = 15, so 5 +
// 60 bits padded to 9 bytes.
void ByteWriter::rect(const swf::Rect& r) {
    flush();
    unsigned n = std::max({sbits(r.xMin), sbits(r.xMax), sbits(r.yMin), sbits(r.yMax)});
    ub(n, 5);
    sb(r.xMin, n);
    sb(r.xMax, n);
    sb(r.yMin, n);
    sb(r.yMax, n);
    flush();
}

// Scale is written only when it differs from 65536 and rotation only when it is non-zero.
// Translation is always present, and with both values zero its width is 0, so no value bits
// follow.
void ByteWriter::matrix(const swf::Matrix& m) {
    flush();
    bool hasScale = m.scaleX != 65536 || m.scaleY != 65536;
    ub(hasScale, 1);
    if (hasScale) {
        unsigned n = std::max(sbits(m.scaleX), sbits(m.scaleY));
        ub(n, 5);
        sb(m.scaleX, n);
        sb(m.scaleY, n);
    }
    bool hasRotate = m.rotateSkew0 != 0 || m.rotateSkew1 != 0;
    ub(hasRotate, 1);
    if (hasRotate) {
        unsigned n = std::max(sbits(m.rotateSkew0), sbits(m.rotateSkew1));
        ub(n, 5);
        sb(m.rotateSkew0, n);
        sb(m.rotateSkew1, n);
    }
    unsigned n =
        (m.translateX == 0 && m.translateY == 0) ? 0 : std::max(sbits(m.translateX), sbits(m.translateY));
    ub(n, 5);
    sb(m.translateX, n);
    sb(m.translateY, n);
    flush();
}

// n starts at 1 and widens only over fields that will be written, with alpha counted only
// withAlpha. It is stored in 4 bits, with the add flag before the mult flag.
void ByteWriter::cxform(const swf::ColorTransform& c, bool withAlpha) {
    flush();
    bool hasMult =
        c.redMult != 256 || c.greenMult != 256 || c.blueMult != 256 || (withAlpha && c.alphaMult != 256);
    bool hasAdd = c.redAdd != 0 || c.greenAdd != 0 || c.blueAdd != 0 || (withAlpha && c.alphaAdd != 0);
    unsigned n = 1;
    auto widen = [&](int16_t v) { n = std::max(n, sbits(v)); };
    if (hasMult) {
        widen(c.redMult), widen(c.greenMult), widen(c.blueMult);
        if (withAlpha) {
            widen(c.alphaMult);
        }
    }
    if (hasAdd) {
        widen(c.redAdd), widen(c.greenAdd), widen(c.blueAdd);
        if (withAlpha) {
            widen(c.alphaAdd);
        }
    }
    ub(hasAdd, 1);
    ub(hasMult, 1);
    ub(n, 4);
    if (hasMult) {
        sb(c.redMult, n), sb(c.greenMult, n), sb(c.blueMult, n);
        if (withAlpha) {
            sb(c.alphaMult, n);
        }
    }
    if (hasAdd) {
        sb(c.redAdd, n), sb(c.greenAdd, n), sb(c.blueAdd, n);
        if (withAlpha) {
            sb(c.alphaAdd, n);
        }
    }
    flush();
}

void ByteWriter::rgb(const swf::Rgba& c) {
    u8(c.r);
    u8(c.g);
    u8(c.b);
}
void ByteWriter::rgba(const swf::Rgba& c) {
    rgb(c);
    u8(c.a);
}

// Flushes pending bits so the buffer is complete; the returned reference is to the writer's own
// buffer.
const Bytes& ByteWriter::data() {
    flush();
    return out_;
}

// The short form packs code and length into 16 bits when the body is under 63 bytes. A length of
// 63 is the long-form marker, so a 63-byte body takes the long form. Code 1 with an empty body
// gives 0x0040.
Bytes tag(uint16_t code, std::span<const uint8_t> body, bool forceLong) {
    ByteWriter w;
    if (body.size() < 0x3f && !forceLong) {
        w.u16(static_cast<uint16_t>((code << 6) | body.size()));
    } else {
        w.u16(static_cast<uint16_t>((code << 6) | 0x3f));
        w.u32(static_cast<uint32_t>(body.size()));
    }
    w.bytes(body);
    return w.data();
}

// Counts frames and notes End from the tag code, so showFrame and defineSprite need no separate
// bookkeeping.
void TimelineWriter::raw(uint16_t code, std::span<const uint8_t> body, bool forceLong) {
    Bytes t = tag(code, body, forceLong);
    tags_.insert(tags_.end(), t.begin(), t.end());
    if (code == swf::tag::ShowFrame) {
        ++showFrames_;
    }
    if (code == swf::tag::End) {
        ended_ = true;
    }
}

// Pre-built tags are appended unread, so a ShowFrame or End inside them is not counted.
void TimelineWriter::raw(const Bytes& completeTags) {
    tags_.insert(tags_.end(), completeTags.begin(), completeTags.end());
}

void TimelineWriter::showFrame(int count) {
    for (int i = 0; i < count; ++i) {
        raw(swf::tag::ShowFrame, {});
    }
}

void TimelineWriter::label(const std::string& name, bool namedAnchor) {
    ByteWriter w;
    w.string(name);
    if (namedAnchor) {
        w.u8(1);
    }
    raw(swf::tag::FrameLabel, w.data());
}

void TimelineWriter::background(const swf::Rgba& c) {
    ByteWriter w;
    w.rgb(c);
    raw(swf::tag::SetBackgroundColor, w.data());
}

void TimelineWriter::placeObject1(uint16_t characterId, uint16_t depth, const swf::Matrix& m,
                                  std::optional<swf::ColorTransform> cx) {
    ByteWriter w;
    w.u16(characterId);
    w.u16(depth);
    w.matrix(m);
    if (cx) {
        w.cxform(*cx, false);
    }
    raw(swf::tag::PlaceObject, w.data());
}

// Sets one flag bit for each optional field present and writes the fields in a fixed order.
// Version 3 adds a second flag byte, the class name after depth, and the trailing filter, blend,
// cache, visibility and background fields.
void TimelineWriter::place(const swf::PlaceObject& p) {
    ByteWriter w;
    const bool v3 = p.version == 3;
    uint8_t flags =
        static_cast<uint8_t>((p.clipActions ? 0x80 : 0) | (p.clipDepth ? 0x40 : 0) | (p.name ? 0x20 : 0) |
                             (p.ratio ? 0x10 : 0) | (p.colorTransform ? 0x08 : 0) | (p.matrix ? 0x04 : 0) |
                             (p.characterId ? 0x02 : 0) | (p.move ? 0x01 : 0));
    w.u8(flags);
    if (v3) {
        uint8_t flags2 = static_cast<uint8_t>((p.opaqueBackground ? 0x40 : 0) | (p.visible ? 0x20 : 0) |
                                              (p.hasImage ? 0x10 : 0) | (p.className ? 0x08 : 0) |
                                              (p.bitmapCache ? 0x04 : 0) | (p.blendMode ? 0x02 : 0) |
                                              (!p.filters.empty() ? 0x01 : 0));
        w.u8(flags2);
    }
    w.u16(p.depth);
    if (v3 && p.className) {
        w.string(*p.className);
    }
    if (p.characterId) {
        w.u16(*p.characterId);
    }
    if (p.matrix) {
        w.matrix(*p.matrix);
    }
    if (p.colorTransform) {
        w.cxform(*p.colorTransform, true);
    }
    if (p.ratio) {
        w.u16(*p.ratio);
    }
    if (p.name) {
        w.string(*p.name);
    }
    if (p.clipDepth) {
        w.u16(*p.clipDepth);
    }
    if (v3) {
        if (!p.filters.empty()) {
            // The filter count takes one byte; each filter is its id followed by its
            // already-encoded data.
            w.u8(static_cast<uint8_t>(p.filters.size()));
            for (const auto& f : p.filters) {
                w.u8(f.id);
                w.bytes(f.data);
            }
        }
        if (p.blendMode) {
            w.u8(*p.blendMode);
        }
        if (p.bitmapCache) {
            w.u8(*p.bitmapCache);
        }
        if (p.visible) {
            w.u8(*p.visible);
        }
        if (p.opaqueBackground) {
            const swf::Rgba& c = *p.opaqueBackground;
            // The opaque background is written alpha first, then RGB.
            w.u8(c.a);
            w.rgb(c);
        }
    }
    if (p.clipActions) {
        w.bytes(*p.clipActions);
    }
    raw(v3 ? swf::tag::PlaceObject3 : swf::tag::PlaceObject2, w.data());
}

// A PlaceObject2 that places a character with a matrix and sets no move flag.
void TimelineWriter::place(uint16_t characterId, uint16_t depth, const swf::Matrix& m) {
    swf::PlaceObject p;
    p.version = 2;
    p.characterId = characterId;
    p.depth = depth;
    p.matrix = m;
    place(p);
}

void TimelineWriter::remove(uint16_t depth) {
    ByteWriter w;
    w.u16(depth);
    raw(swf::tag::RemoveObject2, w.data());
}

void TimelineWriter::remove1(uint16_t characterId, uint16_t depth) {
    ByteWriter w;
    w.u16(characterId);
    w.u16(depth);
    raw(swf::tag::RemoveObject, w.data());
}

void TimelineWriter::end() {
    raw(swf::tag::End, {});
}

void TimelineWriter::defineSprite(uint16_t id, const TimelineWriter& sprite,
                                  std::optional<uint16_t> frameCount) {
    ByteWriter w;
    w.u16(id);
    // The frame count defaults to the sprite's counted ShowFrames.
    w.u16(frameCount.value_or(sprite.showFrames()));
    w.bytes(sprite.tags());
    if (!sprite.ended()) {
        // An End tag header, code 0 and length 0, added only when the sprite has none.
        w.u16(0); // End
    }
    raw(swf::tag::DefineSprite, w.data());
}

void TimelineWriter::defineRectShape(uint16_t id, const swf::Rect& b, const swf::Rgba& fill) {
    ByteWriter w;
    w.u16(id);
    w.rect(b);
    w.u8(1); // one fill style: solid
    w.u8(0x00);
    w.rgb(fill);
    w.u8(0);    // no line styles
    w.ub(1, 4); // fill bits
    w.ub(0, 4); // line bits
    // Style change record: move to (xMin, yMin) and select fill style 1.
    unsigned mb = std::max(ByteWriter::sbits(b.xMin), ByteWriter::sbits(b.yMin));
    w.ub(0, 1);    // not an edge
    w.ub(0x05, 5); // new styles 0, line style 0, fill style 1, fill style 0 no, move to
    w.ub(mb, 5);
    w.sb(b.xMin, mb);
    w.sb(b.yMin, mb);
    w.ub(1, 1); // fillStyle1 index
    auto line = [&](int32_t dx, int32_t dy) {
        unsigned n = std::max({ByteWriter::sbits(dx), ByteWriter::sbits(dy), 2u});
        w.ub(1, 1); // edge
        w.ub(1, 1); // straight
        w.ub(n - 2, 4);
        // Diagonal deltas use the general-line form; axis-aligned ones use the short form, which
        // stores a vertical flag and one delta.
        if (dx != 0 && dy != 0) {
            w.ub(1, 1);
            w.sb(dx, n);
            w.sb(dy, n);
        } else {
            w.ub(0, 1);
            w.ub(dx == 0 ? 1 : 0, 1); // vertical?
            w.sb(dx == 0 ? dy : dx, n);
        }
    };
    const int32_t width = b.xMax - b.xMin, height = b.yMax - b.yMin;
    line(width, 0);
    line(0, height);
    line(-width, 0);
    line(0, -height);
    w.ub(0, 6); // end of shape
    raw(swf::tag::DefineShape, w.data());
}

Bytes SwfWriter::bytes(swf::Compression compression, bool withEnd) const {
    ByteWriter body;
    // Everything after the 8-byte header: stage, frame rate, frame count, tags and, when asked and
    // missing, an End.
    body.rect(header_.stage);
    body.u16(header_.frameRate88);
    body.u16(header_.frameCount.value_or(showFrames()));
    body.bytes(tags());
    if (withEnd && !ended()) {
        body.u16(0);
    }
    const Bytes& rest = body.data();
    // The length field is the uncompressed total, rest + 8, unless declaredLength overrides it.
    const uint32_t length = header_.declaredLength.value_or(static_cast<uint32_t>(rest.size() + 8));
    ByteWriter out;
    out.u8(compression == swf::Compression::None ? 'F' : compression == swf::Compression::Zlib ? 'C' : 'Z');
    out.u8('W');
    out.u8('S');
    out.u8(header_.version);
    out.u32(length);
    if (compression == swf::Compression::None) {
        out.bytes(rest);
    } else if (compression == swf::Compression::Zlib) {
        out.bytes(zlibCompress(rest));
    } else {
        // LZMA output is preceded by its compressed size and the properties bytes. A failed or
        // absent encoder makes the whole result empty.
        auto lz = lzmaCompress(rest);
        if (!lz) {
            return {};
        }
        out.u32(static_cast<uint32_t>(lz->data.size()));
        out.bytes(lz->properties);
        out.bytes(lz->data);
    }
    return out.data();
}

Bytes zlibCompress(std::span<const uint8_t> data) {
    // compressBound gives the worst-case size, and the buffer is cut back to what compress2
    // actually wrote.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

bool haveLzmaEncoder() {
#ifdef VEXLO_HAVE_LIBLZMA
    return true;
#else
    return false;
#endif
}

// Encodes raw LZMA1 with the preset's options and returns the five encoded properties bytes apart
// from the stream. Output room starts at 1.5 times the input plus 1024 bytes, so 1000 bytes start
// with 2524. It doubles each time lzma_code returns LZMA_OK, keeping what was already written.
std::optional<LzmaData> lzmaCompress(std::span<const uint8_t> data, uint32_t preset) {
#ifdef VEXLO_HAVE_LIBLZMA
    lzma_options_lzma options;
    // lzma_lzma_preset returns true for a preset it does not support.
    if (lzma_lzma_preset(&options, preset)) {
        return std::nullopt;
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    LzmaData result;
    result.properties.resize(5);
    if (lzma_properties_encode(filters, result.properties.data()) != LZMA_OK) {
        return std::nullopt;
    }
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) {
        return std::nullopt;
    }
    result.data.resize(data.size() + data.size() / 2 + 1024);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = result.data.data();
    strm.avail_out = result.data.size();
    lzma_ret rc = lzma_code(&strm, LZMA_FINISH);
    while (rc == LZMA_OK) {
        size_t used = result.data.size() - strm.avail_out;
        result.data.resize(result.data.size() * 2);
        strm.next_out = result.data.data() + used;
        strm.avail_out = result.data.size() - used;
        rc = lzma_code(&strm, LZMA_FINISH);
    }
    // Trims to the bytes written; any result other than LZMA_STREAM_END is then reported as
    // nullopt.
    result.data.resize(result.data.size() - strm.avail_out);
    lzma_end(&strm);
    if (rc != LZMA_STREAM_END) {
        return std::nullopt;
    }
    return result;
#else
    (void)data;
    (void)preset;
    return std::nullopt;
#endif
}

// Cuts to size bytes; a size past the end leaves b as it was.
Bytes truncated(Bytes b, size_t size) {
    b.resize(std::min(size, b.size()));
    return b;
}

// Replaces bytes from offset on. Bytes that would land past the end are dropped and never
// appended.
Bytes overwritten(Bytes b, size_t offset, std::span<const uint8_t> with) {
    for (size_t i = 0; i < with.size() && offset + i < b.size(); ++i) {
        b[offset + i] = with[i];
    }
    return b;
}

namespace {

// Writes each record, then a zero byte that ends the list. Only the low four state bits are kept.
// The filter and blend flags and fields, and the colour transform, are written only for
// DefineButton2.
void buttonRecords(ByteWriter& w, const std::vector<ButtonRecordSpec>& records, bool two) {
    for (const ButtonRecordSpec& r : records) {
        uint8_t flags = r.states & 0x0F;
        if (two && !r.filters.empty())
            flags |= 0x10;
        if (two && r.blendMode)
            flags |= 0x20;
        w.u8(flags);
        w.u16(r.characterId);
        w.u16(r.depth);
        w.matrix(r.matrix);
        if (two) {
            w.cxform(r.colorTransform, true);
            if (!r.filters.empty())
                w.bytes(r.filters);
            if (r.blendMode)
                w.u8(*r.blendMode);
        }
    }
    w.u8(0);
}

} // namespace

Bytes defineButtonBody(uint16_t id, const std::vector<ButtonRecordSpec>& records, const Bytes& actions) {
    ByteWriter w;
    w.u16(id);
    buttonRecords(w, records, false);
    w.bytes(actions);
    return w.data();
}

Bytes defineButton2Body(uint16_t id, bool trackAsMenu, const std::vector<ButtonRecordSpec>& records,
                        const std::vector<ButtonCondSpec>& conditions) {
    ByteWriter rec;
    buttonRecords(rec, records, true);
    ByteWriter w;
    w.u16(id);
    w.u8(trackAsMenu ? 1 : 0);
    // Offset from this field to the first condition, which counts its own 2 bytes plus the
    // records; 0 when there are no conditions.
    w.u16(conditions.empty() ? 0 : uint16_t(2 + rec.size()));
    w.bytes(rec.data());
    for (size_t i = 0; i < conditions.size(); ++i) {
        const ButtonCondSpec& c = conditions[i];
        const bool last = i + 1 == conditions.size();
        // Each condition starts with its own size, 4 header bytes plus its actions, so the next
        // one can be found; the last writes 0.
        w.u16(last ? 0 : uint16_t(4 + c.actions.size()));
        // Condition flags take the low 9 bits and the key code sits above them.
        w.u16(uint16_t((c.conditions & 0x1FF) | (c.keyCode << 9)));
        w.bytes(c.actions);
    }
    return w.data();
}

} // namespace vexlo::swfwriter
