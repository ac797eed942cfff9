#include "swf/avm1/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vexlo::swf::avm1 {

std::string numberToString(double n) {
    if (std::isnan(n))
        return "NaN";
    if (std::isinf(n))
        return n < 0 ? "-Infinity" : "Infinity";
    if (n == 0)
        return "0";
    // Whole numbers under 1e15 print as their digits: skip the general formatting.
    if (std::fabs(n) < 1e15 && n == std::trunc(n))
        return std::to_string(int64_t(n));
    // 15 significant digits. Rounding up never passes the largest double: MAX_VALUE
    // prints as 1.79769313486231e+308.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.16e", n);
    // buf: [-]d.dddddddddddddddde[+-]xx
    std::string s(buf);
    bool negative = s[0] == '-';
    if (negative)
        s.erase(0, 1);
    size_t e = s.find('e');
    int exp = std::atoi(s.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.')
            digits += s[i];
    // Above 1 the digits are the exactly rounded ones; below 1 they are those of the number
    // divided by its power of ten, whose rounding tips halves up (1.234567891234565e-6 ends in 457).
    char exact[40];
    const bool scale = exp < 0 && exp >= -308; // where the power of ten is itself a normal number
    const double scaled = scale ? std::fabs(n) / std::pow(10.0, exp) : std::fabs(n);
    std::snprintf(exact, sizeof exact, "%.14e", scaled);
    const int scaledExp = std::atoi(std::strchr(exact, 'e') + 1);
    bool roundUp = exact[0] != digits[0] || std::strncmp(exact + 2, digits.c_str() + 1, 14) != 0 ||
                   (scale && scaledExp != 0);
    digits.resize(15);
    if (roundUp && !(exp == 308 && digits >= "179769313486231")) {
        int k = 14;
        while (k >= 0 && digits[size_t(k)] == '9')
            digits[size_t(k--)] = '0';
        if (k >= 0) {
            ++digits[size_t(k)];
        } else {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exp;
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    if (exp >= 15 || exp < -5) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        out += std::to_string(exp < 0 ? -exp : exp);
    } else if (exp < 0) {
        out += "0.";
        out.append(size_t(-exp - 1), '0');
        out += digits;
    } else {
        if (digits.size() <= size_t(exp) + 1) {
            out += digits;
            out.append(size_t(exp) + 1 - digits.size(), '0');
        } else {
            out.append(digits, 0, size_t(exp) + 1);
            out += '.';
            out.append(digits, size_t(exp) + 1, std::string::npos);
        }
    }
    return out;
}

std::string numberToRadix(double n, int radix) {
    if (radix == 10 || radix < 2 || radix > 36)
        return numberToString(n);
    if (std::isnan(n) || std::isinf(n))
        return numberToString(n);
    // The integer part, as the reference does for non-decimal radixes.
    int32_t v = toInt32(n);
    bool negative = v < 0;
    uint32_t u = negative ? uint32_t(0) - uint32_t(v) : uint32_t(v);
    std::string out;
    do {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % uint32_t(radix)]);
        u /= uint32_t(radix);
    } while (u);
    if (negative)
        out.insert(out.begin(), '-');
    return out;
}

namespace {
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
int digitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}
} // namespace

double stringToNumber(std::string_view s, int swfVersion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    // SWF 4 reads text that is no number as 0.
    const double bad = swfVersion >= 5 ? nan : 0;
    if (i == s.size())
        return bad;
    // Hexadecimal from SWF 6 on: "0x" right at the start, its sign after it ("0x-2");
    // leading spaces or a sign before it make the text no number.
    if (swfVersion >= 6) {
        size_t j = i;
        bool neg = false;
        if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            j = 2;
            if (j < s.size() && (s[j] == '-' || s[j] == '+'))
                neg = s[j++] == '-';
            if (j == s.size())
                return bad;
            double v = 0;
            for (; j < s.size(); ++j) {
                int d = digitValue(s[j]);
                if (d >= 16)
                    return bad;
                v = v * 16 + d;
            }
            // Hex text is read as a 32-bit integer.
            return double(toInt32(neg ? -v : v));
        }
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) {
            neg = s[j] == '-';
            ++j;
        }
        if (j + 1 < s.size() && (s[j] == '0') && (s[j + 1] == 'x' || s[j + 1] == 'X'))
            return bad;
        if (i == 0 && j + 1 < s.size() && s[j] == '0') { // leading spaces make " 077" decimal
            bool octal = true;
            for (size_t k = j + 1; k < s.size(); ++k)
                octal = octal && s[k] >= '0' && s[k] <= '7';
            if (octal) {
                double v = 0;
                for (size_t k = j + 1; k < s.size(); ++k)
                    v = v * 8 + (s[k] - '0');
                return double(toInt32(neg ? -v : v));
            }
        }
    }
    if (swfVersion < 5) {
        // SWF 4 reads the number the text starts with ("150a" is 150).
        std::string text(s.substr(i));
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str())
            return 0;
        for (const char* p = text.c_str(); p < end; ++p)
            if (*p == 'x' || *p == 'X' || *p == 'n' || *p == 'N' || *p == 'i' || *p == 'I')
                return 0; // strtod's hex, nan and inf forms are not numbers here
        return v;
    }
    size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    size_t digitsBefore = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digitsBefore;
    }
    size_t digitsAfter = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digitsAfter;
        }
    }
    if (digitsBefore + digitsAfter == 0)
        return bad;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '-' || s[k] == '+'))
            ++k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9')
            ++k;
        // An exponent mark without digits counts as no exponent ("2e" and "2e-" are 2).
        i = k;
    }
    size_t end = i; // strtod reads "2e" as 2
    // Trailing spaces make the text no number, unlike leading ones.
    if (i != s.size())
        return bad;
    std::string text(s.substr(start, end - start));
    return std::strtod(text.c_str(), nullptr);
}

int32_t toInt32(double d) {
    if (!std::isfinite(d))
        return 0;
    double t = std::trunc(d);
    double m = std::fmod(t, 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    uint32_t u = static_cast<uint32_t>(m);
    return static_cast<int32_t>(u);
}

uint32_t toUint32(double d) {
    return static_cast<uint32_t>(toInt32(d));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string foldCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

} // namespace vexlo::swf::avm1

namespace vexlo::swf::avm1 {

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = (c & 0x07u) << 18 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12 |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            n = 4;
        } else {
            cp = c; // a stray byte stands for itself
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace vexlo::swf::avm1
