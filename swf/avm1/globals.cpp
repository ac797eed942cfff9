// Global functions: parseInt, parseFloat, isNaN, isFinite, escape, unescape,
// timers, getTimer, ASSetPropFlags, and the global constants.
#include <cmath>
#include <limits>

#include "swf/avm1/loading.h"
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

int digitIn(char c, int radix) {
    int d = 99;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'z')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        d = c - 'A' + 10;
    return d < radix ? d : -1;
}

bool isWs(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

Value parseInt(Vm& vm, CallArgs& c) {
    if (c.args.empty())
        return Value();
    int radix = 0;
    if (c.args.size() >= 2) {
        double r = vm.toNumber(c.arg(1));
        if (std::isnan(r))
            return Value::number(kNaN);
        radix = int(std::trunc(r));
        if (radix < 2 || radix > 36)
            return Value::number(kNaN);
    }
    std::string s = vm.toString(c.arg(0));
    size_t i = 0;
    bool neg = false;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        i = 2;
        if (radix == 0)
            radix = 16;
        while (i < s.size() && isWs(s[i]))
            ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            neg = s[i++] == '-';
    } else if (s.size() >= 3 && (s[0] == '-' || s[0] == '+') && s[1] == '0' && (s[2] == 'x' || s[2] == 'X')) {
        // A signed hex prefix loses its sign and its 0: the digits start at the x ("-0x100" in
        // radix 36 is x100), so without a radix large enough it is no number.
        i = 2;
        if (radix == 0)
            radix = 10;
    } else {
        while (i < s.size() && isWs(s[i]))
            ++i;
        bool leadingSpace = i > 0;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            neg = s[i++] == '-';
        if (radix == 0) {
            radix = 10;
            if (!leadingSpace && i < s.size() && s[i] == '0') {
                bool octal = true;
                for (size_t k = i; k < s.size(); ++k)
                    octal = octal && s[k] >= '0' && s[k] <= '7';
                if (octal)
                    radix = 8;
            }
        }
    }
    double v = 0;
    size_t start = i;
    for (; i < s.size(); ++i) {
        int d = digitIn(s[i], radix);
        if (d < 0)
            break;
        v = v * radix + d;
    }
    if (i == start)
        return Value::number(kNaN);
    return Value::number(neg ? -v : v);
}

Value parseFloat(Vm& vm, CallArgs& c) {
    std::string s = vm.toString(c.arg(0));
    size_t i = 0;
    while (i < s.size() && isWs(s[i]))
        ++i;
    size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return Value::number(kNaN);
    size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '-' || s[k] == '+'))
            ++k;
        size_t ed = 0;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9')
            ++k, ++ed;
        if (ed)
            end = k;
    }
    return Value::number(std::strtod(s.substr(start, end - start).c_str(), nullptr));
}

Value isNaN(Vm& vm, CallArgs& c) {
    return Value::boolean(std::isnan(vm.toNumber(c.arg(0))));
}

Value isFinite(Vm& vm, CallArgs& c) {
    return Value::boolean(std::isfinite(vm.toNumber(c.arg(0))));
}

Value escape(Vm& vm, CallArgs& c) {
    // The same encoding as form data: everything but ASCII letters and digits as %XX.
    return vm.str(escapeForm(vm.toString(c.arg(0))));
}

Value unescape(Vm& vm, CallArgs& c) {
    std::string s = vm.toString(c.arg(0));
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && i + 2 <= s.size() - 1 + 0 && digitIn(s[i + 1], 16) >= 0 &&
            digitIn(s[i + 2], 16) >= 0) {
            out += char(digitIn(s[i + 1], 16) * 16 + digitIn(s[i + 2], 16));
            i += 2;
        } else if (s[i] == '%') {
            // A stray percent is dropped with what follows it, as far as it looks like an escape.
            if (i + 2 < s.size())
                i += 2;
            else
                i = s.size();
        } else {
            out += s[i];
        }
    }
    return vm.str(out);
}

Value startTimer(Vm& vm, CallArgs& c, bool once) {
    Vm::Timer t;
    size_t next;
    Object* o = c.arg(0).asObject();
    if (o && o->kind == Object::Kind::Function) {
        t.fn = c.arg(0);
        next = 1;
    } else if (o && c.args.size() >= 3) {
        t.fn = c.arg(0);
        t.method = vm.toStringValue(c.arg(1));
        next = 2;
    } else {
        return Value();
    }
    if (c.args.size() <= next)
        return Value();
    if (c.arg(next).isUndefined())
        return Value();
    t.interval = vm.toNumber(c.arg(next));
    if (std::isnan(t.interval) || t.interval < 0)
        t.interval = 0;
    for (size_t i = next + 1; i < c.args.size(); ++i)
        t.args.push_back(c.args[i]);
    t.once = once;
    return Value::number(vm.addTimer(std::move(t)));
}

