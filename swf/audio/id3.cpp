#include "swf/audio/id3.h"

#include <algorithm>

namespace vexlo::swf::audio {

namespace {

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// One string of encoding `enc` from `at`, up to its terminator; `at` moves past it.
std::string readString(std::span<const uint8_t> d, size_t& at, uint8_t enc) {
    std::string out;
    if (enc == 1 || enc == 2) {
        bool big = enc == 2;
        if (at + 1 < d.size() &&
            ((d[at] == 0xff && d[at + 1] == 0xfe) || (d[at] == 0xfe && d[at + 1] == 0xff))) {
            big = d[at] == 0xfe;
            at += 2;
        }
        uint32_t high = 0;
        while (at + 1 < d.size()) {
            uint32_t u = big ? (d[at] << 8 | d[at + 1]) : (d[at + 1] << 8 | d[at]);
            at += 2;
            if (u == 0) {
                break;
            }
            if (u >= 0xd800 && u < 0xdc00) {
                high = u;
                continue;
            }
            if (u >= 0xdc00 && u < 0xe000) {
                if (high != 0) {
                    appendUtf8(out, 0x10000 + ((high - 0xd800) << 10) + (u - 0xdc00));
                }
                high = 0;
                continue;
            }
            high = 0;
            appendUtf8(out, u);
        }
        return out;
    }
    while (at < d.size() && d[at] != 0) {
        if (enc == 3) {
            out += static_cast<char>(d[at]);
        } else {
            appendUtf8(out, d[at]);
        }
        ++at;
    }
    ++at;
    return out;
}

uint32_t syncsafe(const uint8_t* p) {
    return (p[0] & 0x7fu) << 21 | (p[1] & 0x7fu) << 14 | (p[2] & 0x7fu) << 7 | (p[3] & 0x7fu);
}

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

std::vector<Id3Frame> readV2(std::span<const uint8_t> file) {
    std::vector<Id3Frame> out;
    const uint8_t version = file[3];
    const uint8_t flags = file[5];
    size_t size = std::min<size_t>(syncsafe(&file[6]), file.size() - 10);
    std::vector<uint8_t> tag(file.begin() + 10, file.begin() + 10 + static_cast<ptrdiff_t>(size));
    if ((flags & 0x80) != 0 && version == 3) {
        // Unsynchronisation: every FF 00 stands for FF.
        std::vector<uint8_t> plain;
        for (size_t i = 0; i < tag.size(); ++i) {
            plain.push_back(tag[i]);
            if (tag[i] == 0xff && i + 1 < tag.size() && tag[i + 1] == 0) {
                ++i;
            }
        }
        tag = std::move(plain);
    }
    size_t at = 0;
    if ((flags & 0x40) != 0 && tag.size() >= 4) {
        at = version == 4 ? syncsafe(tag.data()) : be32(tag.data()) + 4;
    }
    while (at + 10 <= tag.size() && tag[at] != 0) {
        std::string id(reinterpret_cast<const char*>(&tag[at]), 4);
        size_t length = version == 4 ? syncsafe(&tag[at + 4]) : be32(&tag[at + 4]);
        uint16_t frameFlags = static_cast<uint16_t>(tag[at + 8] << 8 | tag[at + 9]);
        at += 10;
        if (length > tag.size() - at) {
            break;
        }
        std::span<const uint8_t> body(tag.data() + at, length);
        at += length;
        bool packed = version == 4 ? (frameFlags & 0x000c) != 0 : (frameFlags & 0x00c0) != 0;
        if (version == 4 && (frameFlags & 0x0001) != 0 && body.size() >= 4) {
            body = body.subspan(4); // the data length indicator
        }
        if (packed || body.empty() || out.size() >= 256) {
            continue;
        }
        uint8_t enc = body[0];
        size_t p = 1;
        if (id[0] == 'T' && id != "TXXX") {
            out.push_back({id, readString(body, p, enc)});
        } else if (id == "COMM" && body.size() >= 4) {
            p = 4; // encoding, language
            readString(body, p, enc);
            out.push_back({id, readString(body, p, enc)});
        }
    }
    return out;
}

// ID3v1: 128 bytes at the end, fixed fields padded with zeros or spaces.
std::vector<Id3Frame> readV1(std::span<const uint8_t> file) {
    std::vector<Id3Frame> out;
    const uint8_t* t = file.data() + file.size() - 128;
    auto field = [&](size_t from, size_t length, const char* id) {
        std::string s;
        for (size_t i = from; i < from + length && t[i] != 0; ++i) {
            appendUtf8(s, t[i]);
        }
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        if (!s.empty()) {
            out.push_back({id, s});
        }
    };
    field(3, 30, "TIT2");
    field(33, 30, "TPE1");
    field(63, 30, "TALB");
    field(93, 4, "TYER");
    bool track = t[125] == 0 && t[126] != 0; // ID3v1.1
    field(97, track ? 28 : 30, "COMM");
    if (track) {
        out.push_back({"TRCK", std::to_string(t[126])});
    }
    return out;
}

} // namespace

std::vector<Id3Frame> readId3(std::span<const uint8_t> file) {
    if (file.size() >= 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3' &&
        (file[3] == 3 || file[3] == 4)) {
        return readV2(file);
    }
    if (file.size() >= 128 && file[file.size() - 128] == 'T' && file[file.size() - 127] == 'A' &&
        file[file.size() - 126] == 'G') {
        return readV1(file);
    }
    return {};
}

} // namespace vexlo::swf::audio
