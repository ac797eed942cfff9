/*
 * Finds font files, either added ones or, when enabled, the system's, and indexes each scalable
 * face by lower-case family and style. It then hands out glyph outlines read through FreeType.
 * face() tries the named family first, then the generic list genericFor picks for that name, then
 * sans, then any plain face; every result is cached by name and style in byName. load() opens a
 * face on first use, keeps its stream alive for FreeType and returns a stable index into loaded.
 * glyph() scales outlines to an EM of 1024 with y flipped, synthesises missing bold or slant, and
 * takes characters the face lacks from fallback faces resolved on first need. Every public call
 * holds one mutex, and each setter drops the caches that depend on what it changes.
 */
#include "swf/text/device_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <unordered_map>

#include "swf/text/system_fonts.h"

namespace vexlo::swf::text {

namespace {

using render::raster::CurvePath;
using render::raster::Point;

// A system with more font files than this is searched no further.
constexpr size_t kMaxFontFiles = 6000;
// A collection file contributes at most this many faces; the rest are ignored.
constexpr long kMaxFacesPerFile = 32;
// Glyphs kept per face; past this, glyphs are read again each time.
constexpr size_t kMaxCachedGlyphs = 65536;

// Lower-cases the name and normalises spaces: leading spaces are dropped, runs collapse to one and
// trailing ones are trimmed. For example, "  Times  New Roman " becomes "times new roman".
std::string lower(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' || (!out.empty() && out.back() != ' '))
            out += char(std::tolower(uint8_t(c)));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// A font file read through a stream, so that file names beyond ASCII open everywhere.
struct FileStream {
    std::ifstream in;
    FT_StreamRec rec{};

    // FreeType's read callback seeks on every call, clearing any earlier eof or fail state first
    // so that a read after reaching the end can still seek. A count of 0 is a seek-only request,
    // answered with 0 for success; otherwise it returns the number of bytes actually read.
    static unsigned long read(FT_Stream s, unsigned long offset, unsigned char* buffer, unsigned long count) {
        auto* self = static_cast<FileStream*>(s->descriptor.pointer);
        self->in.clear();
        self->in.seekg(std::streamoff(offset));
        if (count == 0)
            return self->in.fail() ? 1 : 0;
        self->in.read(reinterpret_cast<char*>(buffer), std::streamsize(count));
        return static_cast<unsigned long>(self->in.gcount());
    }
    // Nothing to release here: the ifstream closes with this object, which must outlive every face
    // opened on rec.
    static void close(FT_Stream) {}

    // The size is found by seeking to the end, and empty files are refused. rec points back at
    // this object, so a FileStream must stay at one address while faces read from it; Loaded holds
    // its stream by unique_ptr for that reason.
    bool open(const std::filesystem::path& file) {
        in.open(file, std::ios::binary);
        if (!in)
            return false;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size <= 0)
            return false;
        rec.size = static_cast<unsigned long>(size);
        rec.descriptor.pointer = this;
        rec.read = &FileStream::read;
        rec.close = &FileStream::close;
        return true;
    }
};

// Index -1 only probes the file for its face count; 0 and above open one face. Any FreeType error
// gives null.
FT_Face openFace(FT_Library lib, FileStream& stream, long index) {
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream.rec;
    FT_Face face = nullptr;
    if (FT_Open_Face(lib, &args, index, &face) != 0)
        return nullptr;
    return face;
}

// One indexed face: its file and index in that file, lower-case family, style flags and the count
// of unusual style words in its style name. `added` marks faces given by addFile, which find()
// ranks ahead of every system face.
struct FaceInfo {
    std::filesystem::path file;
    long index = 0;
    std::string family; // lower case
    bool bold = false, italic = false;
    int oddStyle = 0; // condensed, light, ...: chosen only when nothing plainer exists
    bool added = false;
};

// Counts each listed word at most once. "Semi Condensed Light" gives 3; "Bold" and "Regular" give
// 0.
int oddness(std::string_view style) {
    const std::string s = lower(style);
    int n = 0;
    for (const char* word : {"condensed", "narrow", "light", "thin", "black", "medium", "semi", "extra",
                             "demi", "heavy", "ultra", "compressed", "expanded", "wide", "mono"})
        n += s.find(word) != std::string::npos;
    return n;
}

// A face opened for drawing. It holds the index into faces, whether bold or slant is synthesised,
// the FreeType face with the stream it reads from, the scale to 1024 units, its metrics and a
// per-character glyph cache in which null entries mark characters no font had.
struct Loaded {
    size_t info = 0;
    bool synthBold = false, synthItalic = false;
    std::unique_ptr<FileStream> stream;
    FT_Face ft = nullptr;
    float toEm = 1; // font units to the EM of 1024
    DeviceMetrics metrics;
    std::unordered_map<char32_t, std::shared_ptr<const DeviceGlyph>> glyphs;
};

// State for FT_Outline_Decompose. at() shears x by y, scales and flips y. With k = 0.5 and shear
// 0.2, the point (100, 50) becomes ((100 + 10) × 0.5, -25) = (55, -25). last is kept because
// cubicTo receives no start point.
struct Decompose {
    CurvePath* out;
    float k, shear;
    Point at(const FT_Vector* v) const {
        const float x = float(v->x), y = float(v->y);
        return {(x + shear * y) * k, -y * k};
    }
    Point last;
};

// Starting a contour closes the previous one; the last contour is closed by glyphOf.
int moveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    if (!d->out->empty())
        d->out->close();
    d->last = d->at(to);
    d->out->moveTo(d->last);
    return 0;
}

int lineTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->last = d->at(to);
    d->out->lineTo(d->last);
    return 0;
}

