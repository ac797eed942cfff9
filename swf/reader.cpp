#include "swf/reader.h"

#include <bit>
#include <cstring>

namespace vexlo::swf {

void Reader::seek(size_t pos) {
    bitCount_ = 0;
    if (pos > data_.size()) {
        overrun_ = true;
        pos = data_.size();
    }
    pos_ = pos;
}

void Reader::skip(size_t n) {
    bitCount_ = 0;
    if (n > remaining()) {
        overrun_ = true;
        pos_ = data_.size();
        return;
    }
    pos_ += n;
}

uint8_t Reader::u8() {
    bitCount_ = 0;
    if (pos_ >= data_.size()) {
        overrun_ = true;
        return 0;
    }
    return data_[pos_++];
}

uint16_t Reader::u16() {
    uint16_t lo = u8();
    uint16_t hi = u8();
    return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t Reader::u32() {
    uint32_t lo = u16();
    uint32_t hi = u16();
    return lo | (hi << 16);
}

uint64_t Reader::u64() {
    uint64_t lo = u32();
    uint64_t hi = u32();
    return lo | (hi << 32);
}

float Reader::f32() {
    return std::bit_cast<float>(u32());
}

double Reader::f64() {
    // SWF DOUBLE values inside tags are little-endian.
    return std::bit_cast<double>(u64());
}

uint32_t Reader::encodedU32() {
    uint32_t value = 0;
    for (unsigned i = 0; i < 5; ++i) {
        uint8_t b = u8();
        value |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    return value;
}

std::string Reader::string() {
    bitCount_ = 0;
    size_t start = pos_;
    while (pos_ < data_.size() && data_[pos_] != 0) {
        ++pos_;
    }
    std::string s(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
    if (pos_ < data_.size()) {
        ++pos_; // the terminator
    } else {
        overrun_ = true;
    }
    return s;
}

std::span<const uint8_t> Reader::bytes(size_t n) {
    bitCount_ = 0;
    if (n > remaining()) {
        overrun_ = true;
        n = remaining();
    }
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
}

std::span<const uint8_t> Reader::rest() {
    return bytes(remaining());
}

uint32_t Reader::ub(unsigned n) {
    if (n > 32) {
        // Wider fields do not exist in SWF; treat as damage.
        overrun_ = true;
        n = 32;
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (bitCount_ == 0) {
            if (pos_ >= data_.size()) {
                overrun_ = true;
                bitBuffer_ = 0;
            } else {
                bitBuffer_ = data_[pos_++];
            }
            bitCount_ = 8;
        }
        --bitCount_;
        value = (value << 1) | ((bitBuffer_ >> bitCount_) & 1u);
    }
    return static_cast<uint32_t>(value);
}

int32_t Reader::sb(unsigned n) {
    if (n == 0) {
        return 0;
    }
    uint32_t v = ub(n);
    if (n < 32 && (v & (1u << (n - 1))) != 0) {
        v |= ~((1u << n) - 1u);
    }
    return static_cast<int32_t>(v);
}

Rect Reader::rect() {
    align();
    unsigned n = ub(5);
    Rect r;
    r.xMin = sb(n);
    r.xMax = sb(n);
    r.yMin = sb(n);
    r.yMax = sb(n);
    align();
    return r;
}

Matrix Reader::matrix() {
    align();
    Matrix m;
    if (flag()) {
        unsigned n = ub(5);
        m.scaleX = fb(n);
        m.scaleY = fb(n);
    }
    if (flag()) {
        unsigned n = ub(5);
        m.rotateSkew0 = fb(n);
        m.rotateSkew1 = fb(n);
    }
    unsigned n = ub(5);
    m.translateX = sb(n);
    m.translateY = sb(n);
    align();
    return m;
}

namespace {
ColorTransform readCxform(Reader& r, bool withAlpha) {
    r.align();
    ColorTransform c;
    bool hasAdd = r.flag();
    bool hasMult = r.flag();
    unsigned n = r.ub(4);
    // Values are at most 16 bits wide (n <= 15), so they fit int16_t.
    auto v = [&] { return static_cast<int16_t>(r.sb(n)); };
    if (hasMult) {
        c.redMult = v();
        c.greenMult = v();
        c.blueMult = v();
        if (withAlpha) {
            c.alphaMult = v();
        }
    }
    if (hasAdd) {
        c.redAdd = v();
        c.greenAdd = v();
        c.blueAdd = v();
        if (withAlpha) {
            c.alphaAdd = v();
        }
    }
    r.align();
    return c;
}
} // namespace

ColorTransform Reader::cxform() {
    return readCxform(*this, false);
}
ColorTransform Reader::cxformAlpha() {
    return readCxform(*this, true);
}

Rgba Reader::rgb() {
    Rgba c;
    c.r = u8();
    c.g = u8();
    c.b = u8();
    return c;
}

Rgba Reader::rgba() {
    Rgba c = rgb();
    c.a = u8();
    return c;
}

Rgba Reader::argb() {
    Rgba c;
    c.a = u8();
    c.r = u8();
    c.g = u8();
    c.b = u8();
    return c;
}

} // namespace vexlo::swf