Value setInterval(Vm& vm, CallArgs& c) {
    return startTimer(vm, c, false);
}
Value setTimeout(Vm& vm, CallArgs& c) {
    return startTimer(vm, c, true);
}
Value clearInterval(Vm& vm, CallArgs& c) {
    return Value::boolean(vm.removeTimer(vm.toInt(c.arg(0))));
}

Value getTimer(Vm& vm, CallArgs&) {
    return Value::number(std::floor(vm.host.timerMs()));
}

Value getVersion(Vm& vm, CallArgs&) {
    return vm.str("WIN " + std::to_string(vm.playerVersion) + ",0,0,0");
}

Value asSetPropFlags(Vm& vm, CallArgs& c) {
    Object* o = c.arg(0).asObject();
    if (!o)
        return Value();
    Value list = c.arg(1);
    int setFlags = vm.toInt(c.arg(2));
    int clearFlags = c.args.size() > 3 ? vm.toInt(c.arg(3)) : 0;
    auto apply = [&](Property& p) { p.flags = uint16_t((p.flags & ~clearFlags) | setFlags); };
    bool cs = vm.caseSensitive();
    if (list.isNull()) {
        for (auto& s : o->slots)
            apply(s.prop);
        return Value();
    }
    std::vector<std::string> names;
    if (Object* lo = list.asObject()) {
        double n = vm.toNumber(vm.get(lo, "length"));
        for (uint32_t i = 0; i < uint32_t(std::max(0.0, std::min(n, 1e6))); ++i)
            names.push_back(vm.toString(vm.get(lo, indexName(i))));
    } else {
        std::string s = vm.toString(list);
        size_t start = 0;
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i == s.size() || s[i] == ',') {
                names.push_back(s.substr(start, i - start));
                start = i + 1;
            }
        }
    }
    for (const std::string& n : names)
        if (Property* p = o->own(n, cs))
            apply(*p);
    return Value();
}

Value updateAfterEvent(Vm&, CallArgs&) {
    return Value();
}

Value fscommand(Vm& vm, CallArgs& c) {
    vm.host.fscommand(vm.toString(c.arg(0)), vm.toString(c.arg(1)));
    return Value();
}

// ASnative(2, 0): whether the script function running now was entered by `new`.
Value asNew(Vm& vm, CallArgs&) {
    return Value::boolean(vm.constructing);
}

Value asNative(Vm& vm, CallArgs& c) {
    double cat = vm.toNumber(c.arg(0)), idx = vm.toNumber(c.arg(1));
    if (!(cat >= 0 && cat < 65536 && idx >= 0 && idx < 65536))
        return Value();
    auto it = vm.natives.find(uint32_t(cat) << 16 | uint32_t(idx));
    return it == vm.natives.end() ? Value() : Value::object(it->second);
}

// The built-ins ASnative reaches, by category: where each was installed and under which name.
struct NativeId {
    uint16_t category;
    uint16_t index;
    const char* holder; // a dot path from _global; empty: _global itself
    const char* name;
};

