#include "swf/avm1/vm.h"

#include <cmath>
#include <limits>

namespace vexlo::swf::avm1 {

namespace {
constexpr int kMaxProtoDepth = 256; // prototype chains longer than this are treated as cycles
}

Vm::Vm(Host& h, int swfVersion, int playerVersion_)
    : host(h), rootVersion(swfVersion), playerVersion(playerVersion_), version_(swfVersion) {
    protos.object = heap.make<Object>(nullptr);
    protos.function = heap.make<Object>(protos.object); // Function.prototype is no function itself
    global = newObject(nullptr);                        // _global inherits nothing, not even toString
    installObject(*this);
    installFunction(*this);
    installArray(*this);
    installString(*this);
    installNumber(*this);
    installBoolean(*this);
    installMath(*this);
    installDate(*this);
    installError(*this);
    installGlobals(*this);
    installSystem(*this);
    installMovieClip(*this);
    installAsBroadcaster(*this);
    installInputObjects(*this);
    installColor(*this);
    installSound(*this);
    installTextFormat(*this);
    installMovieClipLoader(*this);
    installNetConnection(*this);
    installNativeTable(*this);
    // Every built-in class constructor has Function as its own constructor.
    Value function = get(global, "Function");
    for (Object::Slot& slot : global->slots) {
        Object* o = slot.prop.value.asObject();
        if (o && o->kind == Object::Kind::Function && o->own("prototype", true) &&
            !o->own("constructor", true))
            o->put("constructor", function, DontEnum);
    }
}

Vm::~Vm() = default;

Value Vm::str(std::string_view s) {
    return Value::string(heap.make<Str>(std::string(s)));
}

Object* Vm::newObject(Object* proto) {
    return heap.make<Object>(proto);
}

Object* Vm::newArray(std::span<const Value> items) {
    Object* a = heap.make<Object>(protos.array, Object::Kind::Array);
    a->slots.reserve(items.size() + 2); // room for an arguments object's callee and caller
    for (size_t i = 0; i < items.size(); ++i)
        a->put(indexName(uint32_t(i)), items[i]);
    a->arrayLength = int32_t(items.size());
    return a;
}

Function* Vm::newNative(NativeFn fn, int length) {
    Function* f = heap.make<Function>(protos.function);
    f->native = fn;
    (void)length;
    return f;
}

Function* Vm::method(Object* target, std::string_view name, NativeFn fn, uint16_t flags) {
    Function* f = newNative(fn);
    target->put(name, Value::object(f), flags);
    return f;
}

Function* Vm::defineClass(std::string_view name, NativeFn ctor, Object* proto, Object::Kind kind) {
    Function* f = newNative(ctor);
    f->instanceKind = kind;
    f->put("prototype", Value::object(proto), DontEnum | DontDelete);
    proto->put("constructor", Value::object(f), DontEnum);
    if (!name.empty())
        global->put(name, Value::object(f), DontEnum);
    return f;
}

// ---- conversions ----

Value Vm::toPrimitive(Value v, bool preferString) {
    Object* o = v.asObject();
    if (!o)
        return v;
    if (o->kind == Object::Kind::Clip && o->clip)
        return v; // a clip's valueOf is the clip itself
    if (preferString || o->kind == Object::Kind::Date) {
        Value r = callMethod(v, "toString", {});
        if (!r.isObject() && !r.isUndefined())
            return r;
    }
    Value r = callMethod(v, "valueOf", {});
    if (!r.isObject())
        return r;
    return v;
}

double Vm::toNumber(Value v) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    switch (v.type()) {
    case Type::Undefined:
    case Type::Null:
        return version_ >= 7 ? nan : 0;
    case Type::Boolean:
        return v.asBool() ? 1 : 0;
    case Type::Number:
        return v.asNumber();
    case Type::String:
        return stringToNumber(v.asString(), version_);
    case Type::Object: {
        Value p = toPrimitive(v);
        // SWF 4 has no NaN from conversions; in SWF 5 a function still counts as 0.
        if (p.isObject())
            return version_ >= 6 || (version_ == 5 && p.asObject()->kind != Object::Kind::Function) ? nan : 0;
        return toNumber(p);
    }
    }
    return nan;
}

