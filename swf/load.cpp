#include "swf/load.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "swf/file.h"
#include "swf/lzma.h"
#include "swf/reader.h"

namespace vexlo::swf {

namespace {

constexpr size_t kHeaderBytes = 8; // signature, version, file length
// The file header, the largest stage rectangle (5 + 4 * 31 bits), frame rate and count.
constexpr size_t kLongestHeaderBytes = kHeaderBytes + 17 + 4;
// Smallest cap on decompression whatever the input size, so tiny valid files are never cut.
constexpr size_t kMinExpansionCap = size_t{1} << 20;

struct Loader {
    const LoadLimits& limits;
    Movie& movie;
    size_t tagCount = 0;
    bool stopped = false; // a global limit was hit; stop parsing everywhere

    void error(uint64_t offset, std::string message) { movie.errors.push_back({offset, std::move(message)}); }

    void parseTimeline(std::span<const uint8_t> data, uint32_t base, Timeline& timeline,
                       std::vector<TagRecord>& tags, int depth);
    void parseTag(const TagRecord& rec, Timeline& timeline, Frame& frame, int depth);
    bool parsePlace(const TagRecord& rec, PlaceObject& out);
    void parseSceneAndFrameLabels(const TagRecord& rec);
};

std::string tagLabel(const TagRecord& rec) {
    return std::string(tagName(rec.code)) + " (code " + std::to_string(rec.code) + ")";
}

std::string countName(uint16_t code) {
    const char* name = tagName(code);
    if (std::strcmp(name, "Unknown") == 0) {
        return "Unknown(" + std::to_string(code) + ")";
    }
    return name;
}

// Tags that act when their frame is reached, kept in the frame's list.
bool isControlTag(uint16_t code) {
    switch (code) {
    case tag::PlaceObject:
    case tag::PlaceObject2:
    case tag::PlaceObject3:
    case tag::RemoveObject:
    case tag::RemoveObject2:
    case tag::SetBackgroundColor:
    case tag::DoAction:
    case tag::DoInitAction:
    case tag::DoABC:
    case 72: // DoABCDefine
    case tag::SymbolClass:
    case tag::StartSound:
    case tag::StartSound2:
    case tag::SoundStreamHead:
    case tag::SoundStreamHead2:
    case tag::SoundStreamBlock:
    case tag::VideoFrame:
    case tag::ExportAssets:
    case tag::ImportAssets:
    case tag::ImportAssets2:
    case tag::SetTabIndex:
        return true;
    default:
        return false;
    }
}

} // namespace

// Filters carry no length; each type has its own layout.
bool readFilter(Reader& r, Filter& f) {
    f.id = r.u8();
    size_t start = r.pos();
    switch (f.id) {
    case 0: // drop shadow: RGBA, blur x/y, angle, distance, strength, flags
        r.skip(4 + 4 + 4 + 4 + 4 + 2 + 1);
        break;
    case 1: // blur: blur x/y, passes
        r.skip(4 + 4 + 1);
        break;
    case 2: // glow: RGBA, blur x/y, strength, flags
        r.skip(4 + 4 + 4 + 2 + 1);
        break;
    case 3: // bevel: two RGBA, blur x/y, angle, distance, strength, flags
        r.skip(4 + 4 + 4 + 4 + 4 + 4 + 2 + 1);
        break;
    case 4: // gradient glow
    case 7: // gradient bevel: count, colours, ratios, blur x/y, angle, distance, strength, flags
    {
        size_t n = r.u8();
        r.skip(n * 5 + 4 + 4 + 4 + 4 + 2 + 1);
        break;
    }
    case 5: // convolution: matrix x, y, divisor, bias, matrix, colour, flags
    {
        size_t x = r.u8();
        size_t y = r.u8();
        r.skip(4 + 4 + x * y * 4 + 4 + 1);
        break;
    }
    case 6: // colour matrix: 20 floats
        r.skip(80);
        break;
    default:
        return false;
    }
    f.data =
        r.data().subspan(std::min(start, r.size()), std::min(r.pos(), r.size()) - std::min(start, r.size()));
    return r.ok();
}

namespace {

bool Loader::parsePlace(const TagRecord& rec, PlaceObject& p) {
    Reader r(rec.body);
    if (rec.code == tag::PlaceObject) {
        p.version = 1;
        p.characterId = r.u16();
        p.depth = r.u16();
        p.matrix = r.matrix();
        if (!r.atEnd()) {
            p.colorTransform = r.cxform();
        }
        return r.ok();
    }
    p.version = rec.code == tag::PlaceObject3 ? 3 : 2;
    uint8_t flags = r.u8();
    const bool hasClipActions = flags & 0x80;
    const bool hasClipDepth = flags & 0x40;
    const bool hasName = flags & 0x20;
    const bool hasRatio = flags & 0x10;
    const bool hasCxform = flags & 0x08;
    const bool hasMatrix = flags & 0x04;
    const bool hasCharacter = flags & 0x02;
    p.move = flags & 0x01;
    bool hasFilters = false, hasBlend = false, hasCache = false, hasClassName = false, hasVisible = false,
         hasBackground = false;
    if (p.version == 3) {
        uint8_t flags2 = r.u8();
        hasBackground = flags2 & 0x40;
        hasVisible = flags2 & 0x20;
        p.hasImage = flags2 & 0x10;
        hasClassName = flags2 & 0x08;
        hasCache = flags2 & 0x04;
        hasBlend = flags2 & 0x02;
        hasFilters = flags2 & 0x01;
    }
    p.depth = r.u16();
    if (hasClassName || (p.hasImage && hasCharacter)) {
        p.className = r.string();
    }
    if (hasCharacter) {
        p.characterId = r.u16();
    }
    if (hasMatrix) {
        p.matrix = r.matrix();
    }
    if (hasCxform) {
        p.colorTransform = r.cxformAlpha();
    }
    if (hasRatio) {
        p.ratio = r.u16();
    }
    if (hasName) {
        p.name = r.string();
    }
    if (hasClipDepth) {
        p.clipDepth = r.u16();
    }
    if (hasFilters) {
        size_t n = r.u8();
        for (size_t i = 0; i < n && r.ok(); ++i) {
            Filter f;
            if (!readFilter(r, f)) {
                return false;
            }
            p.filters.push_back(f);
        }
    }
    if (hasBlend) {
        p.blendMode = r.u8();
    }
    if (hasCache) {
        p.bitmapCache = r.u8();
    }
    if (hasVisible) {
        p.visible = r.u8();
    }
    if (hasBackground) {
        p.opaqueBackground = r.argb();
    }
    if (hasClipActions) {
        p.clipActions = r.rest();
    }
    return r.ok();
}

// Two lists of (EncodedU32 frame, string) entries, each after its EncodedU32 count. A
// count comes from the file, so room is reserved only for the entries the rest of the
// body can hold (at least two bytes each), and never more than a timeline has frames;
// a damaged list keeps the entries before the fault.
void Loader::parseSceneAndFrameLabels(const TagRecord& rec) {
    constexpr size_t kMaxEntries = size_t{1} << 16; // frame numbers of a timeline are 16-bit
    Reader r(rec.body);
    for (std::vector<SceneLabel>* list : {&movie.scenes, &movie.frameLabels}) {
        const uint32_t count = r.encodedU32();
        const size_t room = std::min({size_t{count}, r.remaining() / 2, kMaxEntries});
        list->reserve(room);
        for (size_t i = 0; i < room && r.ok(); ++i) {
            SceneLabel entry;
            entry.frame = r.encodedU32();
            entry.name = r.string();
            if (r.ok()) {
                list->push_back(std::move(entry));
            }
        }
        if (!r.ok() || room < count) {
            error(rec.offset, tagLabel(rec) + " declares " + std::to_string(count) +
                                  " entries in a list its " + std::to_string(rec.body.size()) +
                                  "-byte body cannot hold; the rest is ignored");
            return;
        }
    }
}

void Loader::parseTag(const TagRecord& rec, Timeline& timeline, Frame& frame, int depth) {
    Reader r(rec.body);
    const bool mainTimeline = depth == 0;
    switch (rec.code) {
    case tag::FrameLabel:
        frame.label = r.string();
        frame.namedAnchor = !r.atEnd() && r.u8() == 1;
        return;
    case tag::PlaceObject:
    case tag::PlaceObject2:
    case tag::PlaceObject3: {
        PlaceObject p;
        if (!parsePlace(rec, p)) {
            error(rec.offset, tagLabel(rec) + " is damaged (its fields run past its " +
                                  std::to_string(rec.body.size()) + "-byte body); it is ignored");
            return;
        }
        frame.tags.push_back({rec, std::move(p)});
        return;
    }
    case tag::RemoveObject:
    case tag::RemoveObject2: {
        RemoveObject ro;
        if (rec.code == tag::RemoveObject) {
            ro.characterId = r.u16();
        } else {
            ro.version = 2;
        }
        ro.depth = r.u16();
        if (!r.ok()) {
            error(rec.offset, tagLabel(rec) + " is too short; it is ignored");
            return;
        }
        frame.tags.push_back({rec, ro});
        return;
    }
    case tag::SetBackgroundColor: {
        SetBackgroundColor bg{r.rgb()};
        if (!r.ok()) {
            error(rec.offset, tagLabel(rec) + " is too short; it is ignored");
            return;
        }
        if (!movie.background) {
            movie.background = bg.color;
        }
        frame.tags.push_back({rec, bg});
        return;
    }
    case tag::DefineSceneAndFrameLabelData:
        if (mainTimeline) {
            parseSceneAndFrameLabels(rec);
        }
        return;
    case tag::DefineSprite: {
        uint16_t id = r.u16();
        uint16_t frames = r.u16();
        if (!r.ok()) {
            error(rec.offset, tagLabel(rec) + " is too short for its id and frame count");
            return;
        }
        if (depth + 1 > limits.maxSpriteNesting) {
            error(rec.offset, "sprite " + std::to_string(id) + " is nested more than " +
                                  std::to_string(limits.maxSpriteNesting) + " levels deep; it is ignored");
            return;
        }
        Sprite sprite;
        sprite.id = id;
        sprite.timeline.headerFrames = frames;
        parseTimeline(rec.body.subspan(4), rec.bodyOffset + 4, sprite.timeline, sprite.tags, depth + 1);
        movie.dictionary.try_emplace(id, Character{id, rec, static_cast<uint32_t>(timeline.frames.size())});
        movie.sprites.try_emplace(id, std::move(sprite));
        return;
    }
    case tag::FileAttributes:
        if (mainTimeline && !rec.body.empty()) {
            uint8_t f = rec.body[0];
            movie.fileAttributes = FileAttributes{(f & 0x40) != 0, (f & 0x20) != 0, (f & 0x10) != 0,
                                                  (f & 0x08) != 0, (f & 0x01) != 0};
        }
        return;
    case tag::Metadata:
        if (mainTimeline && !movie.metadata) {
            movie.metadata = r.string();
        }
        return;
    case tag::ScriptLimits: {
        ScriptLimits s;
        s.maxRecursionDepth = r.u16();
        s.scriptTimeoutSeconds = r.u16();
        if (r.ok()) {
            movie.scriptLimits = s;
        }
        return;
    }
    case tag::ProductInfo: {
        ProductInfo p;
        p.productId = r.u32();
        p.edition = r.u32();
        p.majorVersion = r.u8();
        p.minorVersion = r.u8();
        p.buildNumber = r.u64();
        p.compilationDate = r.u64();
        if (r.ok()) {
            movie.productInfo = p;
        }
        return;
    }
    case tag::Protect:
        movie.protect = true;
        return;
    case tag::EnableDebugger:
    case tag::EnableDebugger2:
        movie.enableDebugger = true;
        return;
    default:
        break;
    }
    if (isControlTag(rec.code)) {
        frame.tags.push_back({rec, std::monostate{}});
    } else if (isDefinitionTag(rec.code) && rec.body.size() >= 2) {
        uint16_t id = static_cast<uint16_t>(rec.body[0] | (rec.body[1] << 8));
        movie.dictionary.try_emplace(id, Character{id, rec, static_cast<uint32_t>(timeline.frames.size())});
    }
}

void Loader::parseTimeline(std::span<const uint8_t> data, uint32_t base, Timeline& timeline,
                           std::vector<TagRecord>& tags, int depth) {
    Reader r(data);
    Frame frame;
    while (!r.atEnd() && !stopped) {
        if (limits.cancel != nullptr && limits.cancel->load(std::memory_order_relaxed)) {
            stopped = true;
            break;
        }
        const uint32_t offset = base + static_cast<uint32_t>(r.pos());
        if (r.remaining() < 2) {
            error(offset, "a tag header is cut off by the end of the data");
            break;
        }
        uint16_t codeAndLength = r.u16();
        TagRecord rec;
        rec.code = static_cast<uint16_t>(codeAndLength >> 6);
        rec.offset = offset;
        uint32_t length = codeAndLength & 0x3f;
        if (length == 0x3f) {
            if (r.remaining() < 4) {
                error(offset, "the long header of " + tagLabel(rec) + " is cut off by the end of the data");
                break;
            }
            length = r.u32();
        }
        rec.bodyOffset = base + static_cast<uint32_t>(r.pos());
        if (length > r.remaining()) {
            error(offset, tagLabel(rec) + " declares a " + std::to_string(length) + "-byte body but only " +
                              std::to_string(r.remaining()) + " bytes remain");
            break;
        }
        rec.body = r.bytes(length);
        if (++tagCount > limits.maxTags) {
            error(offset, "more than " + std::to_string(limits.maxTags) + " tags; the rest is ignored");
            stopped = true;
            break;
        }
        tags.push_back(rec);
        ++movie.tagCounts[countName(rec.code)];
        if (rec.code == tag::End) {
            timeline.endTag = true;
            break;
        }
        if (rec.code == tag::ShowFrame) {
            timeline.frames.push_back(std::move(frame));
            frame = Frame{};
            ++timeline.showFrames;
            continue;
        }
        parseTag(rec, timeline, frame, depth);
    }
    if (!frame.tags.empty() || !frame.label.empty()) {
        timeline.frames.push_back(std::move(frame));
    }
}

// Decompressed size limit for an input of n bytes declaring `declared` bytes.
size_t uncompressedCap(const LoadLimits& limits, size_t inputSize) {
    size_t relative = inputSize > SIZE_MAX / std::max<size_t>(limits.maxExpansionRatio, 1)
                          ? SIZE_MAX
                          : inputSize * std::max<size_t>(limits.maxExpansionRatio, 1);
    return std::min(limits.maxUncompressedBytes, std::max(relative, kMinExpansionCap));
}

// Inflates `in` into out (after what it holds) until `target` total bytes, the
// end of the stream, or `cap`. Returns "" or the reason it stopped early.
// The output grows in fixed pieces that are joined once at the end into a
// buffer of the exact size: a growing vector would hold its old and new
// storage at once (about twice the cap for a bomb) and shrinking copies again.
// Without verifyRest the stream past `target` is left undecoded; a cancel
// flag that becomes set stops it between pieces.
std::string inflateInto(std::span<const uint8_t> in, size_t target, size_t cap, std::vector<uint8_t>& out,
                        bool& capped, size_t& inputUsed, bool verifyRest = true,
                        const std::atomic<bool>* cancel = nullptr) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return "the zlib decoder could not start";
    }
    constexpr size_t kPiece = size_t{1} << 20;
    const size_t limit = std::min(target, cap);
    std::vector<std::vector<uint8_t>> pieces;
    size_t total = out.size();
    size_t inPos = 0;
    std::string result;
    int rc = Z_OK;
    while (total < limit) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            result = "the load was cancelled";
            break;
        }
        if (pieces.empty() || pieces.back().size() == kPiece) {
            pieces.emplace_back();
            pieces.back().reserve(kPiece);
        }
        std::vector<uint8_t>& piece = pieces.back();
        size_t chunk = std::min(limit - total, kPiece - piece.size());
        size_t before = piece.size();
        piece.resize(before + chunk);
        zs.next_out = piece.data() + before;
        zs.avail_out = static_cast<uInt>(chunk);
        if (zs.avail_in == 0 && inPos < in.size()) {
            size_t feed = std::min<size_t>(in.size() - inPos, size_t{1} << 30);
            zs.next_in = const_cast<Bytef*>(in.data() + inPos);
            zs.avail_in = static_cast<uInt>(feed);
            inPos += feed;
        }
        rc = inflate(&zs, Z_NO_FLUSH);
        piece.resize(before + (chunk - zs.avail_out));
        total += chunk - zs.avail_out;
        if (rc == Z_STREAM_END) {
            break;
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inPos >= in.size()) {
            result = "the compressed data ends early";
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            result = std::string("the compressed data is corrupt (") + (zs.msg ? zs.msg : "zlib error") + ")";
            break;
        }
    }
    out.reserve(total);
    for (std::vector<uint8_t>& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
        std::vector<uint8_t>().swap(piece);
    }
    if (verifyRest && result.empty() && rc != Z_STREAM_END && out.size() >= target) {
        // Stopped at the declared length: check that the stream still decodes
        // (its checksum sits at the end), without keeping any more of it.
        uint8_t scratch[4096];
        do {
            if (zs.avail_in == 0 && inPos < in.size()) {
                size_t feed = std::min<size_t>(in.size() - inPos, size_t{1} << 30);
                zs.next_in = const_cast<Bytef*>(in.data() + inPos);
                zs.avail_in = static_cast<uInt>(feed);
                inPos += feed;
            }
            zs.next_out = scratch;
            zs.avail_out = sizeof scratch;
            rc = inflate(&zs, Z_NO_FLUSH);
        } while (rc == Z_OK && zs.avail_out == 0 && zs.total_out < target + (size_t{1} << 20));
        if (rc == Z_DATA_ERROR) {
            result = std::string("the compressed data is corrupt (") + (zs.msg ? zs.msg : "zlib error") + ")";
        }
    }
    inputUsed = inPos - zs.avail_in;
    capped = out.size() >= cap && cap < target && rc != Z_STREAM_END;
    inflateEnd(&zs);
    return result;
}

} // namespace

