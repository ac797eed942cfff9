// The device fonts a corpus test names (device_fonts, default_fonts, font_sorts), for
// the renderer that draws it.
#pragma once

#include <memory>

#include "swf/text/device_fonts.h"
#include "tests/corpus/corpus.h"

namespace vexlo::testing {

// Null when the test names no fonts: the system's serve.
inline std::shared_ptr<swf::text::DeviceFonts> corpusDeviceFonts(const corpus::Entry& e) {
    if (e.deviceFonts.empty() && e.defaultFonts.empty())
        return nullptr;
    auto fonts = std::make_shared<swf::text::DeviceFonts>();
    fonts->setUseSystemFonts(true); // for what the test's fonts lack
    for (const auto& f : e.deviceFonts)
        fonts->addFile(f.file, f.family, f.bold, f.italic);
    for (const auto& [name, families] : e.defaultFonts) {
        const std::string generic = name == "japanese_gothic"        ? "gothic"
                                    : name == "japanese_mincho"      ? "mincho"
                                    : name == "japanese_gothic_mono" ? "gothicMono"
                                                                     : name;
        fonts->setGeneric(generic, families);
    }
    std::vector<std::string> fallbacks;
    for (const auto& [family, keys] : e.fontSorts)
        for (const auto& key : keys)
            for (const auto& f : e.deviceFonts)
                if (f.key == key)
                    fallbacks.push_back(f.family);
    if (!fallbacks.empty())
        fonts->setFallbacks(fallbacks);
    return fonts;
}

} // namespace vexlo::testing