std::string Vm::toString(Value v) {
    switch (v.type()) {
    case Type::Undefined:
        return version_ >= 7 ? "undefined" : "";
    case Type::Null:
        return "null";
    case Type::Boolean:
        if (version_ < 5)
            return v.asBool() ? "1" : "0";
        return v.asBool() ? "true" : "false";
    case Type::Number:
        return numberToString(v.asNumber());
    case Type::String:
        return v.asString();
    case Type::Object: {
        Object* o = v.asObject();
        if (o->kind == Object::Kind::Clip && o->clip)
            return targetPath(o->clip);
        Value r = callMethod(v, "toString", {});
        if (r.isString())
            return r.asString();
        if (!r.isObject() && !r.isUndefined())
            return toString(r);
        return o->kind == Object::Kind::Function ? "[type Function]" : "[type Object]";
    }
    }
    return "";
}

bool Vm::toBoolean(Value v) {
    switch (v.type()) {
    case Type::Undefined:
    case Type::Null:
        return false;
    case Type::Boolean:
        return v.asBool();
    case Type::Number:
        return v.asNumber() != 0 && !std::isnan(v.asNumber());
    case Type::String: {
        if (version_ >= 7)
            return !v.asString().empty();
        double d = stringToNumber(v.asString(), version_);
        return d != 0 && !std::isnan(d);
    }
    case Type::Object:
        return true;
    }
    return false;
}

// A wrapper is made as `new` would make it: it knows its constructor.
Object* Vm::wrapPrimitive(Object* proto, Object::Kind kind, Value v) {
    Object* o = heap.make<Object>(proto, kind);
    o->primitive = v;
    if (Property* p = proto ? proto->own("constructor", true) : nullptr; p && !p->accessor) {
        o->put("__constructor__", p->value, DontEnum);
        if (version_ < 7)
            o->put("constructor", p->value, DontEnum);
    }
    return o;
}

Object* Vm::toObject(Value v) {
    switch (v.type()) {
    case Type::Undefined:
    case Type::Null:
        return nullptr;
    case Type::Boolean:
        return wrapPrimitive(protos.boolean, Object::Kind::Boolean, v);
    case Type::Number:
        return wrapPrimitive(protos.number, Object::Kind::Number, v);
    case Type::String:
        return wrapPrimitive(protos.string, Object::Kind::String, v);
    case Type::Object:
        return v.asObject();
    }
    return nullptr;
}

std::string Vm::typeOf(Value v) {
    switch (v.type()) {
    case Type::Undefined:
        return "undefined";
    case Type::Null:
        return "null";
    case Type::Boolean:
        return "boolean";
    case Type::Number:
        return "number";
    case Type::String:
        return "string";
    case Type::Object: {
        Object* o = v.asObject();
        if (o->kind == Object::Kind::Function)
            return "function";
        if (o->kind == Object::Kind::Clip && o->clip && o->clip->isMovieClip())
            return "movieclip";
        return "object";
    }
    }
    return "undefined";
}

// ---- comparison ----

bool Vm::strictEquals(Value a, Value b) {
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Type::Undefined:
    case Type::Null:
        return true;
    case Type::Boolean:
        return a.asBool() == b.asBool();
    case Type::Number:
        // NaN equals NaN here, unlike ECMA-262.
        return a.asNumber() == b.asNumber() || (std::isnan(a.asNumber()) && std::isnan(b.asNumber()));
    case Type::String:
        return a.asString() == b.asString();
    case Type::Object:
        return a.asObject() == b.asObject();
    }
    return false;
}

bool Vm::looseEquals(Value a, Value b) {
    if (a.isObject() && b.isObject() && version_ <= 5 && a.asObject() != b.asObject()) {
        // SWF 5 compares two objects by their primitive values.
        Value pa = toPrimitive(a), pb = toPrimitive(b);
        if (!pa.isObject() && !pb.isObject())
            return looseEquals(pa, pb);
        return false;
    }
    if (a.isObject() && b.isObject() && a.asObject() != b.asObject()) {
        // A clip and another object: the other object's valueOf may give the clip.
        bool ca = a.asObject()->kind == Object::Kind::Clip, cb = b.asObject()->kind == Object::Kind::Clip;
        if (ca != cb) {
            Value r = callMethod(ca ? b : a, "valueOf", {});
            return r.asObject() && r.asObject() == (ca ? a : b).asObject();
        }
    }
    if (a.type() == b.type())
        return strictEquals(a, b);
    if (a.isNullish() && b.isNullish())
        return true;
    // An object whose valueOf gives undefined equals undefined.
    if (a.isObject() && b.isNullish()) {
        Value p = toPrimitive(a);
        return !p.isObject() && p.isNullish();
    }
    if (b.isObject() && a.isNullish()) {
        Value p = toPrimitive(b);
        return !p.isObject() && p.isNullish();
    }
    if (a.isNullish() || b.isNullish())
        return false;
    if (a.isNumber() && b.isString())
        return a.asNumber() == toNumber(b);
    if (a.isString() && b.isNumber())
        return toNumber(a) == b.asNumber();
    if (a.isBoolean())
        return looseEquals(Value::number(a.asBool() ? 1 : 0), b);
    if (b.isBoolean())
        return looseEquals(a, Value::number(b.asBool() ? 1 : 0));
    if ((a.isNumber() || a.isString()) && b.isObject()) {
        Value p = toPrimitive(b);
        if (p.isObject())
            return false;
        return looseEquals(a, p);
    }
    if (a.isObject() && (b.isNumber() || b.isString())) {
        Value p = toPrimitive(a);
        if (p.isObject())
            return false;
        return looseEquals(p, b);
    }
    return false;
}