// FreeType's conic segments are already quadratic and only need mapping.
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    d->last = d->at(to);
    d->out->quadTo(d->at(control), d->last);
    return 0;
}

Point mid(Point a, Point b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

// A cubic as quadratics: halved until one quadratic is within a unit of the EM of 1024.
void cubicAsQuads(CurvePath& out, Point p0, Point c1, Point c2, Point p3, int depth) {
    // e is the cubic's third-difference term. The gap between the cubic and the single quadratic
    // below is at most √3/36 × |e|; the test compares that gap squared, |e|² × 3/1296, with 0.25.
    // Depth 5 caps one cubic at 32 quadratics.
    const float ex = p3.x - 3 * c2.x + 3 * c1.x - p0.x, ey = p3.y - 3 * c2.y + 3 * c1.y - p0.y;
    if (depth >= 5 || (ex * ex + ey * ey) * (3.0f / 1296.0f) <= 0.25f) {
        // The control point is (3(c1 + c2) − p0 − p3)/4. For p0 = (0,0), c1 = (0,4), c2 = (4,4)
        // and p3 = (4,0), this gives x = (12 − 4)/4 = 2 and y = 24/4 = 6, so q = (2,6).
        const Point q{(3 * (c1.x + c2.x) - p0.x - p3.x) * 0.25f, (3 * (c1.y + c2.y) - p0.y - p3.y) * 0.25f};
        out.quadTo(q, p3);
        return;
    }
    // Splits the cubic at t = 0.5 (de Casteljau); the two halves meet at m and are refined
    // separately.
    const Point a = mid(p0, c1), b = mid(c1, c2), c = mid(c2, p3);
    const Point ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
    cubicAsQuads(out, p0, a, ab, m, depth + 1);
    cubicAsQuads(out, m, bc, c, p3, depth + 1);
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    const Point p3 = d->at(to);
    // d->last is already mapped, so only the controls and the end point are mapped here.
    cubicAsQuads(*d->out, d->last, d->at(c1), d->at(c2), p3, 0);
    d->last = p3;
    return 0;
}

// Family names that are not installed mapped to the generic family they resemble.
std::string genericFor(const std::string& name) {
    // The order of tests matters. Serif is tested first, so an empty name or "times" anywhere
    // gives serif, and a name containing "serif" counts as serif unless it also contains "sans".
    // For example, "dejavu sans mono" reaches the next test and becomes typewriter because of
    // "mono".
    if (name.empty() || name == "_serif" || name == "serif" || name.find("times") != std::string::npos ||
        name == "georgia" || name == "garamond" || name.find("roman") != std::string::npos ||
        (name.find("serif") != std::string::npos && name.find("sans") == std::string::npos))
        return "serif";
    if (name == "_typewriter" || name == "monospace" || name.find("courier") != std::string::npos ||
        name.find("mono") != std::string::npos || name == "consolas" || name == "lucida console")
        return "typewriter";
    if (name == "_ゴシック" || name == "_gothic")
        return "gothic";
    if (name == "_明朝" || name == "_mincho")
        return "mincho";
    if (name == "_等幅" || name == "_gothicmono")
        return "gothicMono";
    // Names of Chinese, Japanese and Korean fonts (in their own scripts or not).
    const bool nonAscii = std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) >= 0x80; });
    for (const char* cjk : {"simsun", "simhei", "yahei", "mingliu", "pmingliu", "kaiti", "fangsong", "gothic",
                            "mincho", "meiryo", "gulim", "batang", "dotum", "malgun", "hei", "song", "kai"})
        if (nonAscii || name.find(cjk) != std::string::npos)
            return "cjk";
    // Every other name, "_sans" included, maps to sans.
    return "sans";
}

} // namespace

