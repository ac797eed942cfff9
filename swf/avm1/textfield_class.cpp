// TextField: the properties and methods of text fields, on the fields the player keeps
// (swf/avm1/textfield.h). Properties are accessors on the prototype, as in the reference
// player, so a field's object holds only what scripts put there themselves.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "swf/avm1/textfield.h"
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

TextField* fieldOf(Vm& vm, const CallArgs& c) {
    Clip* k = vm.clipOf(c.thisv);
    return k ? k->textField() : nullptr;
}

Value orNull(bool has, Value v) {
    return has ? v : Value::null();
}

const char* alignText(text::Align a) {
    switch (a) {
    case text::Align::Right:
        return "right";
    case text::Align::Center:
        return "center";
    case text::Align::Justify:
        return "justify";
    default:
        return "left";
    }
}

bool alignFrom(const std::string& s, text::Align& out) {
    if (equalsNoCase(s, "left"))
        out = text::Align::Left;
    else if (equalsNoCase(s, "right"))
        out = text::Align::Right;
    else if (equalsNoCase(s, "center"))
        out = text::Align::Center;
    else if (equalsNoCase(s, "justify"))
        out = text::Align::Justify;
    else
        return false;
    return true;
}

// The variable a field is bound to: the timeline the path names (from the field's parent)
// and the name in it.
bool boundVariable(Vm& vm, Clip* fieldClip, const std::string& variable, Object*& target, std::string& name) {
    Clip* parent = fieldClip->parentClip();
    if (!parent || variable.empty())
        return false;
    std::string path = variable;
    const size_t sep = path.find_last_of(":.");
    name = sep == std::string::npos ? path : path.substr(sep + 1);
    path = sep == std::string::npos ? std::string() : path.substr(0, sep);
    Clip* clip = parent;
    if (!path.empty()) {
        std::string dotted;
        size_t i = 0;
        if (path[0] == '/') {
            dotted = "_root";
            i = 1;
        }
        for (; i < path.size(); ++i) {
            if (path[i] == '/') {
                if (!dotted.empty())
                    dotted += '.';
            } else {
                if (i > 0 && path[i - 1] == '/' && !dotted.empty() && dotted.back() != '.')
                    dotted += '.';
                dotted += path[i];
            }
        }
        Clip* saved = vm.currentClip;
        vm.currentClip = parent;
        clip = dotted.empty() ? parent : vm.clipByPath(dotted);
        vm.currentClip = saved;
    }
    if (!clip || name.empty())
        return false;
    target = clip->object();
    return target != nullptr;
}

// How a field recognises its variable's value: objects by identity (a field shows an object as
// it was when bound), other values by their text.
std::string seenKey(Vm& vm, const Value& v) {
    if (Object* o = v.asObject()) {
        // Built by append: GCC 12 misreports a literal-plus-string sum under -Wrestrict.
        std::string key(1, '\x01');
        key += std::to_string(reinterpret_cast<uintptr_t>(o));
        return key;
    }
    return vm.toString(v);
}

void writeVariable(Vm& vm, Clip* k, TextField& f) {
    Object* target = nullptr;
    std::string name;
    if (boundVariable(vm, k, f.variable, target, name)) {
        vm.set(target, name, vm.str(f.def.html ? f.htmlText() : f.textUtf8()));
        // What the variable holds now: a read-only one keeps its value, the field its text.
        f.variableSeen = seenKey(vm, vm.get(target, name));
    }
}

