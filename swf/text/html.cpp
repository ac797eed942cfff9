#include "swf/text/html.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace vexlo::swf::text {

char32_t nextCodePoint(std::string_view s, size_t& i) {
    const uint8_t c = uint8_t(s[i++]);
    if (c < 0x80)
        return c;
    const int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0)
        return 0xFFFD;
    char32_t cp = c & (0x3F >> n);
    for (int k = 0; k < n; ++k) {
        if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (uint8_t(s[i++]) & 0x3F);
    }
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

namespace {

// Collects spans and paragraphs up to the cap.
class Builder {
public:
    Builder(const CharFormat& f, const ParagraphFormat& p, size_t maxUnits) : max_(maxUnits) {
        out_.paragraphs.push_back({p, f, {}});
    }

    bool full() const { return units_ >= max_; }

    void add(char32_t c, const CharFormat& f) {
        if (pendingParagraph_)
            startParagraph(pendingFormat_, f);
        if (full()) {
            out_.cut = true;
            return;
        }
        ++units_;
        auto& spans = out_.paragraphs.back().spans;
        if (spans.empty() || !(spans.back().format == f))
            spans.push_back({{}, f});
        spans.back().text += c;
    }

    // A line break: a new paragraph in the same format.
    void breakLine(const ParagraphFormat& p, const CharFormat& f) {
        if (pendingParagraph_)
            startParagraph(pendingFormat_, f);
        startParagraph(p, f);
    }

    // The paragraph ends; the next one starts with the next text.
    void endParagraph(const ParagraphFormat& next) {
        pendingParagraph_ = true;
        pendingFormat_ = next;
    }

    // A block element opens: the current paragraph takes its format when still empty.
    void openBlock(const ParagraphFormat& p, const CharFormat& f) {
        Paragraph& cur = out_.paragraphs.back();
        if (!pendingParagraph_ && cur.spans.empty()) {
            cur.format = p;
            cur.start = f;
        } else {
            startParagraph(p, f);
        }
    }

    FormattedText take() { return std::move(out_); }

private:
    void startParagraph(const ParagraphFormat& p, const CharFormat& f) {
        pendingParagraph_ = false;
        if (full()) {
            out_.cut = true;
            return;
        }
        ++units_;
        out_.paragraphs.push_back({p, f, {}});
    }

    FormattedText out_;
    size_t units_ = 0;
    size_t max_;
    bool pendingParagraph_ = false;
    ParagraphFormat pendingFormat_;
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(uint8_t(c)));
    return out;
}

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The entity at s[i] == '&': its character and length, or 0 when it is not one.
size_t entity(std::string_view s, size_t i, char32_t& c) {
    const size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10)
        return 0;
    const std::string name = lower(s.substr(i + 1, semi - i - 1));
    if (name == "lt")
        c = '<';
    else if (name == "gt")
        c = '>';
    else if (name == "amp")
        c = '&';
    else if (name == "quot")
        c = '"';
    else if (name == "apos")
        c = '\'';
    else if (name == "nbsp")
        c = 0xA0;
    else if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const char* first = name.data() + (hex ? 2 : 1);
        uint32_t v = 0;
        auto [end, ec] = std::from_chars(first, name.data() + name.size(), v, hex ? 16 : 10);
        if (ec != std::errc() || end != name.data() + name.size() || v == 0 || v > 0x10FFFF)
            return 0;
        c = v;
    } else {
        return 0;
    }
    return semi - i + 1;
}

