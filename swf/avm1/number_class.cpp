// Number.
#include <cmath>
#include <limits>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Value ctor(Vm& vm, CallArgs& c) {
    Value v = Value::number(c.args.empty() ? 0 : vm.toNumber(c.arg(0)));
    if (!c.construct)
        return v;
    if (Object* o = c.thisv.asObject())
        o->primitive = v;
    return c.thisv;
}

Value primitiveOf(Value thisv) {
    Object* o = thisv.asObject();
    if (o && o->kind == Object::Kind::Number)
        return o->primitive;
    return thisv.isNumber() ? thisv : Value();
}

Value toString(Vm& vm, CallArgs& c) {
    Value p = primitiveOf(c.thisv);
    if (!p.isNumber())
        return Value();
    int radix = 10;
    if (!c.args.empty() && !c.arg(0).isUndefined())
        radix = vm.toInt(c.arg(0));
    if (radix < 2 || radix > 36)
        radix = 10;
    return vm.str(numberToRadix(p.asNumber(), radix));
}

Value valueOf(Vm&, CallArgs& c) {
    return primitiveOf(c.thisv);
}

} // namespace

void installNumber(Vm& vm) {
    Object* proto = vm.newObject();
    vm.protos.number = proto;
    proto->primitive = Value::number(0);
    Function* f = vm.defineClass("Number", ctor, proto, Object::Kind::Number);
    vm.method(proto, "toString", toString);
    vm.method(proto, "valueOf", valueOf);
    const uint16_t fixed = DontEnum | DontDelete | ReadOnly;
    f->put("MAX_VALUE", Value::number(std::numeric_limits<double>::max()), fixed);
    f->put("MIN_VALUE", Value::number(std::numeric_limits<double>::denorm_min()), fixed);
    f->put("NaN", Value::number(std::numeric_limits<double>::quiet_NaN()), fixed);
    f->put("NEGATIVE_INFINITY", Value::number(-std::numeric_limits<double>::infinity()), fixed);
    f->put("POSITIVE_INFINITY", Value::number(std::numeric_limits<double>::infinity()), fixed);
}

} // namespace vexlo::swf::avm1