Movie load(std::span<const uint8_t> input, const LoadLimits& limits) {
    Movie movie;
    if (input.size() < kHeaderBytes) {
        movie.errors.push_back({0, "not an SWF file: only " + std::to_string(input.size()) +
                                       " bytes, too short for the 8-byte header"});
        return movie;
    }
    const uint8_t sig = input[0];
    if ((sig != 'F' && sig != 'C' && sig != 'Z') || input[1] != 'W' || input[2] != 'S') {
        movie.errors.push_back({0, "not an SWF file: it does not start with FWS, CWS or ZWS"});
        return movie;
    }
    Header& h = movie.header;
    h.compression = sig == 'F' ? Compression::None : sig == 'C' ? Compression::Zlib : Compression::Lzma;
    h.version = input[3];
    h.declaredLength = static_cast<uint32_t>(input[4] | (input[5] << 8) | (input[6] << 16) |
                                             (static_cast<uint32_t>(input[7]) << 24));

    auto data = std::make_shared<std::vector<uint8_t>>();
    std::vector<uint8_t>& out = *data;
    std::vector<LoadError> containerErrors;
    if (h.compression == Compression::None) {
        size_t n = std::min(input.size(), limits.maxUncompressedBytes);
        if (n < input.size()) {
            containerErrors.push_back({n, "the file is larger than the limit of " +
                                              std::to_string(limits.maxUncompressedBytes) +
                                              " bytes; the rest is ignored"});
        }
        out.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        const size_t cap = uncompressedCap(limits, input.size());
        // A declared length shorter than the longest movie header may end inside
        // the header: such a file is read to the end of its data, as an
        // uncompressed file always is, and the length is judged below.
        const bool shortDeclared = h.declaredLength < kLongestHeaderBytes;
        const size_t target = shortDeclared ? cap : std::max<size_t>(h.declaredLength, kHeaderBytes);
        out.assign(input.begin(), input.begin() + kHeaderBytes);
        bool capped = false;
        size_t used = 0;
        std::string problem;
        size_t dataStart = kHeaderBytes;
        if (h.compression == Compression::Zlib) {
            problem =
                inflateInto(input.subspan(kHeaderBytes), target, cap, out, capped, used, true, limits.cancel);
        } else {
            // ZWS: UI32 compressed length, 5 LZMA property bytes, then raw LZMA data.
            dataStart = kHeaderBytes + 4 + 5;
            if (input.size() < dataStart) {
                problem = "the LZMA header is cut off";
            } else {
                LzmaResult lr = lzmaDecode(input.subspan(12, 5), input.subspan(dataStart),
                                           target - kHeaderBytes, cap - kHeaderBytes, out, limits.cancel);
                capped = lr.capped && cap < target;
                used = lr.inputUsed;
                if (!lr.ok && !lr.capped) {
                    problem = lr.error;
                }
            }
        }
        if (capped) {
            containerErrors.push_back({dataStart + used, "the movie grows past the limit of " +
                                                             std::to_string(cap) +
                                                             " uncompressed bytes; the rest is ignored"});
        } else if (!problem.empty()) {
            containerErrors.push_back(
                {dataStart + used,
                 problem + " (after " + std::to_string(out.size() - kHeaderBytes) + " uncompressed bytes)"});
        }
    }
    if (out.capacity() > out.size() + out.size() / 8) {
        out.shrink_to_fit();
    }
    movie.bytes = data;

    Reader r(out);
    r.seek(kHeaderBytes);
    h.stage = r.rect();
    h.frameRate88 = r.u16();
    h.frameCount = r.u16();
    h.frameRate = h.frameRate88 / 256.0;
    h.tagsOffset = static_cast<uint32_t>(r.pos());
    movie.errors = std::move(containerErrors);
    if (!r.ok()) {
        movie.errors.push_back(
            {kHeaderBytes, "the movie header (stage, frame rate, frame count) is cut off"});
        return movie;
    }
    if (h.compression != Compression::None && h.tagsOffset > h.declaredLength) {
        movie.errors.push_back({4, "the header declares a length of " + std::to_string(h.declaredLength) +
                                       " bytes, which is impossible (the movie header alone takes " +
                                       std::to_string(h.tagsOffset) + "); the data's own length is used"});
    }
    movie.valid = true;
    movie.timeline.headerFrames = h.frameCount;

    LoadLimits effective = limits;
    effective.maxTags = std::min(limits.maxTags, std::max(limits.minTagAllowance, input.size()));
    Loader loader{effective, movie};
    loader.parseTimeline(std::span<const uint8_t>(out).subspan(h.tagsOffset), h.tagsOffset, movie.timeline,
                         movie.tags, 0);
    return movie;
}

