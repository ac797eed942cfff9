// Boolean.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Value ctor(Vm& vm, CallArgs& c) {
    Value v = Value::boolean(c.args.empty() ? false : vm.toBoolean(c.arg(0)));
    if (!c.construct)
        return c.args.empty() ? Value() : v;
    if (Object* o = c.thisv.asObject())
        o->primitive = v;
    return c.thisv;
}

Value primitiveOf(Value thisv) {
    Object* o = thisv.asObject();
    if (o && o->kind == Object::Kind::Boolean)
        return o->primitive;
    return thisv.isBoolean() ? thisv : Value();
}

Value toString(Vm& vm, CallArgs& c) {
    Value p = primitiveOf(c.thisv);
    if (!p.isBoolean())
        return Value();
    return vm.str(p.asBool() ? "true" : "false");
}

Value valueOf(Vm&, CallArgs& c) {
    return primitiveOf(c.thisv);
}

} // namespace

void installBoolean(Vm& vm) {
    Object* proto = vm.newObject();
    vm.protos.boolean = proto;
    vm.defineClass("Boolean", ctor, proto, Object::Kind::Boolean);
    proto->primitive = Value::boolean(false);
    vm.method(proto, "toString", toString);
    vm.method(proto, "valueOf", valueOf);
}

} // namespace vexlo::swf::avm1
