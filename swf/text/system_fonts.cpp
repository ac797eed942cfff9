#include "swf/text/system_fonts.h"

#include <cstdlib>
#include <system_error>

namespace vexlo::swf::text {

std::vector<std::filesystem::path> systemFontDirectories() {
    std::vector<std::filesystem::path> candidates = {"/usr/share/fonts", "/usr/local/share/fonts",
                                                     "/Library/Fonts", "/System/Library/Fonts"};
    if (const char* home = std::getenv("HOME"); home && *home) {
        candidates.push_back(std::filesystem::path(home) / ".local/share/fonts");
        candidates.push_back(std::filesystem::path(home) / ".fonts");
    }
    std::vector<std::filesystem::path> out;
    for (auto& dir : candidates) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec))
            out.push_back(dir);
    }
    return out;
}

std::vector<std::filesystem::path> systemFontFiles() {
    return {};
}

} // namespace vexlo::swf::text