Value Vm::lessThan(Value a, Value b) {
    auto isClip = [](Value v) { return v.isObject() && v.asObject()->kind == Object::Kind::Clip; };
    // A left side that stays an object ends the comparison before the right is converted.
    Value pa = toPrimitive(a);
    if (pa.isObject() && !isClip(pa))
        return Value::boolean(false);
    Value pb = toPrimitive(b);
    if (pb.isObject() && !isClip(pb))
        return Value::boolean(false);
    if (isClip(pa) || isClip(pb))
        return Value(); // a clip compares as NaN
    if (pa.isString() && pb.isString())
        return Value::boolean(pa.asString() < pb.asString());
    double x = toNumber(pa);
    double y = toNumber(pb);
    if (std::isnan(x) || std::isnan(y))
        return Value();
    return Value::boolean(x < y);
}

// ---- properties ----

namespace {
// ASSetPropFlags' version bits: a property so marked does not exist for
// code of the SWF versions it is hidden from.
bool hiddenInVersion(uint16_t flags, int version) {
    return ((flags & 0x80) && version < 6) || ((flags & 0x100) && version == 6) ||
           ((flags & 0x400) && version < 7) || ((flags & 0x1000) && version < 8) ||
           ((flags & 0x2000) && version < 9) || ((flags & 0x4000) && version < 10);
}
} // namespace

Property* Vm::lookup(Object* o, std::string_view name, Object** holder) {
    bool cs = caseSensitive();
    for (int d = 0; o && d < kMaxProtoDepth; ++d, o = o->proto) {
        if (Property* p = o->own(name, cs); p && !hiddenInVersion(p->flags, version_)) {
            if (holder)
                *holder = o;
            return p;
        }
    }
    return nullptr;
}

