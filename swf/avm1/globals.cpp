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
    } else if (s.size() >= 3 && (s[0] == '-' || s[0] == '+') && s[1] == '0' && (s[2] == 'x' || s[2] == 'X') &&
               radix == 0) {
        return Value::number(kNaN);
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

} // namespace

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
