// Device fonts: text drawn with fonts of the system rather than the movie's own, their
// outlines read through FreeType.
//
// A family is looked up by the name a movie gives: a family name ("Arial", "宋体"), or
// one of the generic names "_sans", "_serif" and "_typewriter" (and the Japanese ones),
// which stand for the families set with setGeneric. Names not installed are mapped to
// the generic family they resemble. A character missing from the chosen font is taken
// from the fallback families (CJK-capable fonts by default), so Chinese text shows.
//
// Outlines are in an EM square of 1024 units, y growing downwards, the origin on the
// baseline, like the glyphs of DefineFont2. Thread-safe: one object may serve
// renderers on several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "swf/render/raster/geometry.h"

namespace vexlo::swf::text {

struct DeviceGlyph {
    render::raster::CurvePath outline; // EM of 1024
    float advance = 0;                 // EM of 1024
};

struct DeviceMetrics {
    float ascent = 0, descent = 0, leading = 0; // EM of 1024, both positive
};

class DeviceFonts {
public:
    // Without fonts; add them, or let it search the system's fonts folders.
    DeviceFonts();
    ~DeviceFonts();
    DeviceFonts(const DeviceFonts&) = delete;
    DeviceFonts& operator=(const DeviceFonts&) = delete;

    // The fonts installed on this system, shared by every renderer that is given no
    // other (the folders are searched on the first lookup, not before).
    static std::shared_ptr<DeviceFonts> system();

    // A font file (every face of a collection) under `family`, whatever the file names
    // itself. Fonts added this way are preferred to the system's.
    void addFile(const std::filesystem::path& file, const std::string& family, bool bold, bool italic);
    // Whether the fonts folders of the system are searched too (off unless system()).
    void setUseSystemFonts(bool use);
    // The families, in order of preference, a generic name stands for: "sans",
    // "serif", "typewriter", or the Japanese "gothic", "mincho", "gothicMono".
    void setGeneric(const std::string& generic, std::vector<std::string> families);
    // Families tried, in order, for characters the chosen font does not have.
    void setFallbacks(std::vector<std::string> families);

    // The face to draw `family` with; -1 when there is no font at all.
    int face(std::string_view family, bool bold, bool italic);
    DeviceMetrics metrics(int face);
    // The glyph of `c` in `face` or a fallback; null when no font has it.
    std::shared_ptr<const DeviceGlyph> glyph(int face, char32_t c);

    // Diagnostics: the file a face was read from.
    std::filesystem::path file(int face);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
};

} // namespace vexlo::swf::text