// TextFormat's properties onto a style; `paragraph` picks the paragraph attributes,
// otherwise the character ones.
void applyFormat(Vm& vm, Object* fmt, CharStyle& s, bool paragraph) {
    auto has = [&](const char* n, Value& v) {
        v = vm.get(fmt, n);
        return !v.isNullish();
    };
    Value v;
    if (paragraph) {
        if (has("align", v))
            alignFrom(vm.toString(v), s.align);
        if (has("leftMargin", v))
            s.leftMargin = std::max(0.0, vm.toNumber(v));
        if (has("rightMargin", v))
            s.rightMargin = std::max(0.0, vm.toNumber(v));
        if (has("indent", v))
            s.indent = vm.toNumber(v);
        if (has("leading", v))
            s.leading = vm.toNumber(v);
        if (has("blockIndent", v))
            s.blockIndent = std::max(0.0, vm.toNumber(v));
        if (has("bullet", v))
            s.bullet = vm.toBoolean(v);
        if (has("tabStops", v) && v.isObject()) {
            s.tabStops.clear();
            Object* a = v.asObject();
            for (int32_t i = 0; i < a->arrayLength && i < 64; ++i)
                s.tabStops.push_back(vm.toNumber(vm.get(a, indexName(uint32_t(i)))));
        }
        return;
    }
    if (has("font", v))
        s.font = vm.toString(v);
    if (has("size", v)) {
        const double d = vm.toNumber(v);
        if (std::isfinite(d))
            s.size = std::round(d);
    }
    if (has("color", v))
        s.color = uint32_t(toInt32(vm.toNumber(v))) & 0xFFFFFF;
    if (has("bold", v))
        s.bold = vm.toBoolean(v);
    if (has("italic", v))
        s.italic = vm.toBoolean(v);
    if (has("underline", v))
        s.underline = vm.toBoolean(v);
    if (has("url", v))
        s.url = vm.toString(v);
    if (has("target", v))
        s.target = vm.toString(v);
    if (has("kerning", v))
        s.kerning = vm.toBoolean(v);
    if (has("letterSpacing", v))
        s.letterSpacing = vm.toNumber(v);
}

// A TextFormat with the attributes the units [begin, end) share (null where they differ).
Value formatObject(Vm& vm, TextField& f, size_t begin, size_t end, bool newText = false) {
    Value ctor = vm.get(vm.global, "TextFormat");
    Object* o = vm.construct(ctor, {}).asObject();
    if (!o)
        return Value();
    const std::u16string& t = f.text();
    const CharStyle& first = begin < end ? f.styleAt(begin) : f.styleAt(t.size());
    // An empty range has no format at all (the new text's is asked for by getNewTextFormat).
    const bool none = begin >= end && !newText;
    auto same = [&](auto get) {
        if (none)
            return false;
        for (size_t i = begin; i < end; ++i)
            if (!(get(f.styleAt(i)) == get(first)))
                return false;
        return true;
    };
    o->put("font", orNull(same([](const CharStyle& s) { return s.font; }), vm.str(first.font)));
    o->put("size", orNull(same([](const CharStyle& s) { return s.size; }), Value::number(first.size)));
    o->put("color", orNull(same([](const CharStyle& s) { return s.color; }), Value::number(first.color)));
    o->put("bold", orNull(same([](const CharStyle& s) { return s.bold; }), Value::boolean(first.bold)));
    o->put("italic", orNull(same([](const CharStyle& s) { return s.italic; }), Value::boolean(first.italic)));
    o->put("underline",
           orNull(same([](const CharStyle& s) { return s.underline; }), Value::boolean(first.underline)));
    o->put("url", orNull(same([](const CharStyle& s) { return s.url; }), vm.str(first.url)));
    o->put("target", orNull(same([](const CharStyle& s) { return s.target; }), vm.str(first.target)));
    o->put("align", orNull(same([](const CharStyle& s) { return s.align; }), vm.str(alignText(first.align))));
    o->put("leftMargin",
           orNull(same([](const CharStyle& s) { return s.leftMargin; }), Value::number(first.leftMargin)));
    o->put("rightMargin",
           orNull(same([](const CharStyle& s) { return s.rightMargin; }), Value::number(first.rightMargin)));
    o->put("indent", orNull(same([](const CharStyle& s) { return s.indent; }), Value::number(first.indent)));
    o->put("leading",
           orNull(same([](const CharStyle& s) { return s.leading; }), Value::number(first.leading)));
    o->put("blockIndent",
           orNull(same([](const CharStyle& s) { return s.blockIndent; }), Value::number(first.blockIndent)));
    o->put("bullet", orNull(same([](const CharStyle& s) { return s.bullet; }), Value::boolean(first.bullet)));
    if (same([](const CharStyle& s) { return s.tabStops; })) {
        std::vector<Value> stops;
        for (double d : first.tabStops)
            stops.push_back(Value::number(d));
        o->put("tabStops", Value::object(vm.newArray(stops)));
    } else {
        o->put("tabStops", Value::null());
    }
    o->put("kerning",
           orNull(same([](const CharStyle& s) { return s.kerning; }), Value::boolean(first.kerning)));
    o->put("letterSpacing", orNull(same([](const CharStyle& s) { return s.letterSpacing; }),
                                   Value::number(first.letterSpacing)));
    o->put("display", vm.str("block"));
    return Value::object(o);
}

