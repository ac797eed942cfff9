// A parsed SWF movie: header, tag records, timelines and the character
// dictionary. A Movie owns the uncompressed file bytes (shared, immutable), so
// every span in it stays valid for as long as any copy of the Movie lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "swf/types.h"

namespace vexlo::swf {

class Reader;

// Sprites inside sprites are not valid SWF, but hostile files nest them; the
// loader parses at most this many levels. The display list should bound the
// depth of sprites placed inside sprites the same way (a sprite may place itself).
constexpr int kMaxSpriteNesting = 8;

enum class Compression { None, Zlib, Lzma }; // FWS, CWS, ZWS
const char* compressionName(Compression c);  // "FWS", "CWS", "ZWS"

struct Header {
    uint8_t version = 0;
    Compression compression = Compression::None;
    uint32_t declaredLength = 0; // the header's file length (uncompressed size incl. the 8-byte header)
    Rect stage;                  // in twips
    uint16_t frameRate88 = 0;    // 8.8 fixed, as stored
    double frameRate = 0;        // frames per second (frameRate88 / 256)
    uint16_t frameCount = 0;     // the header's frame count
    uint32_t tagsOffset = 0;     // offset of the first tag in the uncompressed file
};

namespace tag {
enum Code : uint16_t {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    PlaceObject = 4,
    RemoveObject = 5,
    DefineBits = 6,
    DefineButton = 7,
    JPEGTables = 8,
    SetBackgroundColor = 9,
    DefineFont = 10,
    DefineText = 11,
    DoAction = 12,
    DefineFontInfo = 13,
    DefineSound = 14,
    StartSound = 15,
    DefineButtonSound = 17,
    SoundStreamHead = 18,
    SoundStreamBlock = 19,
    DefineBitsLossless = 20,
    DefineBitsJPEG2 = 21,
    DefineShape2 = 22,
    DefineButtonCxform = 23,
    Protect = 24,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineShape3 = 32,
    DefineText2 = 33,
    DefineButton2 = 34,
    DefineBitsJPEG3 = 35,
    DefineBitsLossless2 = 36,
    DefineEditText = 37,
    DefineSprite = 39,
    ProductInfo = 41,
    FrameLabel = 43,
    SoundStreamHead2 = 45,
    DefineMorphShape = 46,
    DefineFont2 = 48,
    ExportAssets = 56,
    ImportAssets = 57,
    EnableDebugger = 58,
    DoInitAction = 59,
    DefineVideoStream = 60,
    VideoFrame = 61,
    DefineFontInfo2 = 62,
    EnableDebugger2 = 64,
    ScriptLimits = 65,
    SetTabIndex = 66,
    FileAttributes = 69,
    PlaceObject3 = 70,
    ImportAssets2 = 71,
    DefineFontAlignZones = 73,
    CSMTextSettings = 74,
    DefineFont3 = 75,
    SymbolClass = 76,
    Metadata = 77,
    DefineScalingGrid = 78,
    DoABC = 82,
    DefineShape4 = 83,
    DefineMorphShape2 = 84,
    DefineSceneAndFrameLabelData = 86,
    DefineBinaryData = 87,
    DefineFontName = 88,
    StartSound2 = 89,
    DefineBitsJPEG4 = 90,
    DefineFont4 = 91,
    EnableTelemetry = 93,
};
} // namespace tag

// The tag's name ("DefineShape3"), or "Unknown" for a code the format does not define.
const char* tagName(uint16_t code);
// True for tags that define a character id (their body starts with the UI16 id).
bool isDefinitionTag(uint16_t code);

// One tag as it sits in the file.
struct TagRecord {
    uint16_t code = 0;
    uint32_t offset = 0;     // of the tag header, in the uncompressed file
    uint32_t bodyOffset = 0; // of the body (after a 2- or 6-byte header)
    std::span<const uint8_t> body;
};

// The (id, name) pairs of an ExportAssets or SymbolClass body, in file order. A damaged
// body gives the pairs read before the damage.
struct ExportedName {
    uint16_t id = 0;
    std::string name;
};
std::vector<ExportedName> readExportedNames(std::span<const uint8_t> body);

// A filter of PlaceObject3 or a button record, kept raw: id (0 drop shadow ... 7 gradient bevel) and its
// bytes.
struct Filter {
    uint8_t id = 0;
    std::span<const uint8_t> data;
};
// Reads one FILTER record (its id and the bytes its kind takes); false for an unknown
// kind or a record past the end of the data.
bool readFilter(Reader& r, Filter& f);

// PlaceObject (version 1), PlaceObject2 (2) and PlaceObject3 (3). Fields the
// tag does not carry are empty. Version 1 always has a character id and matrix.
struct PlaceObject {
    int version = 1;
    uint16_t depth = 0;
    bool move = false; // modifies the object at depth instead of placing a new one
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform; // with alpha for versions 2 and 3
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    // PlaceObject3 only.
    std::optional<std::string> className;
    bool hasImage = false;
    std::vector<Filter> filters;
    std::optional<uint8_t> blendMode;
    std::optional<uint8_t> bitmapCache;
    std::optional<uint8_t> visible;
    std::optional<Rgba> opaqueBackground;
    // Clip actions (versions 2 and 3), kept raw: from the reserved UI16 to the end of the tag.
    std::optional<std::span<const uint8_t>> clipActions;
};

// RemoveObject (version 1, with the character id) and RemoveObject2 (2).
struct RemoveObject {
    int version = 1;
    std::optional<uint16_t> characterId;
    uint16_t depth = 0;
};

struct SetBackgroundColor {
    Rgba color;
};

// A tag that acts when its frame is reached, in file order. `parsed` holds
// the typed record for place, remove and background tags; other control tags
// (DoAction, StartSound, sound stream blocks, ...) are kept as the raw tag.
struct ControlTag {
    TagRecord tag;
    std::variant<std::monostate, PlaceObject, RemoveObject, SetBackgroundColor> parsed;
};

struct Frame {
    std::vector<ControlTag> tags;
    std::string label; // "" when the frame has no label
    bool namedAnchor = false;
};

// Frames of the main timeline or of a sprite. frames[i] holds what runs on
// entering frame i (0-based). Every ShowFrame closes one frame; control tags
// after the last ShowFrame form one more frame when there are any. The frame
// count a player uses is the header's (headerFrames), which may differ.
struct Timeline {
    std::vector<Frame> frames;
    uint32_t showFrames = 0;   // ShowFrame tags on this timeline
    uint16_t headerFrames = 0; // header frame count (movie) or the sprite's FrameCount
    bool endTag = false;       // the timeline was closed by an End tag
};

struct Sprite {
    uint16_t id = 0;
    Timeline timeline;
    std::vector<TagRecord> tags; // the sprite's own tags, in file order
};

// A character id's defining tag. The body starts with the UI16 id; the
// renderer parses shapes, bitmaps, fonts etc. from it.
struct Character {
    uint16_t id = 0;
    TagRecord tag;
    uint32_t frame = 0; // frame of the defining timeline (main, or the enclosing sprite) it appears in
};

struct FileAttributes {
    bool useDirectBlit = false;
    bool useGpu = false;
    bool hasMetadata = false;
    bool actionScript3 = false;
    bool useNetwork = false;
};

struct ScriptLimits {
    uint16_t maxRecursionDepth = 0;
    uint16_t scriptTimeoutSeconds = 0;
};

struct ProductInfo {
    uint32_t productId = 0;
    uint32_t edition = 0;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    uint64_t buildNumber = 0;
    uint64_t compilationDate = 0; // milliseconds since 1970
};

// A fault found while loading: where (offset in the uncompressed file, or in
// the input for container faults) and what was wrong.
struct LoadError {
    uint64_t offset = 0;
    std::string message;
    bool hasOffset = true;    // false for faults before any byte was read (file not found)
    std::string text() const; // "at offset 1234: tag DefineShape runs past the end of the file"
};

// DefineSceneAndFrameLabelData: a scene starts at `frame`; a label names `frame` (0-based).
struct SceneLabel {
    uint32_t frame = 0;
    std::string name;
};

struct Movie {
    // False when not even the header could be read (not an SWF, unreadable
    // file); then only `errors` means anything.
    bool valid = false;
    Header header;
    std::shared_ptr<const std::vector<uint8_t>> bytes; // the uncompressed file, header included
    std::vector<TagRecord> tags;                       // top-level tags, in file order
    Timeline timeline;                                 // the main timeline
    std::map<uint16_t, Character> dictionary;          // first definition of each id wins
    std::map<uint16_t, Sprite> sprites;                // every DefineSprite, nested ones too
    std::map<std::string, uint32_t> tagCounts; // by tagName (Unknown(N) for unknown codes), all timelines

    std::optional<Rgba> background; // first SetBackgroundColor
    std::optional<FileAttributes> fileAttributes;
    std::optional<std::string> metadata;
    std::optional<ScriptLimits> scriptLimits;
    std::optional<ProductInfo> productInfo;
    bool protect = false;
    bool enableDebugger = false;
    // From DefineSceneAndFrameLabelData, in file order (empty without that tag).
    std::vector<SceneLabel> scenes;
    std::vector<SceneLabel> frameLabels;

    // Faults, in the order found. A movie with errors keeps what was read
    // before each fault (tags, frames, dictionary) where that is sound.
    std::vector<LoadError> errors;

    bool ok() const { return valid && errors.empty(); }
    // The first error's text, "" when there is none.
    std::string errorText() const;
    // Bytes of uncompressed tag data (file size after the header).
    uint64_t tagDataSize() const;
    // Frame count a player uses: the header's, at least 1 for a valid movie, 0 otherwise.
    int32_t playerFrameCount() const;
    // Whether playing it needs the script player: ActionScript 1/2 in frames,
    // clip events or buttons (whose states follow the pointer). ActionScript 3
    // movies are never run, so they are not counted.
    bool needsScriptPlayer() const;
};

} // namespace vexlo::swf
