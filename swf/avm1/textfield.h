// A text field as the player keeps it, for fields the timeline places (DefineEditText) and
// fields scripts make (createTextField) alike: its text with a format for every character,
// its flags, bounds and scrolling, and what it shows (a scene state, remade only when the
// field changed, so the renderer's cached layout lasts as long as the field is unchanged).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "swf/runtime/scene.h"
#include "swf/text/edit_text.h"
#include "swf/text/html.h"
#include "swf/text/layout.h"

namespace vexlo::swf::avm1 {

// Every attribute of one character's format, as TextFormat names them (sizes in pixels).
struct CharStyle {
    std::string font = "Times New Roman";
    double size = 12;
    uint32_t color = 0; // 0xRRGGBB
    bool bold = false, italic = false, underline = false;
    std::string url, target;
    // The paragraph's attributes; its first character's count.
    text::Align align = text::Align::Left;
    double leftMargin = 0, rightMargin = 0, indent = 0, leading = 0, blockIndent = 0;
    bool bullet = false;
    std::vector<double> tabStops;
    bool kerning = false;
    double letterSpacing = 0;
    bool operator==(const CharStyle&) const = default;
};

class TextField {
public:
    // `fonts` outlives the field; `baseFont` is the name of def's font (empty for none).
    TextField(const text::EditText& def, const text::FontCatalog* fonts, std::string baseFont);

    text::EditText def; // bounds (twips, the field's own space), flags, font and colours now
    std::string variable;
    // The bound variable's value as last shown or written: the field follows the variable
    // only when it changes, so text a script set that the variable refused stays.
    std::optional<std::string> variableSeen;
    int autoSize = 0; // 0 none, 1 left, 2 center, 3 right
    std::string restrict;
    int maxChars = 0; // 0: no limit
    bool input = false;
    bool selectable = true;
    bool condenseWhite = false;
    CharStyle newFormat; // what text set from now on is written in
    int scroll = 1;
    double hscroll = 0; // pixels
    // The selection, units [min(anchor, caret), max(anchor, caret)); the caret is where
    // typing goes. Kept while the field has no focus; clamped to the text when used.
    int caret = 0;
    int anchor = 0;
    bool focused = false;
    bool maskOnly = false; // made another clip's mask: not drawn

    const std::u16string& text() const { return text_; }
    std::string textUtf8() const;
    // Replaces all the text with plain text in newFormat ("\n" and "\r\n" become "\r").
    void setText(std::u16string_view t);
    // Reads the HTML subset; every character takes the format the markup gives it.
    void setHtml(std::string_view html);
    std::string htmlText() const;
    // Replaces units [begin, end) by `with`, written in `style`.
    void replace(size_t begin, size_t end, std::u16string_view with, const CharStyle& style);
    // The format of unit i (newFormat past the end).
    const CharStyle& styleAt(size_t i) const;
    // Applies `apply` to the styles of units [begin, end), and to whole paragraphs for the
    // paragraph attributes.
    template <class F> void restyle(size_t begin, size_t end, F apply) {
        for (size_t i = begin; i < end && i < text_.size(); ++i) {
            CharStyle s = styles_[style_[i]];
            apply(s, false);
            style_[i] = intern(s);
        }
        // Paragraph attributes go to every character of the paragraphs the range touches.
        size_t pb = begin, pe = std::min(end, text_.size());
        while (pb > 0 && text_[pb - 1] != u'\r')
            --pb;
        while (pe < text_.size() && text_[pe] != u'\r')
            ++pe;
        for (size_t i = pb; i < pe; ++i) {
            CharStyle s = styles_[style_[i]];
            apply(s, true);
            style_[i] = intern(s);
        }
        changed();
    }

    size_t selectionBegin() const {
        return size_t(std::clamp(std::min(anchor, caret), 0, int(text_.size())));
    }
    size_t selectionEnd() const { return size_t(std::clamp(std::max(anchor, caret), 0, int(text_.size()))); }
    void select(size_t from, size_t to) {
        anchor = int(std::min(from, text_.size()));
        caret = int(std::min(to, text_.size()));
    }

    // The field's layout facts, laid out again after a change.
    const text::TextMetrics& metrics();
    // What the field shows now.
    std::shared_ptr<const runtime::SceneText> sceneText();
    // Something shown changed: the layout and scene state are made again when next asked.
    void changed() {
        stale_ = true;
        shown_.reset();
    }
    // Bounds the field's autoSize gives it now (twips).
    Rect bounds() {
        metrics();
        return def.bounds;
    }
    text::FormattedText formatted() const;
    const std::string& baseFont() const { return baseFont_; }

private:
    uint16_t intern(const CharStyle& s);
    text::CharFormat charFormat(const CharStyle& s) const;
    void applyAutoSize();

    const text::FontCatalog* fonts_;
    std::string baseFont_;
    std::u16string text_;
    std::vector<uint16_t> style_; // per unit, into styles_
    std::vector<CharStyle> styles_;
    bool stale_ = true;
    text::TextMetrics metrics_;
    std::shared_ptr<const runtime::SceneText> shown_;
};

// The style a DefineEditText's own settings give its text.
CharStyle styleOf(const text::EditText& def, const std::string& fontName);

class Vm;
class Clip;
// Brings a bound field and its variable together: the field shows the variable's value; an
// unset variable takes the field's text when `create` (as when the field is placed).
void syncFieldVariable(Vm& vm, Clip* fieldClip, bool create);
// Writes the field's text to its bound variable.
void writeFieldVariable(Vm& vm, Clip* fieldClip);

} // namespace vexlo::swf::avm1