std::string decodeEntities(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c;
        const size_t n = s[i] == '&' ? entity(s, i, c) : 0;
        if (n) {
            appendUtf8(out, c);
            i += n - 1;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Tag {
    std::string name; // lower case
    bool closing = false;
    bool selfClosing = false;
    bool malformed = false;                                      // an attribute value without quotes
    std::vector<std::pair<std::string, std::string>> attributes; // names in lower case

    const std::string* attribute(std::string_view n) const {
        for (const auto& [k, v] : attributes)
            if (k == n)
                return &v;
        return nullptr;
    }
};

// Reads the tag between '<' and '>' (exclusive).
Tag readTag(std::string_view s) {
    Tag t;
    size_t i = 0;
    while (i < s.size() && space(s[i]))
        ++i;
    if (i < s.size() && s[i] == '/') {
        t.closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < s.size() && !space(s[i]) && s[i] != '/')
        ++i;
    t.name = lower(s.substr(nameStart, i - nameStart));
    while (i < s.size()) {
        while (i < s.size() && (space(s[i]) || s[i] == '/')) {
            if (s[i] == '/')
                t.selfClosing = true;
            ++i;
        }
        const size_t ks = i;
        while (i < s.size() && !space(s[i]) && s[i] != '=' && s[i] != '/')
            ++i;
        if (i == ks)
            break;
        std::string key = lower(s.substr(ks, i - ks));
        while (i < s.size() && space(s[i]))
            ++i;
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && space(s[i]))
                ++i;
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                const char q = s[i++];
                const size_t end = std::min(s.find(q, i), s.size());
                value = decodeEntities(s.substr(i, end - i));
                i = end < s.size() ? end + 1 : end;
            } else {
                const size_t vs = i;
                while (i < s.size() && !space(s[i]))
                    ++i;
                value = decodeEntities(s.substr(vs, i - vs));
                t.malformed = true;
            }
        }
        t.attributes.emplace_back(std::move(key), std::move(value));
    }
    return t;
}

float pixels(const std::string& v, float fallback) {
    const char* p = v.c_str();
    char* end = nullptr;
    const double d = std::strtod(p, &end);
    if (end == p || !(d > -100000 && d < 100000))
        return fallback;
    return float(d * 20);
}

bool hexColor(const std::string& v, Rgba& out) {
    // "#" then blanks, then hex digits up to the first other character; the last six count.
    std::string_view s = v;
    if (s.size() > 2 && (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X"))
        s.remove_prefix(2);
    else if (!s.empty() && s[0] == '#')
        s.remove_prefix(s.find_first_not_of(" \t", 1) == std::string_view::npos
                            ? s.size()
                            : s.find_first_not_of(" \t", 1));
    else
        return false;
    uint32_t rgb = 0;
    size_t digits = 0;
    for (char c : s) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0)
            break;
        rgb = (rgb << 4 | uint32_t(d)) & 0xFFFFFF;
        ++digits;
    }
    if (digits == 0)
        return false;
    out = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), out.a};
    return true;
}

Align alignOf(const std::string& v, Align fallback) {
    const std::string a = lower(v);
    return a == "left"      ? Align::Left
           : a == "right"   ? Align::Right
           : a == "center"  ? Align::Center
           : a == "justify" ? Align::Justify
                            : fallback;
}

struct Element {
    std::string name;
    CharFormat chars;
    ParagraphFormat paragraph;
};

// Open elements deeper than this are read as if they were not there.
constexpr size_t kMaxDepth = 256;

} // namespace

FormattedText plainText(std::string_view s, const CharFormat& format, const ParagraphFormat& paragraph,
                        size_t maxUnits) {
    Builder b(format, paragraph, maxUnits);
    size_t i = 0;
    while (i < s.size() && !b.full()) {
        const char32_t c = nextCodePoint(s, i);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i < s.size() && s[i] == '\n')
                ++i;
            b.breakLine(paragraph, format);
        } else {
            b.add(c, format);
        }
    }
    FormattedText out = b.take();
    out.cut = out.cut || i < s.size();
    return out;
}