// Everything here is guarded by the owner's mutex. Face numbers given out are positions in loaded,
// which only grows. loadedIndex caches load() by face and synthesis flags, byName caches face() by
// name and style, and both also store -1 for failures.
struct DeviceFonts::Impl {
    FT_Library lib = nullptr;
    std::vector<FaceInfo> faces;
    bool useSystem = false;
    bool scanned = false;
    std::map<std::string, std::vector<std::string>> generic;
    std::vector<std::string> fallbacks;
    std::vector<std::unique_ptr<Loaded>> loaded;
    std::map<std::tuple<size_t, bool, bool>, int> loadedIndex;
    std::map<std::string, int> byName;
    std::vector<int> fallbackFaces;
    bool fallbacksResolved = false;

    // Faces are closed before the library that created them.
    ~Impl() {
        for (auto& l : loaded)
            if (l->ft)
                FT_Done_Face(l->ft);
        if (lib)
            FT_Done_FreeType(lib);
    }

    // With a family given (addFile), that family and style replace what the font says, and the
    // face is marked added. Otherwise names and flags come from the font itself. Faces that are
    // not scalable or have no family name are skipped. The stream is local, so every face opened
    // here is closed before return.
    void indexFile(const std::filesystem::path& file, const std::string* family, bool bold, bool italic) {
        FileStream stream;
        if (!lib || !stream.open(file))
            return;
        FT_Face probe = openFace(lib, stream, -1);
        if (!probe)
            return;
        const long count = std::min(probe->num_faces, kMaxFacesPerFile);
        FT_Done_Face(probe);
        for (long i = 0; i < count; ++i) {
            FT_Face f = openFace(lib, stream, i);
            if (!f)
                continue;
            FaceInfo info;
            info.file = file;
            info.index = i;
            if (family) {
                info.family = lower(*family);
                info.bold = bold;
                info.italic = italic;
                info.added = true;
            } else {
                info.family = lower(f->family_name ? f->family_name : "");
                info.bold = f->style_flags & FT_STYLE_FLAG_BOLD;
                info.italic = f->style_flags & FT_STYLE_FLAG_ITALIC;
                info.oddStyle = oddness(f->style_name ? f->style_name : "");
            }
            if (FT_IS_SCALABLE(f) && !info.family.empty())
                faces.push_back(std::move(info));
            FT_Done_Face(f);
        }
    }

