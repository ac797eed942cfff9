#include "tools/png.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vexlo::tools {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    put32(out, uint32_t(size));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start, uInt(size + 4));
    put32(out, uint32_t(crc));
}

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

} // namespace

std::vector<uint8_t> encodePng(const uint8_t* rgba, int width, int height, int stride) {
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    uint8_t ihdr[13];
    ihdr[0] = uint8_t(uint32_t(width) >> 24);
    ihdr[1] = uint8_t(uint32_t(width) >> 16);
    ihdr[2] = uint8_t(uint32_t(width) >> 8);
    ihdr[3] = uint8_t(width);
    ihdr[4] = uint8_t(uint32_t(height) >> 24);
    ihdr[5] = uint8_t(uint32_t(height) >> 16);
    ihdr[6] = uint8_t(uint32_t(height) >> 8);
    ihdr[7] = uint8_t(height);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // RGBA
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // not interlaced
    putChunk(out, "IHDR", ihdr, sizeof ihdr);

    // The "up" filter suits flat vector art well and costs next to nothing.
    size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> raw((rowBytes + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = raw.data() + (rowBytes + 1) * size_t(y);
        const uint8_t* row = rgba + ptrdiff_t(stride) * y;
        if (y == 0) {
            dst[0] = 0;
            std::memcpy(dst + 1, row, rowBytes);
        } else {
            const uint8_t* prev = row - stride;
            dst[0] = 2;
            for (size_t i = 0; i < rowBytes; ++i)
                dst[1 + i] = uint8_t(row[i] - prev[i]);
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK)
        packedSize = 0;
    putChunk(out, "IDAT", packed.data(), packedSize);
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

bool writePng(const std::string& path, const uint8_t* rgba, int width, int height, int stride,
              std::string& error) {
    std::vector<uint8_t> bytes = encodePng(rgba, width, height, stride);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

bool decodePng(const uint8_t* data, size_t size, Image& out, std::string& error) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = -1, interlace = 0;
    std::vector<uint8_t> palette; // RGBA entries
    std::vector<uint8_t> idat;
    int trnsGrey = -1, trnsR = -1, trnsG = -1, trnsB = -1;
    bool sawHeader = false, sawEnd = false;
    size_t pos = 8;
    while (pos + 12 <= size && !sawEnd) {
        uint32_t len = get32(data + pos);
        if (len > size - pos - 12) {
            error = "truncated PNG chunk";
            return false;
        }
        const uint8_t* type = data + pos + 4;
        const uint8_t* body = data + pos + 8;
        if (!std::memcmp(type, "IHDR", 4)) {
            if (len < 13) {
                error = "bad PNG header";
                return false;
            }
            width = get32(body);
            height = get32(body + 4);
            depth = body[8];
            colorType = body[9];
            interlace = body[12];
            sawHeader = true;
        } else if (!std::memcmp(type, "PLTE", 4)) {
            palette.clear();
            for (uint32_t i = 0; i + 2 < len; i += 3) {
                palette.insert(palette.end(), {body[i], body[i + 1], body[i + 2], 255});
            }
        } else if (!std::memcmp(type, "tRNS", 4)) {
            if (colorType == 3) {
                for (uint32_t i = 0; i < len && i * 4 + 3 < palette.size(); ++i)
                    palette[i * 4 + 3] = body[i];
            } else if (colorType == 0 && len >= 2) {
                trnsGrey = (body[0] << 8) | body[1];
            } else if (colorType == 2 && len >= 6) {
                trnsR = (body[0] << 8) | body[1];
                trnsG = (body[2] << 8) | body[3];
                trnsB = (body[4] << 8) | body[5];
            }
        } else if (!std::memcmp(type, "IDAT", 4)) {
            idat.insert(idat.end(), body, body + len);
        } else if (!std::memcmp(type, "IEND", 4)) {
            sawEnd = true;
        }
        pos += 12 + size_t(len);
    }
    if (!sawHeader) {
        error = "PNG without header";
        return false;
    }
    if (interlace != 0) {
        error = "interlaced PNG is not supported";
        return false;
    }
    int channels = 0;
    switch (colorType) {
    case 0:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 3:
        channels = 1;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        error = "unknown PNG colour type";
        return false;
    }
    bool depthOk = depth == 8 || depth == 16 ||
                   ((colorType == 0 || colorType == 3) && (depth == 1 || depth == 2 || depth == 4));
    if (!depthOk || (colorType == 3 && depth == 16)) {
        error = "unsupported PNG bit depth";
        return false;
    }
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        error = "unsupported PNG size";
        return false;
    }
    if (colorType == 3 && palette.empty()) {
        error = "palette PNG without palette";
        return false;
    }
    size_t bitsPerPixel = size_t(channels) * size_t(depth);
    size_t rowBytes = (size_t(width) * bitsPerPixel + 7) / 8;
    size_t bpp = bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1;
    std::vector<uint8_t> raw((rowBytes + 1) * height);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        error = "zlib failure";
        return false;
    }
    zs.next_in = idat.data();
    zs.avail_in = uInt(idat.size());
    zs.next_out = raw.data();
    zs.avail_out = uInt(raw.size());
    int rc = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR) || zs.avail_out != 0) {
        error = "corrupt PNG image data";
        return false;
    }

    std::vector<uint8_t> prev(rowBytes, 0), cur(rowBytes);
    out.width = int(width);
    out.height = int(height);
    out.rgba.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = raw.data() + (rowBytes + 1) * y;
        int filter = src[0];
        ++src;
        for (size_t i = 0; i < rowBytes; ++i) {
            int a = i >= bpp ? cur[i - bpp] : 0;
            int b = prev[i];
            int c = i >= bpp ? prev[i - bpp] : 0;
            int v = src[i];
            switch (filter) {
            case 0:
                break;
            case 1:
                v += a;
                break;
            case 2:
                v += b;
                break;
            case 3:
                v += (a + b) / 2;
                break;
            case 4:
                v += paeth(a, b, c);
                break;
            default:
                error = "bad PNG filter";
                return false;
            }
            cur[i] = uint8_t(v);
        }
        uint8_t* dst = out.rgba.data() + size_t(y) * width * 4;
        auto sample = [&](uint32_t x, int ch) -> int {
            if (depth == 16)
                return cur[(size_t(x) * channels + ch) * 2];
            if (depth == 8)
                return cur[size_t(x) * channels + ch];
            size_t bit = size_t(x) * depth;
            int shift = 8 - depth - int(bit % 8);
            return (cur[bit / 8] >> shift) & ((1 << depth) - 1);
        };
        auto sample16 = [&](uint32_t x, int ch) -> int {
            if (depth == 16)
                return (cur[(size_t(x) * channels + ch) * 2] << 8) | cur[(size_t(x) * channels + ch) * 2 + 1];
            return sample(x, ch);
        };
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = dst + size_t(x) * 4;
            switch (colorType) {
            case 0: {
                int g = sample(x, 0);
                if (depth < 8)
                    g = g * 255 / ((1 << depth) - 1);
                p[0] = p[1] = p[2] = uint8_t(g);
                p[3] = sample16(x, 0) == trnsGrey ? 0 : 255;
                break;
            }
            case 2:
                p[0] = uint8_t(sample(x, 0));
                p[1] = uint8_t(sample(x, 1));
                p[2] = uint8_t(sample(x, 2));
                p[3] =
                    (sample16(x, 0) == trnsR && sample16(x, 1) == trnsG && sample16(x, 2) == trnsB) ? 0 : 255;
                break;
            case 3: {
                size_t idx = size_t(sample(x, 0));
                if (idx * 4 + 3 < palette.size())
                    std::memcpy(p, palette.data() + idx * 4, 4);
                else
                    p[3] = 255;
                break;
            }
            case 4:
                p[0] = p[1] = p[2] = uint8_t(sample(x, 0));
                p[3] = uint8_t(sample(x, 1));
                break;
            case 6:
                for (int ch = 0; ch < 4; ++ch)
                    p[ch] = uint8_t(sample(x, ch));
                break;
            }
        }
        std::swap(prev, cur);
    }
    return true;
}

bool readPng(const std::string& path, Image& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodePng(bytes.data(), bytes.size(), out, error);
}

} // namespace vexlo::tools