FormattedText parseHtml(std::string_view s, const CharFormat& format, const ParagraphFormat& paragraph,
                        size_t maxUnits) {
    Builder b(format, paragraph, maxUnits);
    std::vector<Element> open{{"", format, paragraph}};
    size_t i = 0;
    while (i < s.size() && !b.full()) {
        const Element& top = open.back();
        const char ch = s[i];
        if (ch == '<') {
            const size_t close = s.find('>', i + 1);
            if (close == std::string_view::npos) { // not a tag: the rest is text
                b.add('<', top.chars);
                ++i;
                continue;
            }
            const Tag tag = readTag(s.substr(i + 1, close - i - 1));
            i = close + 1;
            if (tag.malformed) { // the document is not well formed: reading stops here
                i = s.size();
                break;
            }
            if (tag.name.empty() || tag.name[0] == '!' || tag.name[0] == '?')
                continue; // comments, declarations
            if (tag.closing) {
                auto it = std::find_if(open.rbegin(), open.rend() - 1,
                                       [&](const Element& e) { return e.name == tag.name; });
                if (it == open.rend() - 1)
                    continue; // closes nothing that is open
                open.erase(it.base() - 1, open.end());
                if (tag.name == "p" || tag.name == "li")
                    b.endParagraph(open.back().paragraph);
                continue;
            }
            if (tag.name == "br" || tag.name == "sbr") {
                b.breakLine(top.paragraph, top.chars);
                continue;
            }
            Element e{tag.name, top.chars, top.paragraph};
            bool known = true;
            if (tag.name == "p") {
                if (auto* a = tag.attribute("align"))
                    e.paragraph.align = alignOf(*a, e.paragraph.align);
                e.paragraph.bullet = false;
            } else if (tag.name == "li") {
                e.paragraph.bullet = true;
            } else if (tag.name == "font") {
                if (auto* a = tag.attribute("face"))
                    e.chars.face = *a;
                if (auto* a = tag.attribute("size")) {
                    const bool relative = !a->empty() && ((*a)[0] == '+' || (*a)[0] == '-');
                    const float v = pixels(*a, relative ? 0 : e.chars.size);
                    const float size = relative ? e.chars.size + v : v;
                    if (size > 0)
                        e.chars.size = std::min(size, 20000.0f);
                }
                if (auto* a = tag.attribute("color"))
                    hexColor(*a, e.chars.color);
                if (auto* a = tag.attribute("kerning"))
                    e.chars.kerning = *a == "1" || lower(*a) == "true";
            } else if (tag.name == "b") {
                e.chars.bold = true;
            } else if (tag.name == "i") {
                e.chars.italic = true;
            } else if (tag.name == "u") {
                e.chars.underline = true;
            } else if (tag.name == "a") {
                if (auto* a = tag.attribute("href"))
                    e.chars.url = *a;
            } else if (tag.name == "textformat") {
                ParagraphFormat& p = e.paragraph;
                if (auto* a = tag.attribute("leftmargin"))
                    p.leftMargin = std::max(0.0f, pixels(*a, p.leftMargin));
                if (auto* a = tag.attribute("rightmargin"))
                    p.rightMargin = std::max(0.0f, pixels(*a, p.rightMargin));
                if (auto* a = tag.attribute("indent"))
                    p.indent = pixels(*a, p.indent);
                if (auto* a = tag.attribute("blockindent"))
                    p.blockIndent = std::max(0.0f, pixels(*a, p.blockIndent));
                if (auto* a = tag.attribute("leading"))
                    p.leading = pixels(*a, p.leading);
                if (auto* a = tag.attribute("tabstops")) {
                    p.tabStops.clear();
                    size_t k = 0;
                    while (k < a->size() && p.tabStops.size() < 64) {
                        const size_t comma = std::min(a->find(',', k), a->size());
                        p.tabStops.push_back(pixels(a->substr(k, comma - k), 0));
                        k = comma + 1;
                    }
                }
            } else if (tag.name != "span" && tag.name != "img") {
                known = false;
            }
            if (!known || tag.selfClosing || open.size() >= kMaxDepth)
                continue;
            if (tag.name == "p" || tag.name == "li" || tag.name == "textformat")
                b.openBlock(e.paragraph, e.chars);
            open.push_back(std::move(e));
            continue;
        }
        if (ch == '&') {
            char32_t c;
            if (const size_t n = entity(s, i, c)) {
                b.add(c, top.chars);
                i += n;
                continue;
            }
        }
        const char32_t c = nextCodePoint(s, i);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i < s.size() && s[i] == '\n')
                ++i;
            b.breakLine(top.paragraph, top.chars);
        } else {
            b.add(c, top.chars);
        }
    }
    FormattedText out = b.take();
    out.cut = out.cut || i < s.size();
    return out;
}

} // namespace vexlo::swf::text
