// UTF-8 <-> UTF-16 for the movie view hosts, and the address rules they share.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vexlo::win32::movietext {

inline std::wstring widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

enum class SourceType { Empty, LocalPath, Http, Unsupported };

// A scheme is two or more letters before "://" or ":" so that "C:\a.swf" stays a path.
inline SourceType classifySource(std::string_view s) {
    if (s.empty())
        return SourceType::Empty;
    size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon < 2)
        return SourceType::LocalPath;
    for (size_t i = 0; i < colon; ++i) {
        char c = s[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return SourceType::LocalPath;
    }
    std::string scheme;
    for (size_t i = 0; i < colon; ++i)
        scheme += static_cast<char>(s[i] | 0x20);
    if ((scheme == "http" || scheme == "https") && s.substr(colon).starts_with("://"))
        return SourceType::Http;
    return SourceType::Unsupported;
}

} // namespace vexlo::win32::movietext
