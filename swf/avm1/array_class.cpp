// Array: elements are the properties "0".."length-1"; length is kept beside them.
#include <algorithm>
#include <cmath>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

enum SortFlag { CaseInsensitive = 1, Descending = 2, UniqueSort = 4, ReturnIndexedArray = 8, Numeric = 16 };
constexpr uint32_t kMaxLength = 1u << 24; // loops over a huge sparse length stop here

uint32_t lengthOf(Vm& vm, Object* o) {
    if (!o)
        return 0;
    if (o->kind == Object::Kind::Array)
        return uint32_t(std::clamp<int32_t>(o->arrayLength, 0, int32_t(kMaxLength)));
    double d = vm.toNumber(vm.get(o, "length"));
    if (std::isnan(d) || d <= 0)
        return 0;
    return uint32_t(std::min(d, double(kMaxLength)));
}

void setLength(Vm& vm, Object* o, uint32_t n) {
    vm.set(o, "length", Value::number(n));
}

Value at(Vm& vm, Object* o, uint32_t i) {
    // An array's own methods see the stored element, not an addProperty getter over it.
    if (o->kind == Object::Kind::Array)
        if (Property* p = o->own(indexName(i), true); p && p->accessor)
            return p->value;
    return vm.get(o, indexName(i));
}

void setAt(Vm& vm, Object* o, uint32_t i, Value v) {
    vm.set(o, indexName(i), v);
}

Value ctor(Vm& vm, CallArgs& c) {
    Object* a = c.construct ? c.thisv.asObject() : nullptr;
    if (!a || a->kind != Object::Kind::Array)
        a = vm.newArray();
    if (c.args.size() == 1 && c.arg(0).isNumber()) {
        double n = c.arg(0).asNumber();
        a->arrayLength = toInt32(n);
    } else {
        for (size_t i = 0; i < c.args.size(); ++i)
            setAt(vm, a, uint32_t(i), c.args[i]);
    }
    return Value::object(a);
}

Value push(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return Value();
    uint32_t n = lengthOf(vm, o);
    for (const Value& v : c.args)
        setAt(vm, o, n++, v);
    if (o->kind != Object::Kind::Array)
        setLength(vm, o, n);
    return Value::number(n);
}

Value pop(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    uint32_t n = lengthOf(vm, o);
    if (!o || n == 0)
        return Value();
    Value v = at(vm, o, n - 1);
    vm.remove(o, indexName(n - 1));
    setLength(vm, o, n - 1);
    return v;
}

Value shift(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    uint32_t n = lengthOf(vm, o);
    if (!o || n == 0)
        return Value();
    Value first = at(vm, o, 0);
    for (uint32_t i = 1; i < n; ++i) {
        if (vm.has(o, indexName(i)))
            setAt(vm, o, i - 1, at(vm, o, i));
        else
            vm.remove(o, indexName(i - 1));
    }
    vm.remove(o, indexName(n - 1));
    setLength(vm, o, n - 1);
    return first;
}

Value unshift(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return Value();
    uint32_t n = lengthOf(vm, o);
    uint32_t k = uint32_t(c.args.size());
    // Every element is moved by deleting it and adding it anew from the top
    // down, holes included: the moved elements lose their flags and
    // enumerate in that order (a DontDelete one stays where it was).
    for (uint32_t i = n; i > 0; --i) {
        Value v = at(vm, o, i - 1);
        vm.remove(o, indexName(i - 1));
        setAt(vm, o, i - 1 + k, v);
    }
    for (uint32_t i = 0; i < k; ++i)
        setAt(vm, o, i, c.args[i]);
    setLength(vm, o, n + k);
    return Value::number(n + k);
}

std::string joinWith(Vm& vm, Object* o, const std::string& sep) {
    uint32_t n = lengthOf(vm, o);
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        if (i)
            out += sep;
        Value v = at(vm, o, i);
        out += vm.toString(v);
    }
    return out;
}

Value join(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return Value();
    std::string sep = c.args.empty() || c.arg(0).isUndefined() ? "," : vm.toString(c.arg(0));
    return vm.str(joinWith(vm, o, sep));
}

Value toString(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return Value();
    return vm.str(joinWith(vm, o, ","));
}

Value reverse(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    uint32_t n = lengthOf(vm, o);
    if (!o)
        return Value();
    // Pair by pair from the ends: both are deleted, then added anew (holes
    // become undefined elements); the middle one is left alone.
    for (uint32_t i = 0; i < n / 2; ++i) {
        uint32_t j = n - 1 - i;
        Value vi = at(vm, o, i), vj = at(vm, o, j);
        vm.remove(o, indexName(i));
        vm.remove(o, indexName(j));
        setAt(vm, o, i, vj);
        setAt(vm, o, j, vi);
    }
    return c.thisv;
}