// Units [begin, end) a method's index arguments name, clamped to the text.
void range(Vm& vm, const CallArgs& c, size_t count, size_t len, size_t& begin, size_t& end) {
    begin = 0;
    end = len;
    if (count >= 1) {
        const double b = vm.toNumber(c.arg(0));
        begin = std::isfinite(b) && b > 0 ? std::min(size_t(b), len) : 0;
        end = std::min(begin + 1, len);
    }
    if (count >= 2) {
        const double e = vm.toNumber(c.arg(1));
        end = std::isfinite(e) && e > 0 ? std::min(size_t(e), len) : 0;
    }
}

using Getter = Value (*)(Vm&, TextField&, Clip*);
using Setter = void (*)(Vm&, TextField&, Clip*, Value);

struct Accessor {
    const char* name;
    Getter get;
    Setter set;
};

const Accessor kAccessors[] = {
    {"text", [](Vm& vm, TextField& f, Clip*) { return vm.str(f.textUtf8()); },
     [](Vm& vm, TextField& f, Clip* k, Value v) {
         f.setText(toUtf16(vm.toString(v)));
         writeVariable(vm, k, f);
     }},
    {"htmlText", [](Vm& vm, TextField& f, Clip*) { return vm.str(f.htmlText()); },
     [](Vm& vm, TextField& f, Clip* k, Value v) {
         if (f.def.html)
             f.setHtml(vm.toString(v));
         else
             f.setText(toUtf16(vm.toString(v)));
         writeVariable(vm, k, f);
     }},
    {"html", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.def.html); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         f.def.html = vm.toBoolean(v);
         f.changed();
     }},
    {"length", [](Vm&, TextField& f, Clip*) { return Value::number(double(f.text().size())); }, nullptr},
    {"border", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.def.border); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         f.def.border = vm.toBoolean(v);
         f.changed();
     }},
    {"background", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.def.background); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         f.def.background = vm.toBoolean(v);
         f.changed();
     }},
    {"borderColor",
     [](Vm&, TextField& f, Clip*) {
         const Rgba c = f.def.borderColor;
         return Value::number(double(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b));
     },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         const uint32_t c = uint32_t(toInt32(vm.toNumber(v)));
         f.def.borderColor = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
         f.changed();
     }},
    {"backgroundColor",
     [](Vm&, TextField& f, Clip*) {
         const Rgba c = f.def.backgroundColor;
         return Value::number(double(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b));
     },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         const uint32_t c = uint32_t(toInt32(vm.toNumber(v)));
         f.def.backgroundColor = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
         f.changed();
     }},
    {"textColor", [](Vm&, TextField& f, Clip*) { return Value::number(f.newFormat.color); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         const uint32_t c = uint32_t(toInt32(vm.toNumber(v))) & 0xFFFFFF;
         f.newFormat.color = c;
         f.restyle(0, f.text().size(), [c](CharStyle& s, bool paragraph) {
             if (!paragraph)
                 s.color = c;
         });
     }},
    {"autoSize",
     [](Vm& vm, TextField& f, Clip*) {
         static const char* names[] = {"none", "left", "center", "right"};
         return vm.str(names[std::clamp(f.autoSize, 0, 3)]);
     },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         int a = 0;
         if (v.isBoolean()) {
             a = v.asBool() ? 1 : 0;
         } else {
             const std::string s = vm.toString(v);
             a = equalsNoCase(s, "left")     ? 1
                 : equalsNoCase(s, "center") ? 2
                 : equalsNoCase(s, "right")  ? 3
                                             : 0;
         }
         f.autoSize = a;
         f.changed();
     }},
    {"wordWrap", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.def.wordWrap); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         f.def.wordWrap = vm.toBoolean(v);
         f.changed();
     }},
    {"multiline", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.def.multiline); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         f.def.multiline = vm.toBoolean(v);
         f.changed();
     }},
    {"password", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.def.password); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         f.def.password = vm.toBoolean(v);
         f.changed();
     }},
    {"selectable", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.selectable); },
     [](Vm& vm, TextField& f, Clip*, Value v) { f.selectable = vm.toBoolean(v); }},
    {"embedFonts", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.def.useOutlines); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         f.def.useOutlines = vm.toBoolean(v);
         f.changed();
     }},
    {"condenseWhite", [](Vm&, TextField& f, Clip*) { return Value::boolean(f.condenseWhite); },
     [](Vm& vm, TextField& f, Clip*, Value v) { f.condenseWhite = vm.toBoolean(v); }},
    {"type", [](Vm& vm, TextField& f, Clip*) { return vm.str(f.input ? "input" : "dynamic"); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         const std::string s = vm.toString(v);
         if (equalsNoCase(s, "input"))
             f.input = true;
         else if (equalsNoCase(s, "dynamic"))
             f.input = false;
     }},
    {"variable",
     [](Vm& vm, TextField& f, Clip*) { return f.variable.empty() ? Value::null() : vm.str(f.variable); },
     [](Vm& vm, TextField& f, Clip* k, Value v) {
         f.variable = v.isNullish() ? std::string() : vm.toString(v);
         Object* target = nullptr;
         std::string name;
         // A variable not set yet starts from the text the field was defined with.
         if (boundVariable(vm, k, f.variable, target, name) && vm.get(target, name).isUndefined()) {
             if (f.def.html)
                 f.setHtml(f.def.initialText);
             else
                 f.setText(toUtf16(f.def.initialText));
         }
         syncFieldVariable(vm, k, !f.text().empty());
     }},
    {"maxChars",
     [](Vm&, TextField& f, Clip*) { return f.maxChars > 0 ? Value::number(f.maxChars) : Value::null(); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         const double d = vm.toNumber(v);
         f.maxChars = std::isfinite(d) && d > 0 ? int(std::min(d, 1e9)) : 0;
     }},
    {"restrict",
     [](Vm& vm, TextField& f, Clip*) { return f.restrict.empty() ? Value::null() : vm.str(f.restrict); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         f.restrict = v.isNullish() ? std::string() : vm.toString(v);
     }},
    {"scroll",
     [](Vm&, TextField& f, Clip*) { return Value::number(std::clamp(f.scroll, 1, f.metrics().maxScroll)); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         const double d = vm.toNumber(v);
         if (!std::isfinite(d))
             return;
         f.scroll = std::clamp(int(d), 1, f.metrics().maxScroll);
         f.changed();
     }},
    {"maxscroll", [](Vm&, TextField& f, Clip*) { return Value::number(f.metrics().maxScroll); }, nullptr},
    {"bottomScroll", [](Vm&, TextField& f, Clip*) { return Value::number(f.metrics().bottomScroll); },
     nullptr},
    {"hscroll", [](Vm&, TextField& f, Clip*) { return Value::number(f.hscroll); },
     [](Vm& vm, TextField& f, Clip*, Value v) {
         const double d = vm.toNumber(v);
         if (!std::isfinite(d))
             return;
         f.hscroll = std::clamp(std::floor(d), 0.0, std::floor(double(f.metrics().maxHScroll) / 20));
         f.changed();
     }},
    {"maxhscroll",
     [](Vm&, TextField& f, Clip*) { return Value::number(std::floor(f.metrics().maxHScroll / 20)); },
     nullptr},
    {"textWidth",
     [](Vm&, TextField& f, Clip*) { return Value::number(std::round(f.metrics().textWidth) / 20); }, nullptr},
    {"textHeight",
     [](Vm&, TextField& f, Clip*) { return Value::number(std::round(f.metrics().textHeight) / 20); },
     nullptr},
};

