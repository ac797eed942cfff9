// Bounds-checked reader over SWF bytes and bit fields. Reading past the end
// never touches memory outside the span: it sets the overrun flag and yields
// zeros, so parsers can read a whole record and check ok() once afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "swf/types.h"

namespace vexlo::swf {

class Reader {
public:
    Reader() = default;
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    // Byte position of the next byte-aligned read (a partly read byte counts as read).
    size_t pos() const { return pos_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    bool atEnd() const { return remaining() == 0; }
    // False once any read went past the end.
    bool ok() const { return !overrun_; }
    std::span<const uint8_t> data() const { return data_; }

    // Moves to an absolute byte position (clamped to the end, overrun if beyond).
    void seek(size_t pos);
    void skip(size_t n);

    // Byte-aligned reads (little-endian). Each one first drops any partly read bits.
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int8_t s8() { return static_cast<int8_t>(u8()); }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    int32_t s32() { return static_cast<int32_t>(u32()); }
    float f32();
    double f64();
    // EncodedU32: 1 to 5 bytes, 7 bits each, low bits first.
    uint32_t encodedU32();
    // Fixed 8.8 and 16.16 as raw integers.
    int16_t fixed8() { return s16(); }
    int32_t fixed16() { return s32(); }
    // Zero-terminated string; at the end of the data without a terminator it
    // returns what was there and sets the overrun flag.
    std::string string();
    // n bytes as a sub-span; fewer (and overrun) when the data ends first.
    std::span<const uint8_t> bytes(size_t n);
    // Everything from the current position to the end.
    std::span<const uint8_t> rest();

    // Bit fields, most significant bit first. n may be 0..32.
    uint32_t ub(unsigned n);
    int32_t sb(unsigned n);
    int32_t fb(unsigned n) { return sb(n); } // 16.16 fixed, sign-extended
    bool flag() { return ub(1) != 0; }
    void align() { bitCount_ = 0; }

    // Compound records as the SWF format defines them.
    Rect rect();
    Matrix matrix();
    ColorTransform cxform();      // CXFORM (no alpha)
    ColorTransform cxformAlpha(); // CXFORMWITHALPHA
    Rgba rgb();
    Rgba rgba();
    Rgba argb();

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    uint32_t bitBuffer_ = 0;
    unsigned bitCount_ = 0;
    bool overrun_ = false;
};

} // namespace vexlo::swf