Value Vm::get(Object* o, std::string_view name) {
    if (!o)
        return Value();
    bool cs = caseSensitive();
    if (cs ? name == "__proto__" : equalsNoCase(name, "__proto__")) {
        if (o->kind == Object::Kind::Super) // super's __proto__ is that of the prototype it stands for
            return o->superProto && o->superProto->proto ? Value::object(o->superProto->proto) : Value();
        return o->protoHidden || !o->proto ? Value() : Value::object(o->proto);
    }
    if (o->kind == Object::Kind::Super) {
        // A getter found through super runs on the object super stands in for.
        Property* p = lookup(o->superProto, name);
        if (p && p->accessor)
            return p->getter ? call(Value::object(p->getter), o->superThis, {}) : Value();
        return get(o->superProto, name);
    }
    if (o->kind == Object::Kind::Clip && !o->clip)
        return Value(); // a clip removed from the stage answers nothing
    if (o->kind == Object::Kind::Array && (cs ? name == "length" : equalsNoCase(name, "length")) &&
        !o->own(name, cs))
        return Value::number(o->arrayLength);
    if (o->kind == Object::Kind::Clip && o->clip && !o->own(name, cs)) {
        // Display properties, children and the path names come before the prototypes.
        ClipProp cp = clipPropByName(name);
        if (cp != ClipProp::Count)
            return o->clip->getProperty(*this, cp);
        if (Clip* c = o->clip->child(name, cs))
            return Value::object(c->object());
        if (!name.empty() && name[0] == '_') {
            if (equalsNoCase(name, "_parent")) {
                Clip* parent = o->clip->parentClip();
                return parent ? Value::object(parent->object()) : Value();
            }
            if (equalsNoCase(name, "_root")) {
                Clip* r = rootClip();
                return r ? Value::object(r->object()) : Value();
            }
            if (equalsNoCase(name, "_global") && version_ >= 6)
                return Value::object(global);
        }
    }
    Object* holder = nullptr;
    Property* p = lookup(o, name, &holder);
    if (!p) {
        if (o->kind == Object::Kind::String && (cs ? name == "length" : equalsNoCase(name, "length")))
            return get(o->primitive, "length");
        // A missing property asks the object's __resolve, when it has one, with the name.
        if (Property* r = lookup(o, "__resolve");
            r && !(cs ? name == "__resolve" : equalsNoCase(name, "__resolve"))) {
            Value fn = r->accessor ? get(o, "__resolve") : r->value;
            if (fn.isObject() && fn.asObject()->kind == Object::Kind::Function) {
                Value arg = str(name);
                return call(fn, Value::object(o), std::span<const Value>(&arg, 1));
            }
        }
        return Value();
    }
    if (p->accessor) {
        if (!p->getter)
            return Value();
        // A getter that reads its own property again gets the plain value behind it.
        Function* g = p->getter;
        for (const auto& busy : gettersRunning_)
            if (busy.first == o && busy.second == g)
                return p->value;
        gettersRunning_.emplace_back(o, g);
        Value r;
        try {
            r = call(Value::object(g), Value::object(o), {});
        } catch (...) {
            gettersRunning_.pop_back();
            throw;
        }
        gettersRunning_.pop_back();
        return r;
    }
    return p->value;
}

// A member of a primitive, read without making its wrapper: the wrapper's
// own __constructor__ is its class's constructor.
Value Vm::primitiveGet(Object* proto, std::string_view name) {
    if (caseSensitive() ? name == "__constructor__" : equalsNoCase(name, "__constructor__")) {
        Property* p = proto ? proto->own("constructor", true) : nullptr;
        return p && !p->accessor ? p->value : Value();
    }
    return get(proto, name);
}

Value Vm::get(Value base, std::string_view name) {
    if (base.isString()) {
        if (caseSensitive() ? name == "length" : equalsNoCase(name, "length")) {
            // Length in UTF-16 units.
            const std::string& s = base.asString();
            size_t n = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(s[i]);
                if ((c & 0xC0) != 0x80)
                    n += (c >= 0xF0) ? 2 : 1;
            }
            return Value::number(double(n));
        }
        return primitiveGet(protos.string, name);
    }
    if (base.isNumber())
        return primitiveGet(protos.number, name);
    if (base.isBoolean())
        return primitiveGet(protos.boolean, name);
    return get(base.asObject(), name);
}

bool arrayIndex(std::string_view name, uint32_t& out) {
    if (name.empty() || name.size() > 10)
        return false;
    if (name.size() > 1 && name[0] == '0')
        return false;
    uint64_t v = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v >= 0xFFFFFFFFu)
        return false;
    out = uint32_t(v);
    return true;
}

bool arrayKey(std::string_view name, int32_t& out) {
    size_t i = 0;
    if (!name.empty() && name[0] == '-')
        i = 1;
    if (i >= name.size())
        return false;
    // The digits wrap modulo 2^32 as they are read, however many there are.
    uint32_t v = 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        v = v * 10u + uint32_t(name[i] - '0');
    }
    out = int32_t(name[0] == '-' ? 0u - v : v);
    return true;
}

void Vm::setArrayLength(Object* o, int32_t n) {
    // Shrinking drops the elements past the end (scanning the smaller of the
    // old range and the properties there are).
    int32_t old = o->arrayLength;
    int32_t from = std::max(n, 0);
    if (from < old) {
        if (size_t(old - from) > o->slots.size()) {
            std::vector<std::string> drop;
            for (const auto& s : o->slots) {
                uint32_t k;
                if (arrayIndex(s.name, k) && k >= uint32_t(from) && k < uint32_t(old))
                    drop.push_back(s.name);
            }
            for (const auto& d : drop)
                o->remove(d, true);
        } else {
            for (int32_t i = from; i < old; ++i)
                o->remove(indexName(uint32_t(i)), true);
        }
    }
    o->arrayLength = n;
}

std::string indexName(uint32_t i) {
    return std::to_string(i);
}

