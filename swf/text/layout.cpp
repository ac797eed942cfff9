/*
 * Turns SWF text characters into coloured, clipped glyph outlines. For a field, FieldLayout::run
 * takes the given formatted text or builds it from the field's initial text, then runs a fixed
 * sequence. buildItems resolves each character to a face, glyph and advance. breakLines splits
 * each paragraph into lines and records every item's x in pos_. autoSize may then resize the
 * bounds, measure fills the script metrics, and emit places glyphs, underlines and the caret
 * inside the final bounds. Each later step reads the state the earlier ones left, so the order
 * cannot change. drawText routes DefineEditText to this layout and static text to
 * layoutStaticText, whose runs it maps through the text's matrix.
 */
#include "swf/text/layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "swf/text/html.h"

namespace vexlo::swf::text {

namespace {

using render::raster::CurvePath;
using render::raster::Matrix;
using render::raster::Point;

constexpr float kGutter = 40; // 2 px, twips
// 36 px in twips (720): with no tab stop past x, a tab runs to the next multiple, e.g. x = 1000
// gives 2 * 720 - 1000 = 440.
constexpr float kDefaultTab = 36 * 20;

// Lowers byte by byte; the cast to uint8_t keeps negative char values out of std::tolower, where
// they are undefined.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(uint8_t(c)));
    return out;
}

// Code points treated as CJK; breakAfter lets a line break before or after any of them, not only
// at spaces.
bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Ideographic space counts as a space for breaking, for trimming trailing spaces from a line's
// width and for never forcing a wrap.
bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000;
}

// A font as one format resolves it: an embedded font or a device face.
struct Face {
    const Font* embedded = nullptr;
    // -1 means no device face; face() sets it only when no embedded font with outlines was found.
    int device = -1;
    // Stays 1024 unless an embedded font sets it, so device metrics and device glyph advances are
    // scaled as units of a 1024-unit em.
    float em = 1024;
    float ascent = 0, descent = 0; // font units
};

// One character as laid out. A character with no glyph keeps a null outline and zero advance, so
// it takes no room; format points into text_'s spans, which stay unchanged after buildItems.
struct Item {
    char32_t c = 0;
    const CurvePath* outline = nullptr;
    std::shared_ptr<const DeviceGlyph> hold; // keeps a device glyph's outline alive
    float advance = 0;                       // twips
    float scale = 0;                         // font units to twips
    float ascent = 0, descent = 0;           // twips
    const CharFormat* format = nullptr;
};

struct Line {
    // Half-open range [begin, end) of indices into items_.
    size_t begin = 0, end = 0; // items
    size_t paragraph = 0;
    bool first = false;   // of its paragraph
    bool wrapped = false; // ended by wrapping, not by the paragraph's end
    float width = 0;      // without trailing spaces
    float ascent = 0, descent = 0, leading = 0;
    float left = 0;  // from the box's left edge to the line's start (gutter, margins, indents)
    float avail = 0; // room for the line
};

// Sutherland-Hodgman: the part of a closed polygon inside an axis-aligned rectangle.
// The parts of the polygon along the rectangle's sides cancel out in the fill.
std::vector<Point> clipPolygon(std::vector<Point> poly, float x0, float y0, float x1, float y1) {
    // One clipping pass against one edge: keeps each inside vertex and adds the crossing point
    // where an edge changes side, then replaces poly. Once a pass leaves poly empty, later passes
    // loop zero times, so the modulo never runs on size zero.
    auto pass = [&](auto inside, auto cross) {
        std::vector<Point> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Point a = poly[i], b = poly[(i + 1) % poly.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia)
                out.push_back(a);
            if (ia != ib)
                out.push_back(cross(a, b));
        }
        poly = std::move(out);
    };
    // Only called when a and b lie on opposite sides of x, so b.x - a.x is never zero; atY
    // likewise for y.
    auto atX = [](Point a, Point b, float x) {
        const float t = (x - a.x) / (b.x - a.x);
        return Point{x, a.y + t * (b.y - a.y)};
    };
    auto atY = [](Point a, Point b, float y) {
        const float t = (y - a.y) / (b.y - a.y);
        return Point{a.x + t * (b.x - a.x), y};
    };
    // Left, right, top, then bottom edge; each pass clips the previous pass's output.
    pass([&](Point p) { return p.x >= x0; }, [&](Point a, Point b) { return atX(a, b, x0); });
    pass([&](Point p) { return p.x <= x1; }, [&](Point a, Point b) { return atX(a, b, x1); });
    pass([&](Point p) { return p.y >= y0; }, [&](Point a, Point b) { return atY(a, b, y0); });
    pass([&](Point p) { return p.y <= y1; }, [&](Point a, Point b) { return atY(a, b, y1); });
    return poly;
}