constexpr NativeId kNativeIds[] = {
    {1, 0, "", "ASSetPropFlags"},
    {100, 0, "", "escape"},
    {100, 1, "", "unescape"},
    {100, 2, "", "parseInt"},
    {100, 3, "", "parseFloat"},
    {101, 0, "Object.prototype", "watch"},
    {101, 1, "Object.prototype", "unwatch"},
    {101, 2, "Object.prototype", "addProperty"},
    {101, 3, "Object.prototype", "valueOf"},
    {101, 4, "Object.prototype", "toString"},
    {101, 5, "Object.prototype", "hasOwnProperty"},
    {101, 6, "Object.prototype", "isPrototypeOf"},
    {101, 7, "Object.prototype", "isPropertyEnumerable"},
    {103, 0, "Date.prototype", "getFullYear"},
    {103, 1, "Date.prototype", "getYear"},
    {103, 2, "Date.prototype", "getMonth"},
    {103, 3, "Date.prototype", "getDate"},
    {103, 4, "Date.prototype", "getDay"},
    {103, 5, "Date.prototype", "getHours"},
    {103, 6, "Date.prototype", "getMinutes"},
    {103, 7, "Date.prototype", "getSeconds"},
    {103, 8, "Date.prototype", "getMilliseconds"},
    {103, 9, "Date.prototype", "setFullYear"},
    {103, 10, "Date.prototype", "setMonth"},
    {103, 11, "Date.prototype", "setDate"},
    {103, 12, "Date.prototype", "setHours"},
    {103, 13, "Date.prototype", "setMinutes"},
    {103, 14, "Date.prototype", "setSeconds"},
    {103, 15, "Date.prototype", "setMilliseconds"},
    {103, 16, "Date.prototype", "getTime"},
    {103, 17, "Date.prototype", "setTime"},
    {103, 18, "Date.prototype", "getTimezoneOffset"},
    {103, 19, "Date.prototype", "toString"},
    {103, 20, "Date.prototype", "setYear"},
    {103, 128, "Date.prototype", "getUTCFullYear"},
    {103, 129, "Date.prototype", "getUTCYear"},
    {103, 130, "Date.prototype", "getUTCMonth"},
    {103, 131, "Date.prototype", "getUTCDate"},
    {103, 132, "Date.prototype", "getUTCDay"},
    {103, 133, "Date.prototype", "getUTCHours"},
    {103, 134, "Date.prototype", "getUTCMinutes"},
    {103, 135, "Date.prototype", "getUTCSeconds"},
    {103, 136, "Date.prototype", "getUTCMilliseconds"},
    {103, 137, "Date.prototype", "setUTCFullYear"},
    {103, 138, "Date.prototype", "setUTCMonth"},
    {103, 139, "Date.prototype", "setUTCDate"},
    {103, 140, "Date.prototype", "setUTCHours"},
    {103, 141, "Date.prototype", "setUTCMinutes"},
    {103, 142, "Date.prototype", "setUTCSeconds"},
    {103, 143, "Date.prototype", "setUTCMilliseconds"},
    {103, 256, "", "Date"},
    {103, 257, "Date", "UTC"},
    {106, 0, "Number.prototype", "valueOf"},
    {106, 1, "Number.prototype", "toString"},
    {200, 0, "Math", "abs"},
    {200, 1, "Math", "min"},
    {200, 2, "Math", "max"},
    {200, 3, "Math", "sin"},
    {200, 4, "Math", "cos"},
    {200, 5, "Math", "atan2"},
    {200, 6, "Math", "tan"},
    {200, 7, "Math", "exp"},
    {200, 8, "Math", "log"},
    {200, 9, "Math", "sqrt"},
    {200, 10, "Math", "round"},
    {200, 11, "Math", "random"},
    {200, 12, "Math", "floor"},
    {200, 13, "Math", "ceil"},
    {200, 14, "Math", "atan"},
    {200, 15, "Math", "asin"},
    {200, 16, "Math", "acos"},
    {200, 17, "Math", "pow"},
    {200, 18, "", "isNaN"},
    {200, 19, "", "isFinite"},
    {901, 0, "MovieClip.prototype", "createEmptyMovieClip"},
    {901, 1, "MovieClip.prototype", "beginFill"},
    {901, 2, "MovieClip.prototype", "beginGradientFill"},
    {901, 3, "MovieClip.prototype", "moveTo"},
    {901, 4, "MovieClip.prototype", "lineTo"},
    {901, 5, "MovieClip.prototype", "curveTo"},
    {901, 6, "MovieClip.prototype", "lineStyle"},
    {901, 7, "MovieClip.prototype", "endFill"},
    {901, 8, "MovieClip.prototype", "clear"},
};

// An own data property of o, as installed (no getters, no prototypes).
Object* ownObject(Object* o, std::string_view name) {
    Property* p = o ? o->own(name, true) : nullptr;
    return p && !p->accessor ? p->value.asObject() : nullptr;
}

} // namespace

void installNativeTable(Vm& vm) {
    vm.natives[2u << 16] = vm.newNative(asNew);
    for (const NativeId& n : kNativeIds) {
        Object* holder = vm.global;
        std::string_view path = n.holder;
        while (holder && !path.empty()) {
            size_t dot = path.find('.');
            holder = ownObject(holder, path.substr(0, dot));
            path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        }
        Object* f = ownObject(holder, n.name);
        if (f && f->kind == Object::Kind::Function)
            vm.natives[uint32_t(n.category) << 16 | n.index] = static_cast<Function*>(f);
    }
    vm.method(vm.global, "ASnative", asNative);
}

void installGlobals(Vm& vm) {
    Object* g = vm.global;
    vm.method(g, "parseInt", parseInt);
    vm.method(g, "parseFloat", parseFloat);
    vm.method(g, "isNaN", isNaN);
    vm.method(g, "isFinite", isFinite);
    vm.method(g, "escape", escape);
    vm.method(g, "unescape", unescape);
    vm.method(g, "setInterval", setInterval);
    vm.method(g, "clearInterval", clearInterval);
    vm.method(g, "setTimeout", setTimeout);
    vm.method(g, "clearTimeout", clearInterval);
    vm.method(g, "getTimer", getTimer);
    vm.method(g, "getVersion", getVersion);
    vm.method(g, "ASSetPropFlags", asSetPropFlags);
    vm.method(g, "updateAfterEvent", updateAfterEvent);
    vm.method(g, "fscommand", fscommand);
    g->put("NaN", Value::number(kNaN), DontEnum);
    g->put("Infinity", Value::number(std::numeric_limits<double>::infinity()), DontEnum);
}

} // namespace vexlo::swf::avm1
