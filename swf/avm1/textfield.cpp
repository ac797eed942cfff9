#include "swf/avm1/textfield.h"

#include <cmath>
#include <cstdio>

#include "swf/avm1/value.h"

namespace vexlo::swf::avm1 {

namespace {

constexpr size_t kMaxUnits = text::kMaxTextUnits;
constexpr size_t kMaxStyles = 4096; // distinct formats one field keeps; past it, one more is reused

std::u16string normalized(std::u16string_view t) {
    std::u16string out;
    out.reserve(std::min(t.size(), kMaxUnits));
    for (size_t i = 0; i < t.size() && out.size() < kMaxUnits; ++i) {
        if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n')
            continue; // the \n that follows makes the break
        out += t[i] == u'\n' ? u'\r' : t[i];
    }
    return out;
}

void escape(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

std::string colorText(uint32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", unsigned(c & 0xFFFFFF));
    return buf;
}

std::string number(double v) {
    return numberToString(v);
}

const char* alignName(text::Align a) {
    switch (a) {
    case text::Align::Right:
        return "RIGHT";
    case text::Align::Center:
        return "CENTER";
    case text::Align::Justify:
        return "JUSTIFY";
    default:
        return "LEFT";
    }
}

} // namespace

CharStyle styleOf(const text::EditText& def, const std::string& fontName) {
    CharStyle s;
    if (!fontName.empty())
        s.font = fontName;
    else if (!def.fontClass.empty())
        s.font = def.fontClass;
    s.size = def.height / 20.0;
    s.color = uint32_t(def.color.r) << 16 | uint32_t(def.color.g) << 8 | def.color.b;
    s.align = def.align;
    s.leftMargin = def.leftMargin / 20.0;
    s.rightMargin = def.rightMargin / 20.0;
    s.indent = def.indent / 20.0;
    s.leading = def.leading / 20.0;
    return s;
}

TextField::TextField(const text::EditText& d, const text::FontCatalog* fonts, std::string baseFont)
    : def(d), fonts_(fonts), baseFont_(std::move(baseFont)) {
    variable = def.variableName;
    input = !def.readOnly;
    selectable = !def.noSelect;
    maxChars = def.maxLength ? int(*def.maxLength) : 0;
    autoSize = def.autoSize ? 1 : 0;
    newFormat = styleOf(def, baseFont_);
    if (def.html)
        setHtml(def.initialText);
    else
        setText(toUtf16(def.initialText));
}

std::string TextField::textUtf8() const {
    return toUtf8(text_);
}

uint16_t TextField::intern(const CharStyle& s) {
    for (size_t i = 0; i < styles_.size(); ++i)
        if (styles_[i] == s)
            return uint16_t(i);
    if (styles_.size() >= kMaxStyles)
        return uint16_t(styles_.size() - 1);
    styles_.push_back(s);
    return uint16_t(styles_.size() - 1);
}

const CharStyle& TextField::styleAt(size_t i) const {
    return i < style_.size() ? styles_[style_[i]] : newFormat;
}

void TextField::setText(std::u16string_view t) {
    text_ = normalized(t);
    styles_.clear();
    const uint16_t s = intern(newFormat);
    style_.assign(text_.size(), s);
    changed();
}

void TextField::replace(size_t begin, size_t end, std::u16string_view with, const CharStyle& style) {
    begin = std::min(begin, text_.size());
    end = std::clamp(end, begin, text_.size());
    std::u16string add = normalized(with);
    if (text_.size() - (end - begin) + add.size() > kMaxUnits)
        add.resize(kMaxUnits - (text_.size() - (end - begin)));
    const uint16_t s = intern(style);
    text_.replace(begin, end - begin, add);
    style_.erase(style_.begin() + std::ptrdiff_t(begin), style_.begin() + std::ptrdiff_t(end));
    style_.insert(style_.begin() + std::ptrdiff_t(begin), add.size(), s);
    changed();
}

void TextField::setHtml(std::string_view html) {
    text::CharFormat chars = charFormat(newFormat);
    text::ParagraphFormat para;
    para.align = newFormat.align;
    para.leftMargin = float(newFormat.leftMargin * 20);
    para.rightMargin = float(newFormat.rightMargin * 20);
    para.indent = float(newFormat.indent * 20);
    para.leading = float(newFormat.leading * 20);
    para.blockIndent = float(newFormat.blockIndent * 20);
    const text::FormattedText ft = text::parseHtml(html, chars, para, kMaxUnits);
    text_.clear();
    style_.clear();
    styles_.clear();
    for (size_t p = 0; p < ft.paragraphs.size(); ++p) {
        const text::Paragraph& par = ft.paragraphs[p];
        if (p > 0) {
            text_ += u'\r';
            style_.push_back(style_.empty() ? intern(newFormat) : style_.back());
        }
        for (const text::Span& span : par.spans) {
            CharStyle s = newFormat;
            s.font = span.format.face.empty() ? newFormat.font : span.format.face;
            s.size = std::round(span.format.size / 20.0);
            s.color = uint32_t(span.format.color.r) << 16 | uint32_t(span.format.color.g) << 8 |
                      span.format.color.b;
            s.bold = span.format.bold;
            s.italic = span.format.italic;
            s.underline = span.format.underline;
            s.kerning = span.format.kerning;
            s.url = span.format.url;
            s.align = par.format.align;
            s.leftMargin = par.format.leftMargin / 20.0;
            s.rightMargin = par.format.rightMargin / 20.0;
            s.indent = par.format.indent / 20.0;
            s.leading = par.format.leading / 20.0;
            s.blockIndent = par.format.blockIndent / 20.0;
            s.bullet = par.format.bullet;
            s.tabStops.clear();
            for (float t : par.format.tabStops)
                s.tabStops.push_back(t / 20.0);
            const uint16_t id = intern(s);
            std::string utf8;
            for (char32_t c : span.text) {
                if (c < 0x10000) {
                    text_ += char16_t(c);
                    style_.push_back(id);
                } else {
                    text_ += char16_t(0xD800 + ((c - 0x10000) >> 10));
                    text_ += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
                    style_.push_back(id);
                    style_.push_back(id);
                }
            }
        }
    }
    changed();
}

std::string TextField::htmlText() const {
    if (!def.html)
        return textUtf8();
    std::string out;
    size_t i = 0;
    do {
        size_t end = i;
        while (end < text_.size() && text_[end] != u'\r')
            ++end;
        const CharStyle& ps = styleAt(i < end ? i : (i > 0 ? i - 1 : i));
        const bool textFormat = ps.leftMargin != 0 || ps.rightMargin != 0 || ps.indent != 0 ||
                                ps.blockIndent != 0 || ps.leading != 0 || !ps.tabStops.empty();
        if (textFormat) {
            out += "<TEXTFORMAT";
            if (ps.indent != 0)
                out += " INDENT=\"" + number(ps.indent) + "\"";
            if (ps.blockIndent != 0)
                out += " BLOCKINDENT=\"" + number(ps.blockIndent) + "\"";
            if (ps.leftMargin != 0)
                out += " LEFTMARGIN=\"" + number(ps.leftMargin) + "\"";
            if (ps.rightMargin != 0)
                out += " RIGHTMARGIN=\"" + number(ps.rightMargin) + "\"";
            if (ps.leading != 0)
                out += " LEADING=\"" + number(ps.leading) + "\"";
            if (!ps.tabStops.empty()) {
                out += " TABSTOPS=\"";
                for (size_t k = 0; k < ps.tabStops.size(); ++k) {
                    if (k)
                        out += ',';
                    out += number(ps.tabStops[k]);
                }
                out += "\"";
            }
            out += ">";
        }
        out += ps.bullet ? "<LI>" : std::string("<P ALIGN=\"") + alignName(ps.align) + "\">";
        out += "<FONT FACE=\"";
        escape(out, ps.font);
        out += "\" SIZE=\"" + number(ps.size) + "\" COLOR=\"" + colorText(ps.color) + "\" LETTERSPACING=\"" +
               number(ps.letterSpacing) + "\" KERNING=\"" + (ps.kerning ? "1" : "0") + "\">";
        size_t k = i;
        while (k < end) {
            const CharStyle& s = styleAt(k);
            size_t run = k;
            while (run < end && styleAt(run) == s)
                ++run;
            std::string open, close;
            std::string fontAttrs;
            if (s.font != ps.font) {
                fontAttrs += " FACE=\"";
                escape(fontAttrs, s.font);
                fontAttrs += "\"";
            }
            if (s.size != ps.size)
                fontAttrs += " SIZE=\"" + number(s.size) + "\"";
            if (s.color != ps.color)
                fontAttrs += " COLOR=\"" + colorText(s.color) + "\"";
            if (!fontAttrs.empty()) {
                open += "<FONT" + fontAttrs + ">";
                close = "</FONT>" + close;
            }
            if (!s.url.empty()) {
                open += "<A HREF=\"";
                escape(open, s.url);
                open += "\" TARGET=\"";
                escape(open, s.target);
                open += "\">";
                close = "</A>" + close;
            }
            if (s.bold) {
                open += "<B>";
                close = "</B>" + close;
            }
            if (s.italic) {
                open += "<I>";
                close = "</I>" + close;
            }
            if (s.underline) {
                open += "<U>";
                close = "</U>" + close;
            }
            out += open;
            escape(out, toUtf8(std::u16string_view(text_).substr(k, run - k)));
            out += close;
            k = run;
        }
        out += "</FONT>";
        out += ps.bullet ? "</LI>" : "</P>";
        if (textFormat)
            out += "</TEXTFORMAT>";
        i = end + 1;
    } while (i <= text_.size());
    return out;
}

text::CharFormat TextField::charFormat(const CharStyle& s) const {
    text::CharFormat f;
    f.face = !baseFont_.empty() && s.font == baseFont_ ? std::string() : s.font;
    f.size = float(std::clamp(s.size, 0.0, 1000.0) * 20);
    f.color = {uint8_t(s.color >> 16), uint8_t(s.color >> 8), uint8_t(s.color), 255};
    f.bold = s.bold;
    f.italic = s.italic;
    f.underline = s.underline;
    f.kerning = s.kerning;
    f.url = s.url;
    return f;
}

text::FormattedText TextField::formatted() const {
    text::FormattedText out;
    size_t i = 0;
    do {
        size_t end = i;
        while (end < text_.size() && text_[end] != u'\r')
            ++end;
        const CharStyle& ps = styleAt(i < end ? i : (i > 0 && i <= text_.size() ? i - 1 : i));
        text::Paragraph& p = out.paragraphs.emplace_back();
        p.format.align = ps.align;
        p.format.leftMargin = float(ps.leftMargin * 20);
        p.format.rightMargin = float(ps.rightMargin * 20);
        p.format.indent = float(ps.indent * 20);
        p.format.blockIndent = float(ps.blockIndent * 20);
        p.format.leading = float(ps.leading * 20);
        p.format.bullet = ps.bullet;
        for (double t : ps.tabStops)
            p.format.tabStops.push_back(float(t * 20));
        p.start = charFormat(ps);
        for (size_t k = i; k < end; ++k) {
            const text::CharFormat f = charFormat(styleAt(k));
            if (p.spans.empty() || !(p.spans.back().format == f))
                p.spans.push_back({{}, f});
            char32_t c = text_[k];
            if (c >= 0xD800 && c < 0xDC00 && k + 1 < end && text_[k + 1] >= 0xDC00 && text_[k + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text_[k + 1] - 0xDC00);
                ++k;
            }
            p.spans.back().text += c;
        }
        i = end + 1;
    } while (i <= text_.size());
    return out;
}

const text::TextMetrics& TextField::metrics() {
    if (!stale_)
        return metrics_;
    stale_ = false;
    text::EditText laid = def;
    laid.autoSize = autoSize != 0;
    laid.align = autoSize == 3 ? text::Align::Right : autoSize == 2 ? text::Align::Center : text::Align::Left;
    if (fonts_) {
        text::FieldView view;
        view.scroll = scroll;
        text::layoutField(laid, formatted(), *fonts_, view, &metrics_, false);
    } else {
        metrics_ = text::TextMetrics{};
        metrics_.bounds = def.bounds;
    }
    if (autoSize != 0)
        def.bounds = metrics_.bounds;
    return metrics_;
}

std::shared_ptr<const runtime::SceneText> TextField::sceneText() {
    if (shown_)
        return shown_;
    metrics();
    auto s = std::make_shared<runtime::SceneText>();
    s->field = def;
    s->field.autoSize = false; // the bounds have grown already
    s->field.initialText.clear();
    s->content = formatted();
    s->scroll = std::clamp(scroll, 1, std::max(1, metrics_.maxScroll));
    s->hscroll = float(hscroll * 20);
    s->caret = focused ? caret : -1;
    shown_ = std::move(s);
    return shown_;
}

} // namespace vexlo::swf::avm1