// Appends `glyph` mapped by `m` to `out`, clipped to `clip` (twips).
void appendClipped(const CurvePath& glyph, const Matrix& m, const Rect& clip, CurvePath& out) {
    const auto& pts = glyph.points();
    if (pts.empty())
        return;
    // Bounds of the mapped points, control points included; a quadratic curve stays inside its
    // control points' hull, so these bound the drawn glyph.
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point& p : pts) {
        const Point q = m.apply(p);
        x0 = std::min(x0, q.x);
        y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x);
        y1 = std::max(y1, q.y);
    }
    const float cx0 = float(clip.xMin), cy0 = float(clip.yMin), cx1 = float(clip.xMax),
                cy1 = float(clip.yMax);
    // Entirely outside, merely touching an edge included: nothing is appended.
    if (x1 <= cx0 || x0 >= cx1 || y1 <= cy0 || y0 >= cy1)
        return;
    // Entirely inside: the curves are kept exactly rather than flattened.
    if (x0 >= cx0 && x1 <= cx1 && y0 >= cy0 && y1 <= cy1) {
        appendOutline(glyph, m, out);
        return;
    }
    // Cut by the bounds: flattened (a glyph's curves are small), then clipped.
    std::vector<Point> poly;
    // Closes the current contour by clipping it alone; contours of fewer than three points, before
    // or after clipping, are dropped.
    auto flush = [&] {
        if (poly.size() >= 3) {
            poly = clipPolygon(std::move(poly), cx0, cy0, cx1, cy1);
            if (poly.size() >= 3) {
                out.moveTo(poly[0]);
                for (size_t i = 1; i < poly.size(); ++i)
                    out.lineTo(poly[i]);
                out.close();
            }
        }
        poly.clear();
    };
    // Index into pts: Move and Line consume one point each, Quad two (control, then end).
    size_t p = 0;
    for (CurvePath::Verb verb : glyph.verbs()) {
        switch (verb) {
        case CurvePath::Verb::Move:
            flush();
            poly.push_back(m.apply(pts[p++]));
            break;
        case CurvePath::Verb::Line:
            poly.push_back(m.apply(pts[p++]));
            break;
        case CurvePath::Verb::Quad: {
            // A curve starts at the contour's last point; with none yet, the control point stands
            // in as the start.
            const Point a = poly.empty() ? m.apply(pts[p]) : poly.back();
            const Point c = m.apply(pts[p]), b = m.apply(pts[p + 1]);
            p += 2;
            const float span =
                std::abs(a.x - c.x) + std::abs(a.y - c.y) + std::abs(c.x - b.x) + std::abs(c.y - b.y);
            // Segments grow with the square root of the control polygon's length: a span of 400
            // twips gives sqrt(100) = 10, and anything under 4 twips gives 1.
            const int n = std::clamp(int(std::sqrt(span / 4)), 1, 16);
            // k starts at 1 because the curve's start point is already in poly.
            for (int k = 1; k <= n; ++k) {
                const float t = float(k) / float(n), u = 1 - t;
                poly.push_back({u * u * a.x + 2 * u * t * c.x + t * t * b.x,
                                u * u * a.y + 2 * u * t * c.y + t * t * b.y});
            }
            break;
        }
        case CurvePath::Verb::Close:
            flush();
            break;
        }
    }
    flush();
}

