// Script objects: named properties in insertion order (enumeration walks
// them newest first, as the reference player does), a prototype link,
// getter/setter pairs from addProperty, watchers, and the few internal
// fields the built-in classes need. Functions are objects too.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "swf/avm1/heap.h"
#include "swf/avm1/value.h"

namespace vexlo::swf::avm1 {

class Vm;
class Clip;
class Function;

// Property attributes as ASSetPropFlags sets them.
enum PropFlag : uint16_t {
    DontEnum = 1,
    DontDelete = 2,
    ReadOnly = 4,
};

struct Property {
    Value value;
    Function* getter = nullptr; // set for addProperty properties
    Function* setter = nullptr;
    uint16_t flags = 0;
    bool accessor = false;
};

class Object : public Cell {
public:
    enum class Kind : uint8_t {
        Plain,
        Function,
        Array,
        Boolean,
        Number,
        String,
        Date,
        Clip,
        Arguments,
        Super,
        Error
    };

    explicit Object(Object* protoObject, Kind k = Kind::Plain) : proto(protoObject), kind(k) {}

    struct Slot {
        std::string name;
        Property prop;
    };
    struct Watcher {
        std::string name;
        Function* callback;
        Value data;
    };

    // Index of an own property, or -1.
    int find(std::string_view name, bool caseSensitive) const;
    Property* own(std::string_view name, bool caseSensitive) {
        int i = find(name, caseSensitive);
        return i < 0 ? nullptr : &slots[size_t(i)].prop;
    }
    // Adds or overwrites an own data property (ignores ReadOnly: for setup code).
    void put(std::string_view name, Value v, uint16_t flags = 0);
    // Adds an own property slot and returns it.
    Property& add(std::string_view name);
    bool remove(std::string_view name, bool caseSensitive);
    Watcher* watcher(std::string_view name, bool caseSensitive);

    void trace(Tracer& t) override;
    size_t byteSize() const override { return sizeof(Object) + slots.size() * sizeof(Slot); }

    Object* proto = nullptr; // __proto__
    Kind kind;
    bool protoHidden = false; // __proto__ was deleted
    std::vector<Slot> slots;
    std::vector<Watcher> watchers;
    std::vector<Object*> interfaces; // of a prototype, from ImplementsOp
    Value primitive;                 // wrapped value of Boolean/Number/String; Date's time
    int32_t arrayLength = 0;         // Array's length (may go negative, as in the reference)
    Clip* clip = nullptr;            // the display object of a MovieClip object
    // Super objects: the `this` they call with and the prototype they look in.
    Value superThis;
    Object* superProto = nullptr;
    Object* superBase =
        nullptr; // the prototype the running method was found on (super() calls its constructor)

private:
    void rebuildIndex();
    // Names hashed and compared with ASCII case folded, so that a lookup makes no folded copy.
    struct FoldHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept;
    };
    struct FoldEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return equalsNoCase(a, b); }
    };
    std::unordered_map<std::string, int, FoldHash, FoldEqual> index_; // folded name -> first slot, when large
};

struct CallArgs {
    Value thisv;
    std::span<const Value> args;
    Function* callee = nullptr;
    bool construct = false;
    Value arg(size_t i) const { return i < args.size() ? args[i] : Value(); }
};
using NativeFn = Value (*)(Vm&, CallArgs&);

// A scope chain link: an activation object, a With object or a timeline.
class Scope : public Cell {
public:
    Scope(Object* o, Scope* up) : obj(o), parent(up) {}
    void trace(Tracer& t) override {
        t.mark(obj);
        t.mark(parent);
    }
    Object* obj;
    Scope* parent;
};

// A ConstantPool's strings.
class Pool : public Cell {
public:
    void trace(Tracer& t) override {
        for (const Value& v : items)
            v.trace(t);
    }
    std::vector<Value> items;
};

// DefineFunction / DefineFunction2 as decoded.
struct FunctionCode {
    std::span<const uint8_t> block; // the whole action block, for jump bounds
    size_t begin = 0;               // body start and end within block
    size_t end = 0;
    std::string name;
    struct Param {
        uint8_t reg = 0; // 0: a named local
        std::string name;
    };
    std::vector<Param> params;
    bool v2 = false;
    uint8_t registerCount = 0;
    uint16_t flags = 0;
    int version = 0; // SWF version of the defining movie
};

namespace fn2 {
enum : uint16_t {
    PreloadThis = 0x0001,
    SuppressThis = 0x0002,
    PreloadArguments = 0x0004,
    SuppressArguments = 0x0008,
    PreloadSuper = 0x0010,
    SuppressSuper = 0x0020,
    PreloadRoot = 0x0040,
    PreloadParent = 0x0080,
    PreloadGlobal = 0x0100,
};
}

class Function : public Object {
public:
    explicit Function(Object* protoObject) : Object(protoObject, Kind::Function) {}
    void trace(Tracer& t) override;

    NativeFn native = nullptr;
    // For a native constructor: the kind of object `new` makes for it.
    Kind instanceKind = Kind::Plain;
    std::shared_ptr<const FunctionCode> code;
    Scope* scope = nullptr; // captured at definition
    Pool* pool = nullptr;
    Object* target = nullptr; // the timeline the function was defined on
};

} // namespace vexlo::swf::avm1