void Vm::set(Object* o, std::string_view name, Value v) {
    if (!o)
        return;
    bool cs = caseSensitive();
    if (cs ? name == "__proto__" : equalsNoCase(name, "__proto__")) {
        o->proto = v.asObject();
        o->protoHidden = false;
        return;
    }
    if (o->kind == Object::Kind::Super) {
        if (Property* p = lookup(o->superProto, name); p && p->accessor) {
            if (p->setter) {
                Value args[] = {v};
                call(Value::object(p->setter), o->superThis, args);
            }
            return;
        }
        set(o->superThis.asObject(), name, v);
        return;
    }
    if (!o->watchers.empty()) {
        if (Object::Watcher* w = o->watcher(name, cs)) {
            Function* cb = w->callback;
            Value data = w->data;
            // A watcher sees the stored value: none for a getter and setter (a text field's text).
            Property* held = lookup(o, name);
            Value old = held && held->accessor ? Value() : get(o, name);
            Value args[] = {str(name), old, v, data};
            // The watcher is off while it runs, so setting the property inside it does not recurse.
            std::string wname = w->name;
            o->watchers.erase(o->watchers.begin() + (w - o->watchers.data()));
            Value nv;
            try {
                nv = call(Value::object(cb), Value::object(o), args);
            } catch (...) {
                o->watchers.push_back({wname, cb, data});
                throw;
            }
            if (!o->watcher(wname, true))
                o->watchers.push_back({wname, cb, data});
            v = nv;
        }
    }
    if (o->kind == Object::Kind::Array) {
        if (cs ? name == "length" : equalsNoCase(name, "length")) {
            setArrayLength(o, toInt32(toNumber(v)));
            return;
        }
        int32_t idx;
        if (arrayKey(name, idx) && idx >= o->arrayLength)
            setArrayLength(o, int32_t(uint32_t(idx) + 1));
    }
    if (o->kind == Object::Kind::Clip && o->clip) {
        ClipProp cp = clipPropByName(name);
        if (cp != ClipProp::Count && !o->own(name, cs)) {
            o->clip->setProperty(*this, cp, v);
            return;
        }
    }
    if (Property* p = o->own(name, cs)) {
        if (hiddenInVersion(p->flags, version_)) {
            // A property this version cannot see is replaced by a plain one it can.
            *p = Property{};
            p->value = v;
            return;
        }
        if (p->accessor) {
            // The value set is kept under the accessor once the setter is done (over what the
            // setter stored there itself): a getter reading its own property while it runs sees it.
            if (Function* setter = p->setter)
                (void)runSetter(o, setter, v);
            if (Property* q = o->own(name, cs); q && q->accessor) // the setter may have moved the slots
                q->value = v;
            return;
        }
        if (p->flags & ReadOnly)
            return;
        p->value = v;
        return;
    }
    // An inherited addProperty setter runs on this object, even from behind a plain
    // property of a nearer prototype.
    int d = 0;
    for (Object* q = o->proto; q && d < kMaxProtoDepth; q = q->proto, ++d) {
        Property* p = q->own(name, cs);
        if (p && p->accessor && !hiddenInVersion(p->flags, version_)) {
            if (p->setter)
                (void)runSetter(o, p->setter, v);
            return;
        }
    }
    o->add(name).value = v;
}

// False when that setter is already running on o: the caller then stores the plain value.
bool Vm::runSetter(Object* o, Function* setter, Value v) {
    for (const auto& busy : settersRunning_)
        if (busy.first == o && busy.second == setter)
            return false;
    settersRunning_.emplace_back(o, setter);
    Value args[] = {v};
    try {
        call(Value::object(setter), Value::object(o), args);
    } catch (...) {
        settersRunning_.pop_back();
        throw;
    }
    settersRunning_.pop_back();
    return true;
}

bool Vm::has(Object* o, std::string_view name) {
    if (!o)
        return false;
    if (lookup(o, name))
        return true;
    if (o->kind == Object::Kind::Clip && o->clip)
        return o->clip->child(name, caseSensitive()) != nullptr || clipPropByName(name) != ClipProp::Count;
    return false;
}

bool Vm::remove(Object* o, std::string_view name) {
    if (!o)
        return false;
    bool cs = caseSensitive();
    if (cs ? name == "__proto__" : equalsNoCase(name, "__proto__")) {
        if (o->protoHidden)
            return false;
        o->proto = nullptr;
        o->protoHidden = true;
        return true;
    }
    Property* p = o->own(name, cs);
    if (!p || (p->flags & DontDelete))
        return false;
    return o->remove(name, cs);
}

