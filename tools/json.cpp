#include "tools/json.h"

#include <cstdint>
#include <cstdlib>

namespace vexlo::tools {

namespace {

constexpr int kMaxNesting = 64;

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    bool parse(Json& out, std::string& error) {
        if (!value(out, 0) || (space(), pos_ != s_.size())) {
            error = "bad JSON near byte " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    void space() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool eat(char c) {
        space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }
    static void utf8(uint32_t c, std::string& out) {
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
    bool hex4(uint32_t& out) {
        if (pos_ + 4 > s_.size())
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    bool string(std::string& out) {
        if (!eat('"'))
            return false;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size())
                return false;
            const char e = s_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t c1 = 0;
                if (!hex4(c1))
                    return false;
                if (c1 >= 0xD800 && c1 < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
                    pos_ += 2;
                    uint32_t c2 = 0;
                    if (!hex4(c2) || c2 < 0xDC00 || c2 >= 0xE000)
                        return false;
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                }
                utf8(c1, out);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool value(Json& v, int depth) {
        if (depth > kMaxNesting)
            return false;
        space();
        if (pos_ >= s_.size())
            return false;
        const char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            v.kind = Json::Object;
            if (eat('}'))
                return true;
            do {
                std::string key;
                if (!string(key) || !eat(':') || !value(v.object[key], depth + 1))
                    return false;
            } while (eat(','));
            return eat('}');
        }
        if (c == '[') {
            ++pos_;
            v.kind = Json::Array;
            if (eat(']'))
                return true;
            do {
                if (!value(v.array.emplace_back(), depth + 1))
                    return false;
            } while (eat(','));
            return eat(']');
        }
        if (c == '"') {
            v.kind = Json::String;
            return string(v.string);
        }
        if (literal("true") || literal("false")) {
            v.kind = Json::Bool;
            v.boolean = c == 't';
            return true;
        }
        if (literal("null"))
            return true;
        const size_t start = pos_;
        while (pos_ < s_.size() &&
               std::string_view("+-0123456789.eE").find(s_[pos_]) != std::string_view::npos)
            ++pos_;
        if (pos_ == start)
            return false;
        const std::string number(s_.substr(start, pos_ - start));
        char* end = nullptr;
        v.kind = Json::Number;
        v.number = std::strtod(number.c_str(), &end);
        return end == number.c_str() + number.size();
    }

    std::string_view s_;
    size_t pos_ = 0;
};

} // namespace

bool parseJson(std::string_view text, Json& out, std::string& error) {
    return Parser(text).parse(out, error);
}

} // namespace vexlo::tools