int32_t relIndex(Vm& vm, Value v, uint32_t n, int32_t fallback) {
    if (v.isUndefined())
        return fallback;
    double d = vm.toNumber(v);
    if (std::isnan(d))
        d = 0;
    d = std::trunc(d);
    if (d < 0)
        d = std::max(0.0, double(n) + d);
    return int32_t(std::min(d, double(n)));
}

Value slice(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    uint32_t n = lengthOf(vm, o);
    Object* out = vm.newArray();
    if (!o)
        return Value::object(out);
    int32_t a = relIndex(vm, c.arg(0), n, 0);
    int32_t b = relIndex(vm, c.arg(1), n, int32_t(n));
    for (int32_t i = a; i < b; ++i)
        setAt(vm, out, uint32_t(i - a), at(vm, o, uint32_t(i)));
    return Value::object(out);
}

Value splice(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    // No start, an undefined start or count, or a negative count: nothing happens.
    if (!o || c.args.empty() || c.arg(0).isUndefined())
        return Value();
    uint32_t n = lengthOf(vm, o);
    int32_t start = relIndex(vm, c.arg(0), n, 0);
    int32_t del = int32_t(n) - start;
    if (c.args.size() > 1) {
        if (c.arg(1).isUndefined())
            return Value();
        double d = vm.toNumber(c.arg(1));
        if (d < 0)
            return Value();
        del = std::isnan(d) ? 0 : int32_t(std::clamp(std::trunc(d), 0.0, double(int32_t(n) - start)));
    }
    Object* removed = vm.newArray();
    for (int32_t i = 0; i < del; ++i)
        setAt(vm, removed, uint32_t(i), at(vm, o, uint32_t(start + i)));
    std::vector<Value> tail;
    for (uint32_t i = uint32_t(start + del); i < n; ++i)
        tail.push_back(at(vm, o, i));
    uint32_t w = uint32_t(start);
    for (size_t i = 2; i < c.args.size(); ++i)
        setAt(vm, o, w++, c.args[i]);
    for (const Value& v : tail)
        setAt(vm, o, w++, v);
    for (uint32_t i = w; i < n; ++i)
        vm.remove(o, indexName(i));
    setLength(vm, o, w);
    return Value::object(removed);
}

Value concat(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    Object* out = vm.newArray();
    uint32_t w = 0;
    auto append = [&](Value v) {
        Object* a = v.asObject();
        if (a && a->kind == Object::Kind::Array) {
            uint32_t n = lengthOf(vm, a);
            for (uint32_t i = 0; i < n; ++i) {
                if (vm.has(a, indexName(i)))
                    setAt(vm, out, w, at(vm, a, i));
                ++w;
            }
            setLength(vm, out, w);
        } else {
            setAt(vm, out, w++, v);
        }
    };
    if (o)
        append(Value::object(o));
    for (const Value& v : c.args)
        append(v);
    return Value::object(out);
}

// ---- sorting ----

// Case folding of CASEINSENSITIVE: ASCII and the Latin-1 letters.
std::string lowerLatin(const std::string& s) {
    std::u16string u = toUtf16(s);
    for (char16_t& ch : u)
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7))
            ch = char16_t(ch + 32);
    return toUtf8(u);
}

struct Sorter {
    Vm& vm;
    int flags = 0;
    Value compareFn;
    std::vector<std::string> fields; // sortOn
    std::vector<int> fieldFlags;
    bool duplicate = false;

    int compareValues(Value a, Value b, int f) {
        int r;
        if ((f & Numeric) && a.isNumber() && b.isNumber()) {
            double x = a.asNumber(), y = b.asNumber();
            if (std::isnan(x) && std::isnan(y))
                r = 0;
            else if (std::isnan(x))
                r = 1;
            else if (std::isnan(y))
                r = -1;
            else
                r = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            std::string x = vm.toString(a), y = vm.toString(b);
            if (f & CaseInsensitive) {
                x = lowerLatin(x);
                y = lowerLatin(y);
            }
            r = x < y ? -1 : (x > y ? 1 : 0);
        }
        if (f & Descending)
            r = -r;
        return r;
    }
    // sortOn reads own plain values only (no prototypes, no getters); a
    // primitive element stands for itself.
    Value fieldOf(Value v, const std::string& name) {
        Object* o = v.asObject();
        if (!o)
            return v;
        Property* p = o->own(name, vm.caseSensitive());
        return p && !p->accessor ? p->value : Value();
    }
    int compare(Value a, Value b) {
        int r;
        if (!fields.empty()) {
            r = 0;
            for (size_t i = 0; i < fields.size() && r == 0; ++i) {
                Value x = fieldOf(a, fields[i]), y = fieldOf(b, fields[i]);
                r = compareValues(x, y, fieldFlags[i]);
            }
        } else if (compareFn.isObject()) {
            Value args[] = {a, b};
            double d = vm.toNumber(vm.call(compareFn, Value(), args));
            r = d < 0 ? -1 : (d > 0 ? 1 : 0);
            if (flags & Descending)
                r = -r;
        } else {
            r = compareValues(a, b, flags);
        }
        if (r == 0)
            duplicate = true;
        return r;
    }
    // Merge sort by hand: a script comparator may be inconsistent, and this
    // stays well-defined whatever it answers.
    void sort(std::vector<uint32_t>& idx, const std::vector<Value>& vals) {
        std::vector<uint32_t> tmp(idx.size());
        for (size_t width = 1; width < idx.size(); width *= 2) {
            for (size_t lo = 0; lo < idx.size(); lo += 2 * width) {
                size_t mid = std::min(lo + width, idx.size()), hi = std::min(lo + 2 * width, idx.size());
                size_t i = lo, j = mid, k = lo;
                while (i < mid && j < hi)
                    tmp[k++] = compare(vals[idx[j]], vals[idx[i]]) < 0 ? idx[j++] : idx[i++];
                while (i < mid)
                    tmp[k++] = idx[i++];
                while (j < hi)
                    tmp[k++] = idx[j++];
            }
            idx.swap(tmp);
        }
    }
};

