// Text fields: DefineEditText, every field of the tag as it first appears.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "swf/types.h"

namespace vexlo::swf::text {

enum class Align : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

struct EditText {
    uint16_t id = 0;
    Rect bounds; // twips, in the field's own coordinates
    bool wordWrap = false;
    bool multiline = false;
    bool password = false;
    bool readOnly = false;
    bool autoSize = false;
    bool noSelect = false;
    bool border = false;     // the tag's flag: a black border on a white background
    bool background = false; // the tag sets it with the border; scripts set them apart
    Rgba borderColor{0, 0, 0, 255};
    Rgba backgroundColor{255, 255, 255, 255};
    bool wasStatic = false;
    bool html = false;
    bool useOutlines = false; // glyphs of the embedded font; otherwise a device font
    std::optional<uint16_t> fontId;
    std::string fontClass;
    uint16_t height = 240; // twips (12 px unless the tag gives a font)
    Rgba color{0, 0, 0, 255};
    std::optional<uint16_t> maxLength;
    Align align = Align::Left;
    uint16_t leftMargin = 0, rightMargin = 0; // twips
    int16_t indent = 0;                       // twips, first line of each paragraph (players read it signed)
    int16_t leading = 0;                      // twips between lines
    std::string variableName;
    std::string initialText; // UTF-8 (text of files before version 6 is read as Latin-1)
};

// Parses a DefineEditText body. False only when the id and bounds could not be read;
// fields cut short keep their defaults and set `warning`.
bool parseEditText(std::span<const uint8_t> body, int swfVersion, EditText& out,
                   std::string* warning = nullptr);

} // namespace vexlo::swf::text
