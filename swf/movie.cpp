/*
 * Turns SWF compression kinds and tag codes into the names used in reports, and picks out the tags
 * that define a character id. It also answers summary questions about a loaded Movie: its first
 * error text, how many bytes of tag data it has, the frame count a player uses, and whether it
 * needs the script player. needsScriptPlayer looks up tagCounts by the strings tagName returns, so
 * the two must use the same names. readExportedNames decodes the count-prefixed (id, name) list of
 * an ExportAssets or SymbolClass body through Reader.
 */
#include "swf/movie.h"

#include <algorithm>

#include "swf/reader.h"

namespace vexlo::swf {

// The switch covers all three enum values, so "?" is reached only by a value cast in from outside
// them.
const char* compressionName(Compression c) {
    switch (c) {
    case Compression::None:
        return "FWS";
    case Compression::Zlib:
        return "CWS";
    case Compression::Lzma:
        return "ZWS";
    }
    return "?";
}

// Some named codes have no tag::Code entry (3, 25, 38, 40 among them), so they still get names
// here. Codes not listed, such as 16 or 92, give "Unknown". Renaming a case changes the key that
// needsScriptPlayer looks up in tagCounts.
const char* tagName(uint16_t code) {
    switch (code) {
    case 0:
        return "End";
    case 1:
        return "ShowFrame";
    case 2:
        return "DefineShape";
    case 3:
        return "FreeCharacter";
    case 4:
        return "PlaceObject";
    case 5:
        return "RemoveObject";
    case 6:
        return "DefineBits";
    case 7:
        return "DefineButton";
    case 8:
        return "JPEGTables";
    case 9:
        return "SetBackgroundColor";
    case 10:
        return "DefineFont";
    case 11:
        return "DefineText";
    case 12:
        return "DoAction";
    case 13:
        return "DefineFontInfo";
    case 14:
        return "DefineSound";
    case 15:
        return "StartSound";
    case 17:
        return "DefineButtonSound";
    case 18:
        return "SoundStreamHead";
    case 19:
        return "SoundStreamBlock";
    case 20:
        return "DefineBitsLossless";
    case 21:
        return "DefineBitsJPEG2";
    case 22:
        return "DefineShape2";
    case 23:
        return "DefineButtonCxform";
    case 24:
        return "Protect";
    case 25:
        return "PathsArePostScript";
    case 26:
        return "PlaceObject2";
    case 28:
        return "RemoveObject2";
    case 32:
        return "DefineShape3";
    case 33:
        return "DefineText2";
    case 34:
        return "DefineButton2";
    case 35:
        return "DefineBitsJPEG3";
    case 36:
        return "DefineBitsLossless2";
    case 37:
        return "DefineEditText";
    case 38:
        return "DefineVideo";
    case 39:
        return "DefineSprite";
    case 40:
        return "NameCharacter";
    case 41:
        return "ProductInfo";
    case 43:
        return "FrameLabel";
    case 45:
        return "SoundStreamHead2";
    case 46:
        return "DefineMorphShape";
    case 48:
        return "DefineFont2";
    case 56:
        return "ExportAssets";
    case 57:
        return "ImportAssets";
    case 58:
        return "EnableDebugger";
    case 59:
        return "DoInitAction";
    case 60:
        return "DefineVideoStream";
    case 61:
        return "VideoFrame";
    case 62:
        return "DefineFontInfo2";
    case 63:
        return "DebugID";
    case 64:
        return "EnableDebugger2";
    case 65:
        return "ScriptLimits";
    case 66:
        return "SetTabIndex";
    case 69:
        return "FileAttributes";
    case 70:
        return "PlaceObject3";
    case 71:
        return "ImportAssets2";
    case 72:
        return "DoABCDefine";
    case 73:
        return "DefineFontAlignZones";
    case 74:
        return "CSMTextSettings";
    case 75:
        return "DefineFont3";
    case 76:
        return "SymbolClass";
    case 77:
        return "Metadata";
    case 78:
        return "DefineScalingGrid";
    case 82:
        return "DoABC";
    case 83:
        return "DefineShape4";
    case 84:
        return "DefineMorphShape2";
    case 86:
        return "DefineSceneAndFrameLabelData";
    case 87:
        return "DefineBinaryData";
    case 88:
        return "DefineFontName";
    case 89:
        return "StartSound2";
    case 90:
        return "DefineBitsJPEG4";
    case 91:
        return "DefineFont4";
    case 93:
        return "EnableTelemetry";
    default:
        return "Unknown";
    }
}

// Code 38 is written as a number because tag::Code has no DefineVideo entry. Any code not listed
// gives false.
bool isDefinitionTag(uint16_t code) {
    switch (code) {
    case tag::DefineShape:
    case tag::DefineBits:
    case tag::DefineButton:
    case tag::DefineFont:
    case tag::DefineText:
    case tag::DefineSound:
    case tag::DefineBitsLossless:
    case tag::DefineBitsJPEG2:
    case tag::DefineShape2:
    case tag::DefineShape3:
    case tag::DefineText2:
    case tag::DefineButton2:
    case tag::DefineBitsJPEG3:
    case tag::DefineBitsLossless2:
    case tag::DefineEditText:
    case 38: // DefineVideo
    case tag::DefineSprite:
    case tag::DefineMorphShape:
    case tag::DefineFont2:
    case tag::DefineVideoStream:
    case tag::DefineFont3:
    case tag::DefineShape4:
    case tag::DefineMorphShape2:
    case tag::DefineBinaryData:
    case tag::DefineBitsJPEG4:
    case tag::DefineFont4:
        return true;
    default:
        return false;
    }
}

std::string LoadError::text() const {
    // With an offset of 1234 and the message "bad tag", this gives "at offset 1234: bad tag". With
    // hasOffset false it gives the message alone.
    return hasOffset ? "at offset " + std::to_string(offset) + ": " + message : message;
}

std::string Movie::errorText() const {
    return errors.empty() ? std::string() : errors.front().text();
}

uint64_t Movie::tagDataSize() const {
    // No bytes, or fewer bytes than tagsOffset, gives 0 instead of letting the unsigned
    // subtraction wrap. For example, 1000 bytes with tagsOffset 21 gives 979.
    if (!bytes || bytes->size() < header.tagsOffset) {
        return 0;
    }
    return bytes->size() - header.tagsOffset;
}

bool Movie::needsScriptPlayer() const {
    // An invalid movie never needs the script player, and neither does one whose FileAttributes
    // mark ActionScript 3, whatever tags it has.
    if (!valid || (fileAttributes && fileAttributes->actionScript3)) {
        return false;
    }
    // tagCounts is keyed by name, so each code is turned into its tagName string first. A key
    // exists only for a tag seen on some timeline.
    for (uint16_t code : {tag::DoAction, tag::DoInitAction, tag::DefineButton, tag::DefineButton2}) {
        if (tagCounts.count(tagName(code)) != 0) {
            return true;
        }
    }
    // Only parsed PlaceObject records are checked, and only those whose clip actions were kept.
    // Raw control tags that hold monostate are passed over.
    auto hasClipEvents = [](const Timeline& t) {
        for (const Frame& f : t.frames) {
            for (const ControlTag& ct : f.tags) {
                const auto* po = std::get_if<PlaceObject>(&ct.parsed);
                if (po && po->clipActions) {
                    return true;
                }
            }
        }
        return false;
    };
    if (hasClipEvents(timeline)) {
        return true;
    }
    // sprites holds nested sprites too, so clip events placed inside any sprite also count.
    for (const auto& [id, sprite] : sprites) {
        if (hasClipEvents(sprite.timeline)) {
            return true;
        }
    }
    return false;
}

int32_t Movie::playerFrameCount() const {
    if (!valid) {
        return 0;
    }
    // A nonzero header count is used as it stands, even when the timeline has a different number
    // of frames.
    if (header.frameCount > 0) {
        return header.frameCount;
    }
    // With a header count of 0, the timeline's frame count is used, but never less than 1. An
    // empty timeline gives 1, and three frames give 3.
    return std::max<int32_t>(1, static_cast<int32_t>(timeline.frames.size()));
}

std::vector<ExportedName> readExportedNames(std::span<const uint8_t> body) {
    std::vector<ExportedName> out;
    Reader r(body);
    const uint16_t count = r.u16();
    // The loop ends once the reader fails, so a count larger than the body holds cannot run past
    // the data.
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        ExportedName e;
        e.id = r.u16();
        e.name = r.string();
        // A pair whose id or name ran past the end is dropped, and the pairs read before it are
        // kept. For example, a count of 3 with only two whole pairs in the body gives two entries.
        if (r.ok())
            out.push_back(std::move(e));
    }
    return out;
}

} // namespace vexlo::swf