std::optional<Header> readHeader(std::span<const uint8_t> start) {
    if (start.size() < kHeaderBytes || (start[0] != 'F' && start[0] != 'C' && start[0] != 'Z') ||
        start[1] != 'W' || start[2] != 'S') {
        return std::nullopt;
    }
    Header h;
    h.compression = start[0] == 'F'   ? Compression::None
                    : start[0] == 'C' ? Compression::Zlib
                                      : Compression::Lzma;
    h.version = start[3];
    h.declaredLength = static_cast<uint32_t>(start[4] | (start[5] << 8) | (start[6] << 16) |
                                             (static_cast<uint32_t>(start[7]) << 24));
    std::vector<uint8_t> head(start.begin(), start.begin() + kHeaderBytes);
    if (h.compression == Compression::None) {
        head.assign(start.begin(),
                    start.begin() + static_cast<std::ptrdiff_t>(std::min(start.size(), kLongestHeaderBytes)));
    } else if (h.compression == Compression::Zlib) {
        bool capped = false;
        size_t used = 0;
        inflateInto(start.subspan(kHeaderBytes), kLongestHeaderBytes, kLongestHeaderBytes, head, capped, used,
                    false);
    } else if (start.size() > kHeaderBytes + 4 + 5) {
        lzmaDecode(start.subspan(12, 5), start.subspan(kHeaderBytes + 4 + 5),
                   kLongestHeaderBytes - kHeaderBytes, kLongestHeaderBytes - kHeaderBytes, head);
    }
    Reader r(head);
    r.seek(kHeaderBytes);
    h.stage = r.rect();
    h.frameRate88 = r.u16();
    h.frameCount = r.u16();
    h.frameRate = h.frameRate88 / 256.0;
    h.tagsOffset = static_cast<uint32_t>(r.pos());
    if (!r.ok()) {
        return std::nullopt;
    }
    return h;
}