// Appends a closed axis-aligned rectangle, going x0,y0 to x1,y0 to x1,y1 to x0,y1.
void addRect(CurvePath& out, float x0, float y0, float x1, float y1) {
    out.moveTo({x0, y0});
    out.lineTo({x1, y0});
    out.lineTo({x1, y1});
    out.lineTo({x0, y1});
    out.close();
}

// Lays out one field. run fills items_, lines_ and paragraphStart_ by appending without clearing
// them, and the free functions below build a fresh instance for each call.
class FieldLayout {
public:
    FieldLayout(const EditText& field, const FontCatalog& fonts, std::string* warning)
        : field_(field), fonts_(fonts), warning_(warning) {
        // A missing font id only warns; baseName_ then falls back to the field's font class name
        // for device lookup.
        if (field.fontId) {
            base_ = fonts.byId(*field.fontId);
            if (!base_)
                warn("font " + std::to_string(*field.fontId) + " is missing; a device font stands in");
        }
        baseName_ = base_ ? base_->name : field.fontClass;
    }

    TextDrawing run(const FormattedText* given = nullptr, const FieldView& view = {},
                    TextMetrics* metrics = nullptr, bool draw = true) {
        TextDrawing d;
        d.bounds = field_.bounds;
        view_ = view;
        if (given) {
            text_ = *given;
        } else {
            // An empty face stands for the field's own font; face() resolves it to base_ or
            // baseName_.
            CharFormat chars;
            chars.face = "";
            chars.size = field_.height;
            chars.color = field_.color;
            ParagraphFormat para;
            para.align = field_.align;
            para.leftMargin = field_.leftMargin;
            para.rightMargin = field_.rightMargin;
            para.indent = field_.indent;
            para.leading = field_.leading;
            text_ = field_.html ? parseHtml(field_.initialText, chars, para)
                                : plainText(field_.initialText, chars, para);
        }
        // cut is set when the text exceeded kMaxTextUnits; only the kept part is laid out.
        if (text_.cut)
            warn("text longer than " + std::to_string(kMaxTextUnits) +
                 " characters; the rest is not laid out");
        buildItems();
        breakLines();
        // autoSize runs before measure and emit so both see the resized bounds; breakLines already
        // used the original width.
        if (field_.autoSize)
            autoSize(d.bounds);
        if (metrics)
            measure(d.bounds, *metrics);
        if (!draw)
            return d;
        const Rect& b = d.bounds;
        const float x0 = float(b.xMin), y0 = float(b.yMin), x1 = float(b.xMax), y1 = float(b.yMax);
        // The background run is pushed first, so glyphs fill on top of it.
        if (field_.background) {
            d.runs.push_back({field_.backgroundColor, {}});
            addRect(d.runs.back().outline, x0, y0, x1, y1);
        }
        emit(d);
        if (field_.border) {
            // One pixel wide, on the pixels of the bounds' edges, the far ones included; the
            // bottom right corner stays open before SWF 8, as the reference player draws it.
            constexpr float px = 20;
            CurvePath& o = d.runs.emplace_back(GlyphRun{field_.borderColor, {}}).outline;
            // Bounds 0..2000 square: top strip 0..2020 by 0..20, right strip 2000..2020 from 20
            // down, bottom strip 20..2000 at 2000..2020, left strip 0..20 from 20 to 2020; the
            // corner pixel at 2000,2000 is covered only by the right strip, and only from SWF 8.
            addRect(o, x0, y0, x1 + px, y0 + px);
            addRect(o, x1, y0 + px, x1 + px, fonts_.swfVersion() >= 8 ? y1 + px : y1);
            addRect(o, x0 + px, y1, x1, y1 + px);
            addRect(o, x0, y0 + px, x0 + px, y1 + px);
        }
        return d;
    }

private:
    // Keeps only the first warning of a layout; later ones are dropped.
    void warn(const std::string& what) {
        if (warning_ && warning_->empty())
            *warning_ = "edit text " + std::to_string(field_.id) + ": " + what;
    }

