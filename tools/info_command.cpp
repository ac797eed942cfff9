#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "swf/load.h"
#include "tools/commands.h"

namespace vexlo::tools {

namespace {

// JSON string body: escapes quotes, backslashes and control characters, and
// replaces bytes that are not UTF-8 (labels in old files use ANSI code pages).
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            size_t n = (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
            bool valid = n > 0 && i + n <= s.size() && c >= 0xc2 && c <= 0xf4;
            for (size_t k = 1; valid && k < n; ++k) {
                valid = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
            }
            if (valid) {
                out.append(s, i, n);
                i += n;
            } else {
                out += "\\ufffd";
                ++i;
            }
        }
    }
    return out + "\"";
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string hexColor(const swf::Rgba& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

struct Label {
    size_t frame;
    const swf::Frame* f;
};

std::vector<Label> labelsOf(const swf::Timeline& t) {
    std::vector<Label> out;
    for (size_t i = 0; i < t.frames.size(); ++i) {
        if (!t.frames[i].label.empty()) {
            out.push_back({i, &t.frames[i]});
        }
    }
    return out;
}

void printJson(const swf::Movie& m) {
    const swf::Header& h = m.header;
    std::string s = "{";
    s += "\"version\": " + std::to_string(h.version);
    s += ", \"compression\": \"" + std::string(swf::compressionName(h.compression)) + "\"";
    s += ", \"declared_length\": " + std::to_string(h.declaredLength);
    s += ", \"stage_px\": [" + number(h.stage.width() / 20.0) + ", " + number(h.stage.height() / 20.0) + "]";
    s += ", \"stage_twips\": [" + std::to_string(h.stage.xMin) + ", " + std::to_string(h.stage.yMin) + ", " +
         std::to_string(h.stage.xMax) + ", " + std::to_string(h.stage.yMax) + "]";
    s += ", \"frame_rate\": " + number(h.frameRate);
    s += ", \"header_frames\": " + std::to_string(h.frameCount);
    s += ", \"show_frames\": " + std::to_string(m.timeline.showFrames);
    s += ", \"background\": " + (m.background ? "\"" + hexColor(*m.background) + "\"" : std::string("null"));
    s += ", \"labels\": [";
    bool first = true;
    for (const Label& l : labelsOf(m.timeline)) {
        s += first ? "" : ", ";
        first = false;
        s += "{\"frame\": " + std::to_string(l.frame) + ", \"name\": " + jsonString(l.f->label) +
             (l.f->namedAnchor ? ", \"anchor\": true" : "") + "}";
    }
    s += "], \"tags\": {";
    first = true;
    for (const auto& [name, count] : m.tagCounts) {
        s += first ? "" : ", ";
        first = false;
        s += jsonString(name) + ": " + std::to_string(count);
    }
    s += "}, \"sprites\": " + std::to_string(m.sprites.size());
    s += ", \"characters\": " + std::to_string(m.dictionary.size());
    s += ", \"error\": " + (m.errors.empty() ? std::string("null") : jsonString(m.errorText()));
    s += ", \"errors\": [";
    for (size_t i = 0; i < m.errors.size(); ++i) {
        s += (i ? ", " : "") + jsonString(m.errors[i].text());
    }
    s += "]}\n";
    std::fputs(s.c_str(), stdout);
}

void printText(const std::string& path, const swf::Movie& m) {
    const swf::Header& h = m.header;
    std::printf("file:         %s\n", path.c_str());
    std::printf("version:      %d\n", h.version);
    const size_t actual = m.bytes ? m.bytes->size() : 0;
    std::printf("compression:  %s, %zu bytes uncompressed", swf::compressionName(h.compression), actual);
    if (actual != h.declaredLength) {
        std::printf(" (the header says %u)", h.declaredLength);
    }
    std::printf("\n");
    std::printf("stage:        %s x %s px\n", number(h.stage.width() / 20.0).c_str(),
                number(h.stage.height() / 20.0).c_str());
    std::printf("frame rate:   %s fps\n", number(h.frameRate).c_str());
    std::printf("frames:       %u in the header, %u ShowFrame tags%s\n", h.frameCount, m.timeline.showFrames,
                h.frameCount != m.timeline.showFrames ? " (they differ)" : "");
    std::printf("background:   %s\n", m.background ? hexColor(*m.background).c_str() : "none");
    std::printf("labels:      ");
    auto labels = labelsOf(m.timeline);
    if (labels.empty()) {
        std::printf(" none");
    }
    for (const Label& l : labels) {
        std::printf(" %zu \"%s\"%s", l.frame, l.f->label.c_str(), l.f->namedAnchor ? " (anchor)" : "");
    }
    std::printf("\nsprites:      %zu, characters: %zu\n", m.sprites.size(), m.dictionary.size());
    std::printf("tags:\n");
    for (const auto& [name, count] : m.tagCounts) {
        std::printf("  %-30s %u\n", name.c_str(), count);
    }
    if (m.errors.empty()) {
        std::printf("errors:       none\n");
    }
    for (const auto& e : m.errors) {
        std::printf("error:        %s\n", e.text().c_str());
    }
}

} // namespace

int runInfo(int argc, char** argv) {
    std::string path;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (path.empty()) {
            path = argv[i];
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: vexlo-swf info FILE [--json]\n");
        return 2;
    }
    swf::Movie movie = swf::loadFile(path);
    if (!movie.valid) {
        std::fprintf(stderr, "vexlo-swf: %s: %s\n", path.c_str(), movie.errorText().c_str());
        return 1;
    }
    if (json) {
        printJson(movie);
    } else {
        printText(path, movie);
    }
    // A movie readable up to a fault still prints, but the status and
    // standard error say it was damaged.
    if (!movie.errors.empty()) {
        std::fprintf(stderr, "vexlo-swf: %s: %s\n", path.c_str(), movie.errorText().c_str());
        return 3;
    }
    return 0;
}

} // namespace vexlo::tools