    // Runs at most once, and only while system fonts are on. scanned is set before work starts, so
    // later calls return at once. Known files are read first and then directories; both count
    // toward kMaxFontFiles, and reaching the limit ends the whole scan.
    void scan() {
        if (scanned || !useSystem)
            return;
        scanned = true;
        size_t files = 0;
        for (const auto& file : systemFontFiles()) {
            std::error_code ec;
            if (++files > kMaxFontFiles)
                return;
            if (std::filesystem::is_regular_file(file, ec))
                indexFile(file, nullptr, false, false);
        }
        for (const auto& dir : systemFontDirectories()) {
            std::error_code ec;
            std::filesystem::recursive_directory_iterator it(
                dir, std::filesystem::directory_options::skip_permission_denied, ec);
            for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                // Entries at this depth are still read, but the iterator goes no deeper into them.
                if (it.depth() > 8)
                    it.disable_recursion_pending();
                if (!it->is_regular_file(ec))
                    continue;
                const std::string ext = lower(it->path().extension().string());
                // Compared in lower case, so ".TTF" passes too.
                if (ext != ".ttf" && ext != ".ttc" && ext != ".otf" && ext != ".otc")
                    continue;
                if (++files > kMaxFontFiles)
                    return;
                indexFile(it->path(), nullptr, false, false);
            }
        }
    }

    // The best face of a family, or none.
    int find(const std::string& family, bool bold, bool italic) {
        // The lowest score wins; on a tie the face indexed first is kept.
        scan();
        int best = -1, bestScore = 0;
        for (size_t i = 0; i < faces.size(); ++i) {
            const FaceInfo& f = faces[i];
            if (f.family != family)
                continue;
            // Asked for regular: a system face that is bold scores 1000 + 40 + 100 = 1140, while a
            // regular "Light" face scores 1002 and wins. A style the caller did not ask for costs
            // 100 more than a missing one, because load() can synthesise a missing style but
            // cannot remove an extra one. Faces from addFile start at 0, below every system face.
            const int score = (f.added ? 0 : 1000) + (f.bold != bold) * 40 + (f.italic != italic) * 20 +
                              f.oddStyle * 2 + (f.bold && !bold) * 100 + (f.italic && !italic) * 100;
            if (best < 0 || score < bestScore) {
                best = int(i);
                bestScore = score;
            }
        }
        if (best < 0)
            return -1;
        const FaceInfo& f = faces[size_t(best)];
        // Style is synthesised only when it was asked for and the chosen face lacks it; a face
        // with extra style is used as it is.
        return load(size_t(best), bold && !f.bold, italic && !f.italic);
    }

    // Returns the first family of the list that is found; an unknown generic name gives -1.
    int findGeneric(const std::string& name, bool bold, bool italic) {
        auto it = generic.find(name);
        if (it == generic.end())
            return -1;
        for (const auto& family : it->second)
            if (int f = find(lower(family), bold, italic); f >= 0)
                return f;
        return -1;
    }

    // Each face and synthesis pair is opened once, and failures are cached as -1 too, so a broken
    // file is not reopened. unique_ptr keeps each Loaded and its stream at a fixed address while
    // loaded grows.
    int load(size_t info, bool synthBold, bool synthItalic) {
        const auto key = std::tuple{info, synthBold, synthItalic};
        if (auto it = loadedIndex.find(key); it != loadedIndex.end())
            return it->second;
        auto l = std::make_unique<Loaded>();
        l->info = info;
        l->synthBold = synthBold;
        l->synthItalic = synthItalic;
        l->stream = std::make_unique<FileStream>();
        if (l->stream->open(faces[info].file))
            l->ft = openFace(lib, *l->stream, faces[info].index);
        int result = -1;
        if (l->ft && l->ft->units_per_EM > 0) {
            FT_Face ft = l->ft;
            FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
            // 2048 units per EM give 0.5; 1000 give 1.024.
            l->toEm = 1024.0f / float(ft->units_per_EM);
            // FreeType's descender is negative, so it is negated here; gap is the remainder of the
            // line height, clamped at 0 below.
            float ascent = ft->ascender, descent = -float(ft->descender), gap = ft->height - ascent - descent;
            // Windows lays text out by the OS/2 table's Windows metrics; so do the movies' authors.
            if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
                os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
                // FreeType reports version 0xFFFF for an absent OS/2 table. In that case, or when
                // the Windows metrics sum to zero, the FreeType values stay; gap always comes from
                // FreeType's height.
                ascent = os2->usWinAscent;
                descent = os2->usWinDescent;
            }
            l->metrics = {ascent * l->toEm, descent * l->toEm, std::max(0.0f, gap) * l->toEm};
            result = int(loaded.size());
            loaded.push_back(std::move(l));
        } else if (l->ft) {
            FT_Done_Face(l->ft);
        }
        loadedIndex[key] = result;
        return result;
    }

    // The glyph drawn bold and slanted as `style` asks (a fallback face keeps the style
    // of the face it stands in for).
    std::shared_ptr<const DeviceGlyph> glyphOf(Loaded& l, FT_UInt index, const Loaded& style) {
        // Style is judged from `style`, the face that asked. A fallback therefore draws bold or
        // slanted whenever the original face was bold or italic, or synthesised it, unless the
        // fallback is itself bold or italic.
        const bool bold = (style.synthBold || faces[style.info].bold) && !faces[l.info].bold;
        const bool italic = (style.synthItalic || faces[style.info].italic) && !faces[l.info].italic;
        FT_Face ft = l.ft;
        // The glyph is loaded in unscaled, unhinted font units, so scaling happens once, in
        // Decompose.
        if (FT_Load_Glyph(ft, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return nullptr;
        auto g = std::make_shared<DeviceGlyph>();
        float advance = float(ft->glyph->metrics.horiAdvance);
        if (ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline& outline = ft->glyph->outline;
            if (bold) {
                // Emboldens by 1/24 EM across and half that vertically; for 2048 units this is 85
                // and 42. The advance grows by the horizontal amount.
                const FT_Pos strength = ft->units_per_EM / 24;
                FT_Outline_EmboldenXY(&outline, strength, strength / 2);
                advance += float(strength);
            }
            // The shear uses font-unit y before the flip, so the tops of glyphs lean right.
            Decompose d{&g->outline, l.toEm, italic ? 0.2f : 0.0f, {}};
            FT_Outline_Funcs funcs{};
            funcs.move_to = moveTo;
            funcs.line_to = lineTo;
            funcs.conic_to = conicTo;
            funcs.cubic_to = cubicTo;
            FT_Outline_Decompose(&outline, &funcs, &d);
            // Closes the last contour. Glyphs that are not outlines keep an empty outline but
            // still have an advance.
            if (!g->outline.empty())
                g->outline.close();
        }
        g->advance = advance * l.toEm;
        return g;
    }

    // Rebuilt once after each change: the named fallbacks in order, then the first sans family
    // found. Duplicates are kept.
    void resolveFallbacks() {
        if (fallbacksResolved)
            return;
        fallbacksResolved = true;
        for (const auto& family : fallbacks)
            if (int f = find(lower(family), false, false); f >= 0)
                fallbackFaces.push_back(f);
        if (int f = findGeneric("sans", false, false); f >= 0)
            fallbackFaces.push_back(f);
    }
};

DeviceFonts::DeviceFonts() : impl_(std::make_unique<Impl>()) {
    FT_Init_FreeType(&impl_->lib);
    // Those of Windows first (where the movies were made), then the packaged open fonts
    // of the same metrics or look.
    impl_->generic["sans"] = {"Arial",       "Liberation Sans", "Arimo",
                              "DejaVu Sans", "Noto Sans",       "Nimbus Sans",
                              "Helvetica",   "Microsoft YaHei", "WenQuanYi Micro Hei"};
    impl_->generic["serif"] = {"Times New Roman", "Liberation Serif", "Tinos",
                               "DejaVu Serif",    "Noto Serif",       "Nimbus Roman",
                               "Times",           "SimSun",           "WenQuanYi Micro Hei"};
    impl_->generic["typewriter"] = {"Courier New",      "Liberation Mono",         "Cousine",
                                    "DejaVu Sans Mono", "Noto Sans Mono",          "Nimbus Mono PS",
                                    "Courier",          "WenQuanYi Micro Hei Mono"};
    impl_->generic["gothic"] = {"MS Gothic", "MS UI Gothic", "Meiryo", "Noto Sans CJK JP",
                                "WenQuanYi Micro Hei"};
    impl_->generic["mincho"] = {"MS Mincho", "Yu Mincho", "Noto Serif CJK JP", "WenQuanYi Micro Hei"};
    impl_->generic["gothicMono"] = {"MS Gothic", "Noto Sans Mono CJK JP", "WenQuanYi Micro Hei Mono"};
    impl_->fallbacks = {"Microsoft YaHei",
                        "SimSun",
                        "SimHei",
                        "MS Gothic",
                        "Meiryo",
                        "Malgun Gothic",
                        "Noto Sans CJK SC",
                        "Source Han Sans SC",
                        "WenQuanYi Micro Hei",
                        "WenQuanYi Zen Hei",
                        "Droid Sans Fallback",
                        "AR PL UMing CN",
                        "Arial Unicode MS",
                        "DejaVu Sans"};
    // A copy of the default list; later setFallbacks calls do not change "cjk".
    impl_->generic["cjk"] = impl_->fallbacks;
}

DeviceFonts::~DeviceFonts() = default;

std::shared_ptr<DeviceFonts> DeviceFonts::system() {
    // Initialised once, even when the first calls come from several threads at once, as the
    // language guarantees for local statics.
    static const std::shared_ptr<DeviceFonts> fonts = [] {
        auto f = std::make_shared<DeviceFonts>();
        f->setUseSystemFonts(true);
        return f;
    }();
    return fonts;
}

void DeviceFonts::addFile(const std::filesystem::path& file, const std::string& family, bool bold,
                          bool italic) {
    std::lock_guard lock(mutex_);
    // The face is indexed at once. Cached name lookups and fallbacks are dropped so they can pick
    // it; face numbers already given out stay valid.
    impl_->indexFile(file, &family, bold, italic);
    impl_->byName.clear();
    impl_->fallbacksResolved = false;
    impl_->fallbackFaces.clear();
}

void DeviceFonts::setUseSystemFonts(bool use) {
    std::lock_guard lock(mutex_);
    impl_->useSystem = use;
    // Name lookups are redone, and a scan not yet done runs on the next find.
    impl_->byName.clear();
}

void DeviceFonts::setGeneric(const std::string& generic, std::vector<std::string> families) {
    std::lock_guard lock(mutex_);
    impl_->generic[generic] = std::move(families);
    impl_->byName.clear();
}

void DeviceFonts::setFallbacks(std::vector<std::string> families) {
    std::lock_guard lock(mutex_);
    impl_->fallbacks = std::move(families);
    // Fallbacks are resolved again on the next missing glyph; glyphs already cached keep the
    // fallback they had.
    impl_->fallbacksResolved = false;
    impl_->fallbackFaces.clear();
}

int DeviceFonts::face(std::string_view family, bool bold, bool italic) {
    std::lock_guard lock(mutex_);
    Impl& m = *impl_;
    const std::string name = lower(family);
    // Two marker bytes encode bold and italic, so regular and bold "arial" get different keys.
    const std::string key = name + (bold ? "\x01" : "\x02") + (italic ? "\x01" : "\x02");
    if (auto it = m.byName.find(key); it != m.byName.end())
        return it->second;
    int f = -1;
    // Names starting with "_" are generic names and go straight to genericFor: "_serif" gives
    // serif and "_sans" gives sans.
    if (!name.empty() && name[0] != '_')
        f = m.find(name, bold, italic);
    if (f < 0) {
        const std::string g = genericFor(name);
        f = m.findGeneric(g, bold, italic);
        // When the generic list finds nothing, sans is tried as well.
        if (f < 0 && g != "sans")
            f = m.findGeneric("sans", bold, italic);
    }
    if (f < 0) { // none of the usual families: any plain face at all
        // Takes the first indexed face with no odd style words that loads; a face that fails to
        // load moves the search on to the next.
        for (size_t i = 0; i < m.faces.size() && f < 0; ++i)
            if (m.faces[i].oddStyle == 0)
                f = m.load(i, bold && !m.faces[i].bold, italic && !m.faces[i].italic);
    }
    // Failures are cached as well, so a name with no font at all is not searched again until a
    // setter clears byName.
    m.byName[key] = f;
    return f;
}

DeviceMetrics DeviceFonts::metrics(int face) {
    std::lock_guard lock(mutex_);
    // Out-of-range numbers, including -1 from face(), give zero metrics.
    if (face < 0 || size_t(face) >= impl_->loaded.size())
        return {};
    return impl_->loaded[size_t(face)]->metrics;
}

std::shared_ptr<const DeviceGlyph> DeviceFonts::glyph(int face, char32_t c) {
    std::lock_guard lock(mutex_);
    Impl& m = *impl_;
    if (face < 0 || size_t(face) >= m.loaded.size())
        return nullptr;
    Loaded& l = *m.loaded[size_t(face)];
    // Cache hits include null entries for characters no font has.
    if (auto it = l.glyphs.find(c); it != l.glyphs.end())
        return it->second;
    std::shared_ptr<const DeviceGlyph> g;
    FT_UInt index = FT_Get_Char_Index(l.ft, FT_ULong(c));
    // A missing no-break space is drawn with the face's ordinary space.
    if (index == 0 && c == 0xA0)
        index = FT_Get_Char_Index(l.ft, ' ');
    if (index != 0) {
        g = m.glyphOf(l, index, l);
    } else {
        m.resolveFallbacks();
        for (int other : m.fallbackFaces) {
            // The face is skipped if it is itself a fallback. The first fallback that has the
            // character wins and is drawn in the asking face's style.
            Loaded& o = *m.loaded[size_t(other)];
            if (&o == &l)
                continue;
            if (FT_UInt i = FT_Get_Char_Index(o.ft, FT_ULong(c)); i != 0) {
                g = m.glyphOf(o, i, l);
                break;
            }
        }
    }
    // Past this size new results are no longer stored, so they are rebuilt on each call.
    if (l.glyphs.size() < kMaxCachedGlyphs)
        l.glyphs.emplace(c, g);
    return g;
}

std::filesystem::path DeviceFonts::file(int face) {
    std::lock_guard lock(mutex_);
    if (face < 0 || size_t(face) >= impl_->loaded.size())
        return {};
    // The file of the indexed face behind the loaded one.
    return impl_->faces[impl_->loaded[size_t(face)]->info].file;
}

} // namespace vexlo::swf::text