    const Face& face(const CharFormat& f) {
        // The key joins the face name with one marker byte per style flag, so each face and style
        // pair is resolved once.
        const std::string key = f.face + (f.bold ? "\x01" : "\x02") + (f.italic ? "\x01" : "\x02");
        auto it = faces_.find(key);
        if (it != faces_.end())
            return it->second;
        Face face;
        const std::string& name = f.face.empty() ? baseName_ : f.face;
        if (field_.useOutlines) {
            // An unstyled default face takes the field's font directly; a styled or named one is
            // looked up by name first, and an empty face falls back to base_ even when the style
            // differs.
            const Font* font = f.face.empty() && !f.bold && !f.italic ? base_ : nullptr;
            if (!font && !name.empty())
                font = fonts_.byName(name, f.bold, f.italic);
            if (!font && f.face.empty())
                font = base_;
            // Only a font with outlines is used as embedded; one without layout data gets an
            // ascent of 0.8 em and a descent of 0.2 em.
            if (font && font->hasOutlines()) {
                face.embedded = font;
                face.em = font->emSize();
                face.ascent = font->hasLayout ? font->ascent : face.em * 0.8f;
                face.descent = font->hasLayout ? font->descent : face.em * 0.2f;
            }
        }
        if (!face.embedded && fonts_.device()) {
            // The field's own font keeps its style; HTML's faces and b and i tags set theirs.
            const bool own = f.face.empty() && base_;
            face.device = fonts_.device()->face(name, f.bold || (own && base_->bold),
                                                f.italic || (own && base_->italic));
            const DeviceMetrics m = fonts_.device()->metrics(face.device);
            face.ascent = m.ascent;
            face.descent = m.descent;
        }
        // With neither an embedded font nor a device face, only the default metrics remain, and
        // every glyph is missing.
        if (!face.embedded && face.device < 0) {
            face.ascent = 0.8f * face.em;
            face.descent = 0.2f * face.em;
        }
        // std::map nodes do not move on insertion, so the returned reference stays valid while
        // faces_ grows.
        return faces_.emplace(key, face).first->second;
    }

    void fill(Item& item, const CharFormat& f) {
        const Face& fc = face(f);
        item.format = &f;
        // Font units to twips: a size of 240 twips (12 px) in a 1024-unit em gives about 0.234.
        item.scale = f.size / fc.em;
        item.ascent = fc.ascent * item.scale;
        item.descent = fc.descent * item.scale;
        // A tab gets metrics but no glyph; advanceAt computes its width from where it stands.
        if (item.c == '\t')
            return;
        if (fc.embedded) {
            // glyphIndex takes 16-bit codes, so characters beyond 0xFFFF get no embedded glyph.
            const int index = item.c <= 0xFFFF ? fc.embedded->glyphIndex(uint16_t(item.c)) : -1;
            if (index >= 0) {
                const Glyph& g = fc.embedded->glyphs[size_t(index)];
                item.outline = &g.outline;
                item.advance = (fc.embedded->hasLayout ? g.advance : fc.em * 0.5f) * item.scale;
            }
        } else if (fc.device >= 0) {
            item.hold = fonts_.device()->glyph(fc.device, item.c);
            if (item.hold) {
                item.outline = &item.hold->outline;
                item.advance = item.hold->advance * item.scale;
            }
        }
    }

    // paragraphStart_ gets one entry per paragraph plus a final end, so paragraph p's items are
    // [paragraphStart_[p], paragraphStart_[p + 1]).
    void buildItems() {
        paragraphStart_.reserve(text_.paragraphs.size() + 1);
        for (const Paragraph& p : text_.paragraphs) {
            paragraphStart_.push_back(items_.size());
            for (const Span& s : p.spans) {
                for (char32_t c : s.text) {
                    Item item;
                    // In password fields every character becomes '*', so glyphs, kerning and
                    // breaks all see '*'.
                    item.c = field_.password ? U'*' : c;
                    fill(item, s.format);
                    // Kerning pairs of an embedded font, between characters of one format.
                    if (s.format.kerning && items_.size() > paragraphStart_.back() &&
                        items_.back().format == item.format && item.c <= 0xFFFF &&
                        items_.back().c <= 0xFFFF) {
                        if (const Font* font = face(s.format).embedded)
                            items_.back().advance +=
                                font->kern(uint16_t(items_.back().c), uint16_t(item.c)) * item.scale;
                    }
                    items_.push_back(std::move(item));
                }
            }
        }
        paragraphStart_.push_back(items_.size());
    }