template <size_t I> Value getAccessor(Vm& vm, CallArgs& c) {
    Clip* k = vm.clipOf(c.thisv);
    TextField* f = k ? k->textField() : nullptr;
    if (f && !f->variable.empty())
        syncFieldVariable(vm, k, false); // a variable set since shows at once
    return f ? kAccessors[I].get(vm, *f, k) : Value();
}

template <size_t I> Value setAccessor(Vm& vm, CallArgs& c) {
    Clip* k = vm.clipOf(c.thisv);
    TextField* f = k ? k->textField() : nullptr;
    if (f && kAccessors[I].set)
        kAccessors[I].set(vm, *f, k, c.arg(0));
    return Value();
}

template <size_t... I> void installAccessors(Vm& vm, Object* proto, std::index_sequence<I...>) {
    (
        [&] {
            Property& p = proto->add(kAccessors[I].name);
            p.accessor = true;
            p.flags = DontEnum | DontDelete;
            p.getter = vm.newNative(getAccessor<I>);
            p.setter = vm.newNative(setAccessor<I>);
        }(),
        ...);
}

Value getTextFormat(Vm& vm, CallArgs& c) {
    TextField* f = fieldOf(vm, c);
    if (!f)
        return Value();
    size_t b, e;
    range(vm, c, c.args.size(), f->text().size(), b, e);
    return formatObject(vm, *f, b, e);
}