bool Vm::isEnumerableVisible(const Property& p) const {
    return !(p.flags & DontEnum);
}

std::vector<std::string> Vm::enumerate(Object* o) {
    // Own properties newest first, then each prototype's the same way; a name
    // appears once, where it is first seen.
    std::vector<std::string> out;
    bool cs = caseSensitive();
    auto seen = [&](const std::string& n) {
        for (const std::string& s : out)
            if (cs ? s == n : equalsNoCase(s, n))
                return true;
        return false;
    };
    std::vector<std::string> hidden; // names hidden by a DontEnum own property
    int d = 0;
    for (Object* cur = o; cur && d < kMaxProtoDepth; cur = cur->proto, ++d) {
        if (cur->kind == Object::Kind::Clip && cur->clip) {
            std::vector<std::string> kids;
            cur->clip->childNames(kids);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if (!seen(*it))
                    out.push_back(*it);
        }
        for (auto it = cur->slots.rbegin(); it != cur->slots.rend(); ++it) {
            if (seen(it->name))
                continue;
            bool isHidden = false;
            for (const std::string& h : hidden)
                if (cs ? h == it->name : equalsNoCase(h, it->name))
                    isHidden = true;
            if (isHidden)
                continue;
            if (isEnumerableVisible(it->prop))
                out.push_back(it->name);
            else
                hidden.push_back(it->name);
        }
    }
    return out;
}

// ---- calls ----

Value Vm::call(Value fnv, Value thisv, std::span<const Value> args) {
    Object* fo = fnv.asObject();
    if (!fo || fo->kind != Object::Kind::Function)
        return Value();
    Function* f = static_cast<Function*>(fo);
    if (f->native) {
        checkStack();
        if (++depth > limits.maxRecursion + 16) {
            --depth;
            abort("recursion limit reached");
        }
        CallArgs c{thisv, args, f, false};
        Value r;
        try {
            r = f->native(*this, c);
        } catch (...) {
            --depth;
            throw;
        }
        --depth;
        return r;
    }
    return callScriptFunction(*this, f, thisv, args, nullptr);
}

Value Vm::callMethod(Value obj, std::string_view name, std::span<const Value> args) {
    Value fn = get(obj, name);
    Value thisv = obj;
    if (!obj.isObject() && !obj.isNullish())
        thisv = Value::object(toObject(obj));
    return call(fn, thisv, args);
}

Value Vm::construct(Value fnv, std::span<const Value> args) {
    Object* fo = fnv.asObject();
    if (!fo || fo->kind != Object::Kind::Function)
        return Value();
    Function* f = static_cast<Function*>(fo);
    Value protov = get(f, "prototype");
    Object* obj = heap.make<Object>(protov.asObject(), f->instanceKind);
    if (f->instanceKind == Object::Kind::Function) {
        // new Function(): a function that does nothing.
        obj = newNative([](Vm&, CallArgs&) { return Value(); });
        obj->proto = protov.asObject();
    }
    obj->put("__constructor__", Value::object(f), DontEnum);
    if (version_ < 7)
        obj->put("constructor", Value::object(f), DontEnum);
    if (f->native) {
        if (++depth > limits.maxRecursion + 16) {
            --depth;
            abort("recursion limit reached");
        }
        CallArgs c{Value::object(obj), args, f, true};
        Value r;
        try {
            r = f->native(*this, c);
        } catch (...) {
            --depth;
            throw;
        }
        --depth;
        if (r.isObject())
            return r;
        return Value::object(obj);
    }
    nextCallConstructs = true;
    Value r = callScriptFunction(*this, f, Value::object(obj), args, nullptr);
    (void)r;
    return Value::object(obj);
}

bool Vm::instanceOf(Value v, Object* ctor) {
    Object* o = v.asObject();
    if (!o || !ctor)
        return false;
    Object* proto = get(ctor, "prototype").asObject();
    if (!proto)
        return false;
    int d = 0;
    std::vector<Object*> todo;
    for (Object* p = o->proto; p && d < kMaxProtoDepth; p = p->proto, ++d) {
        if (p == proto)
            return true;
        for (Object* i : p->interfaces)
            todo.push_back(i);
    }
    // Interfaces and the interfaces they extend.
    for (size_t i = 0; i < todo.size() && i < 1024; ++i) {
        Object* itf = todo[i];
        if (itf == ctor)
            return true;
        if (Object* ip = get(itf, "prototype").asObject()) {
            for (Object* p = ip; p && d < kMaxProtoDepth; p = p->proto, ++d) {
                if (p == proto)
                    return true;
                for (Object* j : p->interfaces)
                    todo.push_back(j);
            }
        }
    }
    return false;
}

