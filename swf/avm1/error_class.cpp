// Error.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Value ctor(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!c.construct || !o)
        o = vm.newObject(vm.protos.error);
    if (!c.args.empty() && !c.arg(0).isUndefined())
        vm.set(o, "message", c.arg(0));
    return Value::object(o);
}

Value toString(Vm& vm, CallArgs& c) {
    return vm.toStringValue(vm.get(c.thisv, "message"));
}

} // namespace

void installError(Vm& vm) {
    Object* proto = vm.newObject();
    vm.protos.error = proto;
    vm.defineClass("Error", ctor, proto);
    proto->put("message", vm.str("Error"), DontEnum);
    proto->put("name", vm.str("Error"), DontEnum);
    vm.method(proto, "toString", toString);
}

} // namespace vexlo::swf::avm1