    // A tab runs to the first listed stop beyond x, otherwise to the next kDefaultTab multiple;
    // every other item uses its fixed advance.
    float advanceAt(const Item& item, float x, const ParagraphFormat& p) const {
        if (item.c != '\t')
            return item.advance;
        for (float stop : p.tabStops)
            if (stop > x)
                return stop - x;
        return (std::floor(x / kDefaultTab) + 1) * kDefaultTab - x;
    }

    // A break may follow a space, a hyphen or a CJK character, or come before a CJK character.
    bool breakAfter(size_t i, size_t end) const {
        const char32_t c = items_[i].c;
        return isSpace(c) || c == '-' || isCjk(c) || (i + 1 < end && isCjk(items_[i + 1].c));
    }

    void breakLines() {
        // The field's original width; autoSize changes the bounds only after the lines are broken.
        const float boxWidth = float(field_.bounds.width());
        const bool wrap = field_.wordWrap && !(field_.autoSize && !field_.wordWrap);
        pos_.resize(items_.size());
        for (size_t p = 0; p < text_.paragraphs.size(); ++p) {
            const Paragraph& para = text_.paragraphs[p];
            const ParagraphFormat& pf = para.format;
            const size_t begin = paragraphStart_[p], end = paragraphStart_[p + 1];
            // Room kept left of a bulleted paragraph: 1.5 times its starting font size.
            const float bullet = pf.bullet ? para.start.size * 1.5f : 0;
            size_t start = begin;
            bool first = true;
            // do-while so that an empty paragraph still yields one line.
            do {
                Line line;
                line.paragraph = p;
                line.first = first;
                line.begin = start;
                // A negative indent moves the first line left, but not past the gutter.
                line.left = kGutter +
                            std::max(0.0f, pf.leftMargin + pf.blockIndent + bullet + (first ? pf.indent : 0));
                line.avail = boxWidth - line.left - kGutter - pf.rightMargin;
                // A line with no room at all does not wrap: it runs on past the bounds.
                const bool wrapLine = wrap && line.avail > 0;
                float x = 0;
                size_t lastBreak = SIZE_MAX, stop = end;
                for (size_t i = start; i < end; ++i) {
                    const float adv = advanceAt(items_[i], x, pf);
                    // Text may run into the right gutter before it wraps, as in the format's players.
                    if (wrapLine && i > start && !isSpace(items_[i].c) && x + adv > line.avail + kGutter) {
                        // Wraps after the last break opportunity, or mid-word at i when the line
                        // had none. pos_ values written past stop are rewritten when the next line
                        // starts there.
                        stop = lastBreak != SIZE_MAX ? lastBreak + 1 : i;
                        break;
                    }
                    pos_[i] = x;
                    x += adv;
                    if (breakAfter(i, end))
                        lastBreak = i;
                }
                line.end = stop;
                line.wrapped = stop < end;
                size_t visibleEnd = stop;
                while (visibleEnd > start && isSpace(items_[visibleEnd - 1].c))
                    --visibleEnd;
                // Width ends at the last non-space item, so trailing spaces do not affect
                // alignment or autoSize.
                line.width = visibleEnd > start ? pos_[visibleEnd - 1] + advanceAt(items_[visibleEnd - 1],
                                                                                   pos_[visibleEnd - 1], pf)
                                                : 0;
                for (size_t i = start; i < stop; ++i) {
                    line.ascent = std::max(line.ascent, items_[i].ascent);
                    line.descent = std::max(line.descent, items_[i].descent);
                }
                if (stop == start) { // an empty line: as tall as the paragraph's font
                    Item probe;
                    fill(probe, para.start);
                    line.ascent = probe.ascent;
                    line.descent = probe.descent;
                }
                line.leading = pf.leading;
                lines_.push_back(line);
                start = stop;
                first = false;
            } while (start < end);
        }
    }

