#include "swf/image_movie.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "swf/load.h"

namespace vexlo::swf {

namespace {

uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}
uint32_t le16(const uint8_t* p) {
    return uint32_t(p[1]) << 8 | p[0];
}

// The frame header of the first SOF segment; markers before it are skipped by
// their lengths, the fill bytes between them too.
bool jpegSize(std::span<const uint8_t> d, uint32_t& w, uint32_t& h) {
    size_t p = 2;
    while (p + 4 <= d.size()) {
        if (d[p] != 0xFF)
            return false;
        const uint8_t m = d[p + 1];
        if (m == 0xFF) {
            ++p;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) { // no length follows these
            p += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) // the end or the scan came before any frame header
            return false;
        const size_t len = be16(&d[p + 2]);
        if (len < 2)
            return false;
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (len < 7 || p + 9 > d.size())
                return false;
            h = be16(&d[p + 5]);
            w = be16(&d[p + 7]);
            return true;
        }
        p += 2 + len;
    }
    return false;
}

// The logical screen, widened to the first image's frame as the decoder widens it.
bool gifSize(std::span<const uint8_t> d, uint32_t& w, uint32_t& h) {
    if (d.size() < 13)
        return false;
    uint32_t sw = le16(&d[6]), sh = le16(&d[8]);
    size_t p = 13;
    if (d[10] & 0x80)
        p += 3u << ((d[10] & 7) + 1);
    while (p < d.size()) {
        const uint8_t b = d[p];
        if (b == 0x21) { // an extension: its label, then sub-blocks up to an empty one
            p += 2;
            while (p < d.size() && d[p] != 0)
                p += size_t(d[p]) + 1;
            ++p;
        } else if (b == 0x2C) {
            if (p + 9 > d.size())
                return false;
            const uint32_t left = le16(&d[p + 1]), top = le16(&d[p + 3]);
            const uint32_t iw = le16(&d[p + 5]), ih = le16(&d[p + 7]);
            if (iw == 0 || ih == 0)
                return false;
            w = std::max(sw, left + iw);
            h = std::max(sh, top + ih);
            return true;
        } else {
            return false; // the trailer or damage before any image
        }
    }
    return false;
}

// Bits written most significant first, as SWF records pack them.
class BitWriter {
public:
    void bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = uint8_t(acc_ << 1 | ((v >> i) & 1));
            if (++used_ == 8)
                flush();
        }
    }
    void sbits(int32_t v, int n) { bits(uint32_t(v), n); }
    void align() {
        if (used_)
            bits(0, 8 - used_);
    }
    void u8(uint8_t v) {
        align();
        out.push_back(v);
    }
    void u16(uint32_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    std::vector<uint8_t> out;

private:
    void flush() {
        out.push_back(acc_);
        acc_ = 0;
        used_ = 0;
    }
    uint8_t acc_ = 0;
    int used_ = 0;
};

// Bits a signed field needs for `v`.
int signedBits(int64_t v) {
    int n = 1;
    while (n < 32 && (v < -(int64_t(1) << (n - 1)) || v >= (int64_t(1) << (n - 1))))
        ++n;
    return n;
}

void rect(BitWriter& w, int32_t xmax, int32_t ymax) {
    const int n = std::max(signedBits(xmax), signedBits(ymax));
    w.bits(uint32_t(n), 5);
    w.sbits(0, n);
    w.sbits(xmax, n);
    w.sbits(0, n);
    w.sbits(ymax, n);
    w.align();
}

void tagHeader(BitWriter& w, uint16_t code, size_t length) {
    w.u16(uint32_t(code) << 6 | 0x3F); // always the long form: simplest, and images are long
    w.u32(uint32_t(length));
}

// A straight edge, split where one record's delta cannot reach (17 signed bits).
void edge(BitWriter& w, int32_t dx, int32_t dy) {
    constexpr int32_t kStep = 65535;
    while (dx != 0 || dy != 0) {
        const int32_t sx = std::clamp(dx, -kStep, kStep), sy = std::clamp(dy, -kStep, kStep);
        const int n = std::max(2, signedBits(sx != 0 ? sx : sy));
        w.bits(1, 1); // an edge
        w.bits(1, 1); // straight
        w.bits(uint32_t(n - 2), 4);
        w.bits(0, 1); // vertical or horizontal only
        w.bits(sx == 0 ? 1 : 0, 1);
        w.sbits(sx != 0 ? sx : sy, n);
        dx -= sx;
        dy -= sy;
    }
}

} // namespace