Value setTextFormat(Vm& vm, CallArgs& c) {
    TextField* f = fieldOf(vm, c);
    if (!f || c.args.empty())
        return Value();
    Object* fmt = c.args.back().asObject();
    if (!fmt)
        return Value();
    size_t b, e;
    range(vm, c, c.args.size() - 1, f->text().size(), b, e);
    f->restyle(b, e, [&](CharStyle& s, bool paragraph) { applyFormat(vm, fmt, s, paragraph); });
    return Value();
}

Value getNewTextFormat(Vm& vm, CallArgs& c) {
    TextField* f = fieldOf(vm, c);
    if (!f)
        return Value();
    const size_t end = f->text().size();
    return formatObject(vm, *f, end, end, true);
}

Value setNewTextFormat(Vm& vm, CallArgs& c) {
    TextField* f = fieldOf(vm, c);
    Object* fmt = c.arg(0).asObject();
    if (!f || !fmt)
        return Value();
    applyFormat(vm, fmt, f->newFormat, false);
    applyFormat(vm, fmt, f->newFormat, true);
    return Value();
}

Value replaceText(Vm& vm, CallArgs& c) {
    Clip* k = vm.clipOf(c.thisv);
    TextField* f = k ? k->textField() : nullptr;
    if (!f || c.args.size() < 3)
        return Value();
    const double b = vm.toNumber(c.arg(0)), e = vm.toNumber(c.arg(1));
    if (!(b >= 0) || !(e >= b))
        return Value();
    const size_t begin = std::min(size_t(b), f->text().size());
    f->replace(begin, size_t(std::min(e, 1e9)), toUtf16(vm.toString(c.arg(2))), f->styleAt(begin));
    writeVariable(vm, k, *f);
    return Value();
}

Value replaceSel(Vm& vm, CallArgs& c) {
    Clip* k = vm.clipOf(c.thisv);
    TextField* f = k ? k->textField() : nullptr;
    if (!f || c.args.empty())
        return Value();
    // The selection is kept without the focus too: it is replaced either way.
    const size_t b = f->selectionBegin(), e = f->selectionEnd();
    const std::u16string with = toUtf16(vm.toString(c.arg(0)));
    f->replace(b, e, with, b < f->text().size() ? f->styleAt(b) : f->newFormat);
    f->select(b + with.size(), b + with.size());
    writeVariable(vm, k, *f);
    return Value();
}

Value removeTextField(Vm& vm, CallArgs& c) {
    Clip* k = vm.clipOf(c.thisv);
    if (k && k->textField() && k->depth() >= 0)
        k->removeFromParent();
    return Value();
}

Value getDepth(Vm& vm, CallArgs& c) {
    Clip* k = vm.clipOf(c.thisv);
    return k ? Value::number(k->depth()) : Value();
}

Value selectionGetFocus(Vm& vm, CallArgs&) {
    Clip* f = vm.host.focusedField();
    return f ? vm.str(targetPath(f)) : Value::null();
}

Value selectionSetFocus(Vm& vm, CallArgs& c) {
    if (c.args.size() != 1)
        return Value::boolean(false);
    const Value v = c.arg(0);
    if (v.isNullish()) {
        vm.host.setFocusedField(nullptr);
        return Value::boolean(true);
    }
    Clip* target = v.isString() ? vm.clipByPath(v.asString()) : vm.clipOf(v);
    return Value::boolean(target && vm.host.setFocusedField(target));
}

