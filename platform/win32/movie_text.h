// The address rules the movie view hosts share: what is a local path, what is fetched.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::platform::win32::movietext {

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

} // namespace vexlo::platform::win32::movietext