Value finishSort(Vm& vm, Object* o, Sorter& s) {
    uint32_t n = lengthOf(vm, o);
    std::vector<Value> vals;
    for (uint32_t i = 0; i < n; ++i)
        vals.push_back(at(vm, o, i));
    std::vector<uint32_t> idx(n);
    for (uint32_t i = 0; i < n; ++i)
        idx[i] = i;
    s.sort(idx, vals);
    int flags = s.flags;
    if ((flags & UniqueSort) && s.duplicate)
        return Value::number(0);
    if (flags & ReturnIndexedArray) {
        Object* out = vm.newArray();
        for (uint32_t i = 0; i < n; ++i)
            setAt(vm, out, i, Value::number(idx[i]));
        return Value::object(out);
    }
    for (uint32_t i = 0; i < n; ++i)
        setAt(vm, o, i, vals[idx[i]]);
    return Value::object(o);
}

Value sort(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return Value();
    Sorter s{vm};
    // A compare function or flags first; anything else but an object there
    // makes no sort at all. Numeric flags in second place win.
    Value first = c.arg(0);
    if (Object* f = first.asObject()) {
        if (f->kind == Object::Kind::Function)
            s.compareFn = first;
    } else if (first.isNumber()) {
        s.flags = vm.toInt(first);
    } else if (!c.args.empty()) {
        return Value();
    }
    if (c.args.size() > 1 && c.args[1].isNumber())
        s.flags = vm.toInt(c.args[1]);
    return finishSort(vm, o, s);
}

Value sortOn(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o || c.args.empty())
        return Value();
    Sorter s{vm};
    Value fv = c.arg(0);
    Object* fa = fv.asObject();
    if (fa && fa->kind == Object::Kind::Array) {
        for (uint32_t i = 0; i < lengthOf(vm, fa); ++i)
            s.fields.push_back(vm.toString(at(vm, fa, i)));
    } else {
        s.fields.push_back(vm.toString(fv));
    }
    Value flagsv = c.arg(1);
    Object* flagArr = flagsv.asObject();
    int common = flagArr ? 0 : vm.toInt(flagsv);
    s.flags = common;
    // One flag per field, or none at all; the first field's decide unique and indexed.
    bool perField =
        flagArr && flagArr->kind == Object::Kind::Array && lengthOf(vm, flagArr) == s.fields.size();
    for (size_t i = 0; i < s.fields.size(); ++i)
        s.fieldFlags.push_back(perField ? vm.toInt(at(vm, flagArr, uint32_t(i))) : common);
    if (perField && !s.fieldFlags.empty())
        s.flags = s.fieldFlags[0];
    return finishSort(vm, o, s);
}

} // namespace

void installArray(Vm& vm) {
    Object* proto = vm.newObject();
    vm.protos.array = proto;
    Function* f = vm.defineClass("Array", ctor, proto, Object::Kind::Array);
    struct {
        const char* name;
        NativeFn fn;
    } fns[] = {{"push", push},     {"pop", pop},           {"shift", shift},     {"unshift", unshift},
               {"join", join},     {"toString", toString}, {"reverse", reverse}, {"slice", slice},
               {"splice", splice}, {"concat", concat},     {"sort", sort},       {"sortOn", sortOn}};
    for (auto& m : fns)
        vm.method(proto, m.name, m.fn);
    const uint16_t fixed = DontEnum | DontDelete | ReadOnly;
    f->put("CASEINSENSITIVE", Value::number(CaseInsensitive), fixed);
    f->put("DESCENDING", Value::number(Descending), fixed);
    f->put("UNIQUESORT", Value::number(UniqueSort), fixed);
    f->put("RETURNINDEXEDARRAY", Value::number(ReturnIndexedArray), fixed);
    f->put("NUMERIC", Value::number(Numeric), fixed);
}

} // namespace vexlo::swf::avm1