bool readFileStart(const std::string& utf8Path, size_t maxBytes, std::vector<uint8_t>& out) {
    out.assign(maxBytes, 0);
    FILE* f = openFile(utf8Path);
    if (f == nullptr) {
        out.clear();
        return false;
    }
    const size_t got = std::fread(out.data(), 1, maxBytes, f);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    out.resize(ok ? got : 0);
    return ok;
}

bool readFile(const std::string& utf8Path, std::vector<uint8_t>& out, std::string& error, size_t maxBytes) {
    out.clear();
    FILE* f = openFile(utf8Path);
    if (f == nullptr) {
        error = "cannot open " + utf8Path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[1 << 16];
    bool ok = true;
    for (;;) {
        size_t got = std::fread(buffer, 1, sizeof buffer, f);
        if (got > 0) {
            if (out.size() + got > maxBytes) {
                error = "cannot read " + utf8Path + ": larger than " + std::to_string(maxBytes) + " bytes";
                ok = false;
                break;
            }
            out.insert(out.end(), buffer, buffer + got);
        }
        if (got < sizeof buffer) {
            if (std::ferror(f)) {
                error = "cannot read " + utf8Path + ": " + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    std::fclose(f);
    if (!ok) {
        out.clear();
    }
    return ok;
}

Movie loadFile(const std::string& utf8Path, const LoadLimits& limits) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFile(utf8Path, bytes, error, limits.maxFileBytes)) {
        Movie m;
        m.errors.push_back({0, error, false});
        return m;
    }
    return load(bytes, limits);
}

} // namespace vexlo::swf