// The focused field while it holds its selection (not while focus moves to it).
TextField* selectedField(Vm& vm) {
    Clip* k = vm.host.focusedField();
    TextField* t = k ? k->textField() : nullptr;
    return t && t->focused ? t : nullptr;
}

template <int Which> Value selectionIndex(Vm& vm, CallArgs&) {
    TextField* t = selectedField(vm);
    if (!t)
        return Value::number(-1);
    const size_t v = Which == 0   ? t->selectionBegin()
                     : Which == 1 ? t->selectionEnd()
                                  : size_t(std::clamp(t->caret, 0, int(t->text().size())));
    return Value::number(double(v));
}

Value selectionSet(Vm& vm, CallArgs& c) {
    TextField* t = selectedField(vm);
    // Both ends and nothing more, or nothing changes.
    if (!t || c.args.size() != 2)
        return Value();
    auto index = [&](const Value& v) {
        const double d = vm.toNumber(v);
        return std::isnan(d) ? t->text().size() : size_t(std::clamp(d, 0.0, double(t->text().size())));
    };
    const size_t b = index(c.arg(0)), e = index(c.arg(1));
    t->select(b, e);
    t->changed();
    return Value();
}

} // namespace

void installTextField(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass(
        "TextField", [](Vm&, CallArgs& c) { return c.thisv; }, proto);
    installAccessors(vm, proto, std::make_index_sequence<std::size(kAccessors)>());
    vm.method(proto, "getTextFormat", getTextFormat);
    vm.method(proto, "setTextFormat", setTextFormat);
    vm.method(proto, "getNewTextFormat", getNewTextFormat);
    vm.method(proto, "setNewTextFormat", setNewTextFormat);
    vm.method(proto, "replaceText", replaceText);
    vm.method(proto, "replaceSel", replaceSel);
    vm.method(proto, "removeTextField", removeTextField);
    vm.method(proto, "getDepth", getDepth);
    // Selection reaches the focus through the host.
    if (Object* selection = vm.get(vm.global, "Selection").asObject()) {
        vm.method(selection, "getFocus", selectionGetFocus);
        vm.method(selection, "setFocus", selectionSetFocus);
        vm.method(selection, "getBeginIndex", selectionIndex<0>);
        vm.method(selection, "getEndIndex", selectionIndex<1>);
        vm.method(selection, "getCaretIndex", selectionIndex<2>);
        vm.method(selection, "setSelection", selectionSet);
    }
    // Listeners of onChanged and onScroller, as any broadcaster keeps them.
    if (Object* ab = vm.get(vm.global, "AsBroadcaster").asObject()) {
        for (const char* m : {"addListener", "removeListener", "broadcastMessage"}) {
            Value fn = vm.get(ab, m);
            if (fn.isObject())
                proto->put(m, fn, DontEnum);
        }
    }
}

void syncFieldVariable(Vm& vm, Clip* fieldClip, bool create) {
    Object* target = nullptr;
    std::string name;
    if (!fieldVariable(vm, fieldClip, target, name))
        return;
    TextField& f = *fieldClip->textField();
    const Value v = vm.get(target, name);
    if (v.isUndefined()) {
        if (create && !f.text().empty())
            writeVariable(vm, fieldClip, f);
        return;
    }
    std::string key = seenKey(vm, v);
    if (key == f.variableSeen)
        return;
    f.variableSeen = std::move(key);
    const std::string shown = vm.toString(v);
    if (f.def.html) {
        if (shown != f.htmlText())
            f.setHtml(shown);
    } else if (shown != f.textUtf8()) {
        f.setText(toUtf16(shown));
    }
}

void writeFieldVariable(Vm& vm, Clip* fieldClip) {
    if (TextField* f = fieldClip ? fieldClip->textField() : nullptr)
        writeVariable(vm, fieldClip, *f);
}

bool fieldVariable(Vm& vm, Clip* fieldClip, Object*& target, std::string& name) {
    TextField* f = fieldClip ? fieldClip->textField() : nullptr;
    return f && boundVariable(vm, fieldClip, f->variable, target, name);
}

} // namespace vexlo::swf::avm1
