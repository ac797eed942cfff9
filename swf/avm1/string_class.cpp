// String. Indexes count UTF-16 units.
#include <algorithm>
#include <cmath>
#include <limits>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

std::u16string thisText(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (o && o->kind == Object::Kind::String)
        return toUtf16(vm.toString(o->primitive));
    return toUtf16(vm.toString(c.thisv));
}

Value make(Vm& vm, std::u16string_view s) {
    return vm.str(toUtf8(s));
}

int argInt(Vm& vm, CallArgs& c, size_t i, int fallback) {
    if (i >= c.args.size() || c.args[i].isUndefined())
        return fallback;
    double d = vm.toNumber(c.args[i]);
    if (std::isnan(d))
        return 0;
    if (d > 2147483647.0)
        return 2147483647;
    if (d < -2147483648.0)
        return -2147483647 - 1;
    return int(d);
}

Value ctor(Vm& vm, CallArgs& c) {
    Value v = c.args.empty() ? vm.str("") : vm.toStringValue(c.arg(0));
    if (!c.construct)
        return v;
    if (Object* o = c.thisv.asObject()) {
        o->primitive = v;
        o->put("length", vm.get(v, "length"), DontEnum);
    }
    return c.thisv;
}

Value toString(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (o && o->kind == Object::Kind::String)
        return o->primitive;
    // On any other object the method gives the object back: converting it
    // again would call this same method without end.
    (void)vm;
    return c.thisv;
}

Value charAt(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    int i = argInt(vm, c, 0, 0);
    if (i < 0 || size_t(i) >= s.size())
        return vm.str("");
    return make(vm, s.substr(size_t(i), 1));
}

Value charCodeAt(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    int i = argInt(vm, c, 0, 0);
    if (i < 0 || size_t(i) >= s.size())
        return Value::number(std::numeric_limits<double>::quiet_NaN());
    return Value::number(s[size_t(i)]);
}

Value concat(Vm& vm, CallArgs& c) {
    std::string s = toUtf8(thisText(vm, c));
    for (const Value& a : c.args)
        s += vm.toString(a);
    return vm.str(s);
}

Value indexOf(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    if (c.args.empty())
        return Value::number(-1);
    std::u16string needle = toUtf16(vm.toString(c.arg(0)));
    int start = std::max(0, argInt(vm, c, 1, 0));
    if (size_t(start) > s.size())
        return Value::number(-1);
    size_t p = s.find(needle, size_t(start));
    return Value::number(p == std::u16string::npos ? -1 : double(p));
}

Value lastIndexOf(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    if (c.args.empty())
        return Value::number(-1);
    std::u16string needle = toUtf16(vm.toString(c.arg(0)));
    int start = argInt(vm, c, 1, int(s.size()));
    if (start < 0)
        return Value::number(-1);
    size_t p = s.rfind(needle, size_t(start));
    return Value::number(p == std::u16string::npos ? -1 : double(p));
}

Value slice(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    int n = int(s.size());
    if (c.args.empty())
        return make(vm, s);
    int a = argInt(vm, c, 0, 0), b = argInt(vm, c, 1, n);
    if (a < 0)
        a = std::max(0, n + a);
    if (b < 0)
        b = std::max(0, n + b);
    a = std::min(a, n);
    b = std::min(b, n);
    if (b <= a)
        return vm.str("");
    return make(vm, s.substr(size_t(a), size_t(b - a)));
}

Value substring(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    int n = int(s.size());
    if (c.args.empty())
        return make(vm, s);
    int a = argInt(vm, c, 0, 0), b = argInt(vm, c, 1, n);
    a = std::clamp(a, 0, n);
    b = std::clamp(b, 0, n);
    if (a > b)
        std::swap(a, b);
    return make(vm, s.substr(size_t(a), size_t(b - a)));
}

Value substr(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    int n = int(s.size());
    if (c.args.empty())
        return make(vm, s);
    int a = argInt(vm, c, 0, 0);
    if (a < 0)
        a = std::max(0, n + a);
    a = std::min(a, n);
    int len = argInt(vm, c, 1, n - a);
    if (len < 0)
        len = std::max(0, n - a + len);
    len = std::min(len, n - a);
    return make(vm, s.substr(size_t(a), size_t(len)));
}

Value split(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    Object* arr = vm.newArray();
    uint32_t limit = 0xFFFFFFFFu;
    if (c.args.size() > 1 && !c.arg(1).isUndefined()) {
        double l = vm.toNumber(c.arg(1));
        if (!std::isnan(l))
            limit = l < 0 ? 0 : uint32_t(std::min(l, 4294967295.0));
    }
    auto add = [&](std::u16string_view part) {
        if (uint32_t(arr->arrayLength) >= limit)
            return;
        vm.set(arr, indexName(uint32_t(arr->arrayLength)), make(vm, part));
    };
    if (c.args.empty() || c.arg(0).isUndefined()) {
        add(s);
        return Value::object(arr);
    }
    std::u16string sep = toUtf16(vm.toString(c.arg(0)));
    if (sep.empty()) {
        if (vm.version() < 6 && false)
            add(s);
        else
            for (size_t i = 0; i < s.size(); ++i)
                add(std::u16string_view(s).substr(i, 1));
        return Value::object(arr);
    }
    if (s.empty()) {
        add(s);
        return Value::object(arr);
    }
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        if (p == std::u16string::npos) {
            add(std::u16string_view(s).substr(start));
            break;
        }
        add(std::u16string_view(s).substr(start, p - start));
        start = p + sep.size();
    }
    return Value::object(arr);
}

Value toLowerCase(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    for (char16_t& ch : s)
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7))
            ch = char16_t(ch + 32);
    return make(vm, s);
}

Value toUpperCase(Vm& vm, CallArgs& c) {
    std::u16string s = thisText(vm, c);
    for (char16_t& ch : s)
        if ((ch >= 'a' && ch <= 'z') || (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7))
            ch = char16_t(ch - 32);
    return make(vm, s);
}

Value fromCharCode(Vm& vm, CallArgs& c) {
    std::u16string s;
    for (const Value& a : c.args) {
        uint16_t u = uint16_t(toUint32(vm.toNumber(a)));
        if (u == 0)
            break; // a NUL ends the text, as in the reference
        s.push_back(char16_t(u));
    }
    return make(vm, s);
}

} // namespace

void installString(Vm& vm) {
    Object* proto = vm.newObject();
    vm.protos.string = proto;
    Function* f = vm.defineClass("String", ctor, proto, Object::Kind::String);
    vm.method(proto, "toString", toString);
    vm.method(proto, "valueOf", toString);
    vm.method(proto, "charAt", charAt);
    vm.method(proto, "charCodeAt", charCodeAt);
    vm.method(proto, "concat", concat);
    vm.method(proto, "indexOf", indexOf);
    vm.method(proto, "lastIndexOf", lastIndexOf);
    vm.method(proto, "slice", slice);
    vm.method(proto, "substring", substring);
    vm.method(proto, "substr", substr);
    vm.method(proto, "split", split);
    vm.method(proto, "toLowerCase", toLowerCase);
    vm.method(proto, "toUpperCase", toUpperCase);
    vm.method(f, "fromCharCode", fromCharCode);
}

} // namespace vexlo::swf::avm1