    // Width is the widest line with its indents, margins and gutters; height adds each line's
    // ascent and descent, with leading between lines only, then both gutters.
    void autoSize(Rect& box) {
        // A field without text shrinks to its gutters.
        float width = items_.empty() ? 2 * kGutter : 0, height = 0;
        for (const Line& l : lines_) {
            if (items_.empty())
                break;
            width = std::max(width,
                             l.left + l.width + kGutter + text_.paragraphs[l.paragraph].format.rightMargin);
            height += l.ascent + l.descent + (&l == &lines_.back() ? 0 : l.leading);
        }
        height += 2 * kGutter;
        // Wrapping fields keep their width and only their height changes.
        if (!field_.wordWrap) {
            const int32_t w = int32_t(std::ceil(width));
            switch (field_.align) {
            case Align::Right:
                box.xMin = box.xMax - w;
                break;
            case Align::Center: {
                // The midpoint is summed in 64 bits so large coordinates cannot overflow.
                const int32_t centre = int32_t((int64_t{box.xMin} + box.xMax) / 2);
                box.xMin = centre - w / 2;
                box.xMax = box.xMin + w;
                break;
            }
            default:
                box.xMax = box.xMin + w;
                break;
            }
            // The lines were placed in the old width; they keep their alignment in the new one.
            for (Line& l : lines_)
                l.avail =
                    float(box.width()) - l.left - kGutter - text_.paragraphs[l.paragraph].format.rightMargin;
        }
        box.yMax = box.yMin + int32_t(std::ceil(height));
    }

    void measure(const Rect& box, TextMetrics& m) const {
        m = TextMetrics{};
        m.bounds = box;
        m.lines = int(lines_.size());
        float widest = 0;
        for (const Line& l : lines_) {
            m.textWidth = std::max(m.textWidth, l.width);
            // Same sum as autoSize's height, without gutters.
            m.textHeight += l.ascent + l.descent + (&l == &lines_.back() ? 0 : l.leading);
            widest = std::max(widest, l.left + l.width + kGutter);
        }
        // Room for text inside both gutters; fits allows half a twip of rounding.
        const float room = float(box.height()) - 2 * kGutter;
        auto fits = [&](size_t from, size_t to) { // lines [from, to] inside the field
            float h = 0;
            for (size_t i = from; i <= to; ++i)
                h += lines_[i].ascent + lines_[i].descent + (i == to ? 0 : lines_[i].leading);
            return h <= room + 0.5f;
        };
        // The first line from which every following line shows.
        int maxScroll = m.lines;
        while (maxScroll > 1 && fits(size_t(maxScroll - 2), lines_.size() - 1))
            --maxScroll;
        m.maxScroll = std::max(1, maxScroll);
        // scroll is clamped to 1..lines; with no lines, bottomScroll stays 1.
        const int first = std::clamp(view_.scroll, 1, std::max(1, m.lines));
        int bottom = first;
        while (bottom < m.lines && fits(size_t(first - 1), size_t(bottom)))
            ++bottom;
        m.bottomScroll = bottom;
        m.maxHScroll = std::max(0.0f, widest - float(box.width()));
    }