std::optional<ImageInfo> readImageInfo(std::span<const uint8_t> d, std::string& error) {
    static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ImageInfo info;
    uint32_t w = 0, h = 0;
    bool sized = false;
    if (d.size() >= 8 && std::memcmp(d.data(), kPng, 8) == 0) {
        info.format = ImageInfo::Format::Png;
        if (d.size() >= 24 && std::memcmp(&d[12], "IHDR", 4) == 0) {
            w = be32(&d[16]);
            h = be32(&d[20]);
            sized = true;
        }
    } else if (d.size() >= 6 &&
               (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0)) {
        info.format = ImageInfo::Format::Gif;
        sized = gifSize(d, w, h);
    } else if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        info.format = ImageInfo::Format::Jpeg;
        sized = jpegSize(d, w, h);
    } else {
        error = "not a movie or an image";
        return std::nullopt;
    }
    if (!sized) {
        error = "an image whose header names no size";
        return std::nullopt;
    }
    if (w == 0 || h == 0 || w > uint32_t(kMaxImageSide) || h > uint32_t(kMaxImageSide)) {
        error = "an image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels, not drawn";
        return std::nullopt;
    }
    info.width = int(w);
    info.height = int(h);
    return info;
}

Movie imageMovie(std::span<const uint8_t> bytes, uint8_t version, std::string& error) {
    Movie none;
    const std::optional<ImageInfo> info = readImageInfo(bytes, error);
    if (!info)
        return none;
    const int32_t tw = info->width * 20, th = info->height * 20;
    constexpr uint16_t kBitmapId = 1, kShapeId = 2;

    BitWriter m;
    for (char c : {'F', 'W', 'S'})
        m.u8(uint8_t(c));
    m.u8(version);
    m.u32(0); // the file length, set at the end
    rect(m, tw, th);
    m.u16(12 << 8); // frame rate 12 (8.8): a loaded movie plays at its host's rate anyway
    m.u16(1);

    // The bitmap: JPEG, PNG and GIF data all stand whole in this tag.
    tagHeader(m, 21 /* DefineBitsJPEG2 */, 2 + bytes.size());
    m.u16(kBitmapId);
    m.out.insert(m.out.end(), bytes.begin(), bytes.end());

    // A rectangle of the image's size filled with it, unsmoothed and clipped, one
    // pixel to 20 twips.
    BitWriter s;
    s.u16(kShapeId);
    rect(s, tw, th);
    s.u8(1);    // one fill style
    s.u8(0x43); // clipped bitmap, not smoothed
    s.u16(kBitmapId);
    const int32_t scale = 20 << 16; // 16.16
    const int sn = signedBits(scale);
    s.bits(1, 1); // has scale
    s.bits(uint32_t(sn), 5);
    s.sbits(scale, sn);
    s.sbits(scale, sn);
    s.bits(0, 1); // no rotation
    s.bits(0, 5); // no translation
    s.align();
    s.u8(0);      // no line styles
    s.bits(1, 4); // fill index bits
    s.bits(0, 4); // line index bits
    // Move to the origin with fill style 1, then round the rectangle clockwise.
    s.bits(0, 1);
    s.bits(0b00011, 5); // no new styles, no line, fill 1, no fill 0, move
    s.bits(1, 5);
    s.sbits(0, 1);
    s.sbits(0, 1);
    s.bits(1, 1);
    edge(s, tw, 0);
    edge(s, 0, th);
    edge(s, -tw, 0);
    edge(s, 0, -th);
    s.bits(0, 6); // end of shape
    s.align();
    tagHeader(m, tag::DefineShape, s.out.size());
    m.out.insert(m.out.end(), s.out.begin(), s.out.end());

    tagHeader(m, 26 /* PlaceObject2 */, 5);
    m.u8(0x02); // has a character
    m.u16(1);   // depth
    m.u16(kShapeId);
    tagHeader(m, tag::ShowFrame, 0);
    tagHeader(m, tag::End, 0);

    const uint32_t length = uint32_t(m.out.size());
    for (int i = 0; i < 4; ++i)
        m.out[4 + i] = uint8_t(length >> (8 * i));
    Movie movie = load(m.out);
    if (!movie.ok()) {
        error = "the image could not stand as a movie: " + movie.errorText();
        return none;
    }
    return movie;
}

} // namespace vexlo::swf
