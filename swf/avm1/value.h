// Script values: undefined, null, booleans, numbers, strings and object
// references. A Value is a small trivially copyable tagged union; strings and
// objects live on the Heap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "swf/avm1/heap.h"

namespace vexlo::swf::avm1 {

class Object;

// An immutable string on the heap (UTF-8).
class Str : public Cell {
public:
    explicit Str(std::string s) : text(std::move(s)) {}
    size_t byteSize() const override { return sizeof(Str) + text.capacity(); }
    const std::string text;
};

enum class Type : uint8_t { Undefined, Null, Boolean, Number, String, Object };

class Value {
public:
    Value() : type_(Type::Undefined), n_(0) {}
    static Value null() {
        Value v;
        v.type_ = Type::Null;
        return v;
    }
    static Value boolean(bool b) {
        Value v;
        v.type_ = Type::Boolean;
        v.b_ = b;
        return v;
    }
    static Value number(double n) {
        Value v;
        v.type_ = Type::Number;
        v.n_ = n;
        return v;
    }
    static Value string(const Str* s) {
        Value v;
        v.type_ = Type::String;
        v.s_ = s;
        return v;
    }
    static Value object(Object* o) {
        if (!o)
            return null();
        Value v;
        v.type_ = Type::Object;
        v.o_ = o;
        return v;
    }

    Type type() const { return type_; }
    bool isUndefined() const { return type_ == Type::Undefined; }
    bool isNull() const { return type_ == Type::Null; }
    bool isNullish() const { return type_ == Type::Undefined || type_ == Type::Null; }
    bool isBoolean() const { return type_ == Type::Boolean; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isString() const { return type_ == Type::String; }
    bool isObject() const { return type_ == Type::Object; }

    bool asBool() const { return b_; }
    double asNumber() const { return n_; }
    const std::string& asString() const { return s_->text; }
    const Str* asStr() const { return s_; }
    Object* asObject() const { return type_ == Type::Object ? o_ : nullptr; }

    void trace(Tracer& t) const; // marks the string or object

private:
    Type type_;
    union {
        bool b_;
        double n_;
        const Str* s_;
        Object* o_;
    };
};

// Number to text as the reference player prints it: 15 significant digits,
// exponent form below 1e-5 and from 1e15 on ("1e+15", "5.4e-6").
std::string numberToString(double n);
// Number in the given radix (2..36), as Number.prototype.toString(radix).
std::string numberToRadix(double n, int radix);
// Text to number as the language converts it (hex "0x", spaces, exponent);
// NaN when the text is not a number.
double stringToNumber(std::string_view s, int swfVersion);
// ToInt32 / ToUint32 of ECMA-262.
int32_t toInt32(double d);
uint32_t toUint32(double d);
// ASCII case folding for the names of SWF 6 and earlier.
bool equalsNoCase(std::string_view a, std::string_view b);
std::string foldCase(std::string_view s);

} // namespace vexlo::swf::avm1

namespace vexlo::swf::avm1 {
// Strings count in UTF-16 units, as the language sees them.
std::u16string toUtf16(std::string_view s);
std::string toUtf8(std::u16string_view s);
} // namespace vexlo::swf::avm1