    void emit(TextDrawing& d) {
        const Rect& box = d.bounds;
        // Lines before the scroll line are skipped without advancing top, so the first shown line
        // starts at the top gutter.
        float top = float(box.yMin) + kGutter;
        GlyphRun* run = nullptr;
        std::vector<GlyphRun> underlines;
        const size_t firstLine = size_t(std::max(0, view_.scroll - 1));
        // Units of the text before each paragraph (its characters, and one for each break).
        std::vector<size_t> unitStart(text_.paragraphs.size() + 1, 0);
        for (size_t p = 0; p < text_.paragraphs.size(); ++p)
            unitStart[p + 1] = unitStart[p] + (paragraphStart_[p + 1] - paragraphStart_[p]) + 1;
        for (size_t li = firstLine; li < lines_.size(); ++li) {
            const Line& line = lines_[li];
            // Lines that start inside the field are drawn and clipped; the first that starts below
            // ends the loop.
            if (top > float(box.yMax))
                break; // below the field: nothing more shows
            const Paragraph& para = text_.paragraphs[line.paragraph];
            const float baseline = top + line.ascent;
            // Never negative: an overlong line stays left-aligned.
            const float extra = std::max(0.0f, line.avail - line.width);
            float offset = 0, perSpace = 0;
            switch (para.format.align) {
            case Align::Right:
                offset = extra;
                break;
            case Align::Center:
                offset = extra / 2;
                break;
            case Align::Justify: {
                size_t spaces = 0;
                for (size_t i = line.begin; i < line.end; ++i)
                    spaces += items_[i].c == ' ' && pos_[i] < line.width;
                if (line.wrapped && spaces > 0)
                    perSpace = extra / float(spaces);
                break;
            }
            default:
                break;
            }
            const float left = float(box.xMin) + line.left + offset - view_.hscroll;
            // The bullet sits one font size left of the text, inside the room breakLines reserved,
            // in the format of the line's first item; a missing glyph draws none.
            if (line.first && para.format.bullet && line.end > line.begin) {
                Item bullet;
                bullet.c = 0x2022;
                fill(bullet, *items_[line.begin].format);
                if (bullet.outline)
                    put(d, run, bullet, left - para.start.size * 1.5f + para.start.size * 0.5f, baseline,
                        box);
            }
            float shift = 0;
            for (size_t i = line.begin; i < line.end; ++i) {
                const Item& item = items_[i];
                const float x = left + pos_[i] + shift;
                if (item.outline)
                    put(d, run, item, x, baseline, box);
                // Spaces and zero-width items get no underline; consecutive pieces of one colour
                // share a run.
                if (item.format->underline && !isSpace(item.c) && item.advance > 0) {
                    if (underlines.empty() || !(underlines.back().color == item.format->color))
                        underlines.push_back({item.format->color, {}});
                    const float thickness = std::max(20.0f, item.format->size / 16);
                    const float y = baseline + std::max(20.0f, item.descent * 0.35f);
                    // One extra twip when the next item is underlined too, so neighbouring pieces
                    // overlap and leave no seam.
                    const float w =
                        item.advance + (i + 1 < line.end && items_[i + 1].format->underline ? 1 : 0);
                    CurvePath piece;
                    addRect(piece, x, y, x + w, y + thickness);
                    appendClipped(piece, Matrix{}, box, underlines.back().outline);
                }
                // Each counted space pushes every later item on the line right by perSpace.
                if (item.c == ' ' && perSpace > 0 && pos_[i] < line.width)
                    shift += perSpace;
            }
            if (view_.caret >= 0) {
                // The caret stands before its unit, or at the end of the line that holds it.
                const size_t base = unitStart[line.paragraph] - paragraphStart_[line.paragraph];
                const size_t first = base + line.begin, last = base + line.end;
                const size_t at = size_t(view_.caret);
                const bool lastLine = li + 1 == lines_.size() || lines_[li + 1].paragraph != line.paragraph;
                // A caret at the line's end unit shows here only on the paragraph's last line; at
                // a wrap it shows at the next line's start.
                if (at >= first && (at < last || (at == last && lastLine))) {
                    float x = left + (at < last ? pos_[line.begin + (at - first)] : line.width);
                    // Kept at least 1 px inside the left and right edges so the caret stays
                    // visible.
                    x = std::clamp(x, float(box.xMin) + 20, float(box.xMax) - 20);
                    caret_ = GlyphRun{{0, 0, 0, 255}, {}};
                    addRect(caret_->outline, x, top, x + 20,
                            std::min(baseline + line.descent, float(box.yMax)));
                }
            }
            top = baseline + line.descent + line.leading;
        }
        // Caret and underlines follow all glyph runs, so both are filled on top of the text.
        if (caret_)
            d.runs.push_back(std::move(*caret_));
        for (auto& u : underlines)
            d.runs.push_back(std::move(u));
    }

