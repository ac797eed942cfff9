// The bitmap tags: their fields, the zlib parts, alpha, and the pixel caps.
#include "swf/media/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <zlib.h>

namespace vexlo::swf::media {

namespace {

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Inflates at most `want` bytes into `out` (resized to what arrived). True when
// all `want` bytes arrived; a damaged or short stream keeps what came before
// the damage.
bool inflateExactly(std::span<const uint8_t> in, size_t want, std::vector<uint8_t>& out) {
    out.assign(want, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        out.clear();
        return false;
    }
    size_t got = 0;
    size_t fed = 0;
    int rc = Z_OK;
    while (got < want && rc == Z_OK) {
        // zlib counts in 32-bit units: feed and drain in pieces.
        if (z.avail_in == 0 && fed < in.size()) {
            size_t n = std::min<size_t>(in.size() - fed, 1u << 30);
            z.next_in = const_cast<Bytef*>(in.data() + fed);
            z.avail_in = uInt(n);
            fed += n;
        }
        size_t room = std::min<size_t>(want - got, 1u << 30);
        z.next_out = out.data() + got;
        z.avail_out = uInt(room);
        rc = inflate(&z, Z_NO_FLUSH);
        got += room - z.avail_out;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed >= in.size()) {
            break; // input ran out
        }
        if (rc == Z_BUF_ERROR) {
            rc = Z_OK;
        }
    }
    inflateEnd(&z);
    out.resize(got);
    return got == want;
}

uint8_t premultiply(uint8_t c, uint8_t a) {
    return uint8_t(c * a / 255); // truncated, as the reference player stores them
}

void premultiplyAll(Bitmap& b) {
    for (size_t i = 0; i + 3 < b.pixels.size(); i += 4) {
        uint8_t a = b.pixels[i + 3];
        if (a != 255) {
            b.pixels[i + 0] = premultiply(b.pixels[i + 0], a);
            b.pixels[i + 1] = premultiply(b.pixels[i + 1], a);
            b.pixels[i + 2] = premultiply(b.pixels[i + 2], a);
        }
    }
}

enum class Kind { Jpeg, Png, Gif };

Kind sniff(std::span<const uint8_t> d) {
    static constexpr uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (d.size() >= 8 && std::memcmp(d.data(), png, 8) == 0) {
        return Kind::Png;
    }
    if (d.size() >= 6 && std::memcmp(d.data(), "GIF8", 4) == 0) {
        return Kind::Gif;
    }
    return Kind::Jpeg;
}

std::string join(const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : a + "; " + b;
}

} // namespace

void padRows(Bitmap& b) {
    // One cache line more per row spreads consecutive rows over every cache set.
    constexpr size_t kPad = 16;
    if (b.rowPixels != 0 || b.width <= 0 || b.height <= 0 || (size_t(b.width) * 4) % 1024 != 0)
        return;
    const size_t w = size_t(b.width), h = size_t(b.height), stride = w + kPad;
    if (b.pixels.size() != w * h * 4 || stride > size_t(INT32_MAX))
        return;
    try {
        b.pixels.resize(stride * h * 4);
    } catch (const std::bad_alloc&) {
        return; // left unpadded: only slower to draw
    }
    uint8_t* p = b.pixels.data();
    // From the last row up, each row moves down past the rows still before it.
    for (size_t y = h; y-- > 0;) {
        std::memmove(p + y * stride * 4, p + y * w * 4, w * 4);
        std::memset(p + (y * stride + w) * 4, 0, kPad * 4);
    }
    b.rowPixels = int(stride);
}

bool isBitmapTag(uint16_t code) {
    return code == tag::DefineBits || code == tag::DefineBitsJPEG2 || code == tag::DefineBitsJPEG3 ||
           code == tag::DefineBitsJPEG4 || code == tag::DefineBitsLossless ||
           code == tag::DefineBitsLossless2;
}

void BitmapDecoder::setJpegTables(std::span<const uint8_t> tables) {
    jpegTables_.assign(tables.begin(), tables.end());
}