Value Vm::callFromHost(Value fn, Value thisv, std::span<const Value> args) {
    startBudget();
    stackBase = stackPosition();
    try {
        return call(fn, thisv, args);
    } catch (const ThrowSignal& t) {
        host.output("Warning: Uncaught exception, " + toString(t.value));
    } catch (const AbortSignal& a) {
        host.diagnostic("script stopped: " + a.reason);
    }
    depth = 0;
    return Value();
}

// ---- timers ----

int Vm::addTimer(Timer t) {
    int id = nextTimer_++;
    t.due = host.timerMs() + t.interval;
    timers_[id] = std::move(t);
    return id;
}

bool Vm::removeTimer(int id) {
    return timers_.erase(id) > 0;
}

void Vm::runTimers(double nowMs) {
    // Each timer fires at most once per call, in id order, like the reference's
    // per-frame interval checks.
    std::vector<int> due;
    for (auto& [id, t] : timers_)
        if (t.due <= nowMs)
            due.push_back(id);
    for (int id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end())
            continue;
        Timer t = it->second;
        if (t.once)
            timers_.erase(it);
        else
            it->second.due = nowMs + (t.interval > 0 ? t.interval : 1);
        if (t.method.isUndefined()) {
            callFromHost(t.fn, Value(), t.args);
        } else {
            Value fn = get(t.fn, toString(t.method));
            callFromHost(fn, t.fn, t.args);
        }
    }
}

// ---- clips ----

Clip* Vm::rootClip() {
    if (currentClip) {
        Clip* c = currentClip;
        for (int i = 0; i < 10000 && c->parentClip(); ++i)
            c = c->parentClip();
        return c;
    }
    return host.levelClip(0);
}

Clip* Vm::clipOf(Value v) const {
    Object* o = v.asObject();
    return o && o->kind == Object::Kind::Clip ? o->clip : nullptr;
}

Object* Vm::clipObject(Clip* c) {
    return c ? c->object() : nullptr;
}

Clip* Vm::clipByPath(std::string_view path) {
    // Dots and slashes both separate names; a leading slash is the root.
    Clip* clip = currentClip;
    size_t at = 0;
    if (!path.empty() && path[0] == '/') {
        clip = rootClip();
        at = 1;
    }
    bool first = true;
    while (clip && at < path.size()) {
        size_t end = path.find_first_of("./", at);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        if (first && part.size() > 6 && equalsNoCase(part.substr(0, 6), "_level"))
            clip = host.levelClip(int(stringToNumber(part.substr(6), 7)));
        else if (first && equalsNoCase(part, "_root"))
            clip = rootClip();
        else if (part == "..")
            clip = clip->parentClip();
        else
            clip = clipOf(get(clip->object(), part));
        first = false;
    }
    return clip;
}

Clip* Vm::resolveTarget(Value target) {
    if (Clip* c = clipOf(target))
        return c;
    if (target.isNullish())
        return nullptr;
    // Anything else names the clip by its text (its toString runs).
    return clipByPath(toString(target));
}

// ---- collection ----

void Vm::collect() {
    heap.collect([&](Tracer& t) {
        t.mark(global);
        Object** ps = &protos.object;
        for (size_t i = 0; i < sizeof(Protos) / sizeof(Object*); ++i)
            t.mark(ps[i]);
        for (const Value& v : stack)
            v.trace(t);
        for (const Value& v : globalRegisters)
            v.trace(t);
        for (auto& [id, tm] : timers_) {
            tm.fn.trace(t);
            tm.method.trace(t);
            for (const Value& a : tm.args)
                a.trace(t);
        }
        for (Object* o : hostRoots)
            t.mark(o);
        for (auto& [id, f] : natives)
            t.mark(f);
        host.traceRoots(t);
    });
    lastCollectBytes_ = double(heap.bytes());
}

void Vm::maybeCollect() {
    if (double(heap.bytes()) > lastCollectBytes_ * 2 + (8 << 20))
        collect();
}

} // namespace vexlo::swf::avm1