    // Consecutive glyphs of one colour append to one run; a colour change starts a new run. The
    // pointer stays valid because emit pushes nothing else to d.runs while glyphs are being
    // placed.
    void put(TextDrawing& d, GlyphRun*& run, const Item& item, float x, float y, const Rect& box) {
        Rgba color = item.format->color;
        if (!run || !(run->color == color)) {
            d.runs.push_back({color, {}});
            run = &d.runs.back();
        }
        // Uniform scale from font units to twips, translated to the pen position on the baseline.
        appendClipped(*item.outline, Matrix{item.scale, 0, 0, item.scale, x, y}, box, run->outline);
    }

    const EditText& field_;
    FieldView view_;
    std::optional<GlyphRun> caret_;
    const FontCatalog& fonts_;
    std::string* warning_;
    const Font* base_ = nullptr;
    std::string baseName_;
    FormattedText text_;
    std::map<std::string, Face> faces_;
    std::vector<Item> items_;
    std::vector<float> pos_; // x of each item from its line's start
    std::vector<size_t> paragraphStart_;
    std::vector<Line> lines_;
};

} // namespace

FontCatalog::FontCatalog(const Movie* movie, std::function<const Font*(uint16_t)> byId, DeviceFonts* device)
    : movie_(movie), byId_(std::move(byId)), device_(device) {}

const Font* FontCatalog::byName(std::string_view name, bool bold, bool italic) const {
    if (!movie_)
        return nullptr;
    const std::string wanted = lower(name);
    const Font* best = nullptr;
    int bestScore = 0;
    for (const auto& [id, c] : movie_->dictionary) {
        // Skips dictionary entries that are not fonts.
        if (fontVersion(c.tag.code) == 0)
            continue;
        const Font* f = byId(id);
        if (!f || lower(f->name) != wanted)
            continue;
        // Lower is better: style mismatches cost 2 for bold and 1 for italic, a font without
        // outlines 4. Wanting bold, a regular font with outlines (2) beats a bold one without (4);
        // ties keep the first found.
        const int score = (f->bold != bold) * 2 + (f->italic != italic) + (f->hasOutlines() ? 0 : 4);
        if (!best || score < bestScore) {
            best = f;
            bestScore = score;
        }
    }
    return best;
}

TextDrawing layoutEditText(const EditText& field, const FontCatalog& fonts, std::string* warning) {
    // Each call builds its own FieldLayout.
    return FieldLayout(field, fonts, warning).run();
}

TextDrawing layoutField(const EditText& field, const FormattedText& text, const FontCatalog& fonts,
                        const FieldView& view, TextMetrics* metrics, bool draw, std::string* warning) {
    return FieldLayout(field, fonts, warning).run(&text, view, metrics, draw);
}

bool isTextCharacter(uint16_t code) {
    return staticTextVersion(code) > 0 || code == tag::DefineEditText;
}

bool drawText(const Character& def, const FontCatalog& fonts, TextDrawing& out, std::string* warning) {
    // Reset first, so a failed parse leaves an empty drawing.
    out = TextDrawing{};
    if (def.tag.code == tag::DefineEditText) {
        EditText field;
        if (!parseEditText(def.tag.body, fonts.swfVersion(), field, warning))
            return false;
        out = layoutEditText(field, fonts, warning);
        return true;
    }
    StaticText st;
    if (!parseStaticText(def.tag.body, staticTextVersion(def.tag.code), st, warning))
        return false;
    std::vector<GlyphRun> runs = layoutStaticText(
        st, [&](uint16_t id) { return fonts.byId(id); }, warning, fonts.device());
    out.bounds = st.bounds;
    // Scale and skew are fixed point with 16 fraction bits; translation is already in twips.
    const Matrix tm{float(st.matrix.scaleX) / 65536.0f,
                    float(st.matrix.rotateSkew0) / 65536.0f,
                    float(st.matrix.rotateSkew1) / 65536.0f,
                    float(st.matrix.scaleY) / 65536.0f,
                    float(st.matrix.translateX),
                    float(st.matrix.translateY)};
    for (GlyphRun& run : runs) {
        GlyphRun& placed = out.runs.emplace_back();
        placed.color = run.color;
        // Bounds stay the text's own; only the outlines are mapped through the matrix.
        appendOutline(run.outline, tm, placed.outline);
    }
    return true;
}

} // namespace vexlo::swf::text