Decoded BitmapDecoder::decode(uint16_t code, std::span<const uint8_t> body) {
    Decoded result;
    const uint64_t movieLeft = limits_.maxPixelsPerMovie > spent_ ? limits_.maxPixelsPerMovie - spent_ : 0;
    const uint64_t cap = std::min(limits_.maxPixelsPerBitmap, movieLeft);
    const bool movieCapped = movieLeft < limits_.maxPixelsPerBitmap;
    auto overCap = [&](uint64_t w, uint64_t h) {
        result.diagnostic = "bitmap of " + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels is over " +
                            (movieCapped ? "the movie's pixel budget" : "the cap per bitmap") + "; not drawn";
        return result;
    };

    Bitmap bitmap;
    std::string error;

    if (code == tag::DefineBitsLossless || code == tag::DefineBitsLossless2) {
        const bool withAlpha = code == tag::DefineBitsLossless2;
        if (body.size() < 5) {
            result.diagnostic = "lossless bitmap header cut short";
            return result;
        }
        const unsigned format = body[0];
        const uint64_t w = le16(body.data() + 1), h = le16(body.data() + 3);
        if (format != 3 && format != 4 && format != 5) {
            result.diagnostic = "lossless bitmap format " + std::to_string(format) + " is not defined";
            return result;
        }
        if (w == 0 || h == 0) {
            result.diagnostic = "lossless bitmap of 0 pixels";
            return result;
        }
        if (w * h > cap) {
            return overCap(w, h);
        }
        size_t offset = 5;
        size_t colours = 0;
        if (format == 3) {
            if (body.size() < 6) {
                result.diagnostic = "lossless bitmap header cut short";
                return result;
            }
            colours = size_t(body[5]) + 1;
            offset = 6;
        }
        const size_t entry = withAlpha ? 4 : 3;
        const size_t rowBytes = format == 3   ? (w + 3) & ~size_t(3)
                                : format == 4 ? (w * 2 + 3) & ~size_t(3)
                                              : w * 4;
        const size_t tableBytes = colours * entry;
        std::vector<uint8_t> raw;
        bool complete = inflateExactly(body.subspan(offset), tableBytes + rowBytes * h, raw);
        if (!complete) {
            error = "lossless bitmap data damaged or cut short";
        }
        bitmap.width = int(w);
        bitmap.height = int(h);
        bitmap.pixels.assign(size_t(w * h * 4), 0);
        const size_t rows =
            raw.size() > tableBytes ? std::min<size_t>(h, (raw.size() - tableBytes) / rowBytes) : 0;
        bool indexPastTable = false;
        for (size_t y = 0; y < rows; ++y) {
            const uint8_t* src = raw.data() + tableBytes + y * rowBytes;
            uint8_t* dst = bitmap.pixels.data() + y * w * 4;
            for (size_t x = 0; x < w; ++x, dst += 4) {
                if (format == 3) {
                    size_t i = src[x];
                    if (i >= colours) {
                        indexPastTable = true;
                        continue; // left transparent
                    }
                    const uint8_t* c = raw.data() + i * entry;
                    dst[0] = c[0];
                    dst[1] = c[1];
                    dst[2] = c[2];
                    dst[3] = withAlpha ? c[3] : 255;
                } else if (format == 4) {
                    unsigned v = (unsigned(src[x * 2]) << 8) | src[x * 2 + 1];
                    unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                    dst[0] = uint8_t((r << 3) | (r >> 2));
                    dst[1] = uint8_t((g << 3) | (g >> 2));
                    dst[2] = uint8_t((b << 3) | (b >> 2));
                    dst[3] = 255;
                } else {
                    const uint8_t* p = src + x * 4; // (A or reserved), R, G, B
                    dst[0] = p[1];
                    dst[1] = p[2];
                    dst[2] = p[3];
                    dst[3] = withAlpha ? p[0] : 255;
                }
            }
        }
        if (indexPastTable) {
            error = join(error, "colour indices past the colour table");
        }
        if (rows == 0 && !complete) {
            result.diagnostic = error;
            return result;
        }
    } else if (code == tag::DefineBits || code == tag::DefineBitsJPEG2 || code == tag::DefineBitsJPEG3 ||
               code == tag::DefineBitsJPEG4) {
        std::span<const uint8_t> image = body;
        std::span<const uint8_t> alpha;
        bool hasAlphaField = code == tag::DefineBitsJPEG3 || code == tag::DefineBitsJPEG4;
        if (hasAlphaField) {
            const size_t head = code == tag::DefineBitsJPEG4 ? 6 : 4; // JPEG4 adds a deblocking value, unused
            if (body.size() < head) {
                result.diagnostic = "JPEG bitmap header cut short";
                return result;
            }
            size_t alphaOffset = le32(body.data());
            size_t imageEnd = std::min(body.size(), head + alphaOffset);
            if (head + alphaOffset > body.size()) {
                error = "alpha offset past the tag";
            }
            image = body.subspan(head, imageEnd - head);
            alpha = body.subspan(imageEnd);
        }
        Kind kind = code == tag::DefineBits ? Kind::Jpeg : sniff(image);
        bool ok = false;
        std::string decodeError;
        if (kind == Kind::Png) {
            ok = decodePng(image, cap, bitmap, decodeError);
        } else if (kind == Kind::Gif) {
            ok = decodeGif(image, cap, bitmap, decodeError);
        } else {
            std::span<const uint8_t> tables =
                code == tag::DefineBits ? std::span<const uint8_t>(jpegTables_) : std::span<const uint8_t>();
            ok = decodeJpeg(tables, image, cap, bitmap, decodeError);
        }
        if (!ok) {
            error = join(error, decodeError);
            if (decodeError.find("over the cap") != std::string::npos) {
                result.diagnostic =
                    (movieCapped ? "over the movie's pixel budget: " : "over the cap per bitmap: ") +
                    decodeError + "; not drawn";
                return result;
            }
        }
        if (bitmap.pixels.empty()) {
            result.diagnostic = error.empty() ? "bitmap decoded to nothing" : error;
            return result;
        }
        if (kind != Kind::Jpeg) {
            premultiplyAll(bitmap); // PNG and GIF carry straight alpha; an alpha plane is not used with them
        } else if (hasAlphaField && !alpha.empty()) {
            // The JPEG's colours are premultiplied by the plane already; where a writer
            // got that wrong, colour is clamped to alpha as the reference player does.
            const size_t n = size_t(bitmap.width) * size_t(bitmap.height);
            std::vector<uint8_t> a;
            if (!inflateExactly(alpha, n, a)) {
                error = join(error, "alpha plane damaged or cut short");
            }
            for (size_t i = 0; i < a.size(); ++i) {
                uint8_t* p = bitmap.pixels.data() + i * 4;
                p[0] = std::min(p[0], a[i]);
                p[1] = std::min(p[1], a[i]);
                p[2] = std::min(p[2], a[i]);
                p[3] = a[i];
            }
        }
    } else {
        result.diagnostic = "tag " + std::to_string(code) + " defines no bitmap";
        return result;
    }

    spent_ += uint64_t(bitmap.width) * uint64_t(bitmap.height);
    result.diagnostic = error;
    result.bitmap = std::move(bitmap);
    return result;
}

} // namespace vexlo::swf::media
