// Function: call and apply.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Value ctor(Vm& vm, CallArgs& c) {
    if (c.construct)
        return c.thisv;
    // Called as a function it gives its argument back, or a bare object.
    return c.arg(0).isNullish() ? Value::object(vm.newObject(nullptr)) : c.arg(0);
}

Value thisFor(Vm& vm, Value v) {
    // A missing or null this becomes the global object, as in the reference.
    if (v.isNullish())
        return Value::object(vm.global);
    return v;
}

Value call(Vm& vm, CallArgs& c) {
    Value thisv = thisFor(vm, c.arg(0));
    std::span<const Value> rest = c.args.size() > 1 ? c.args.subspan(1) : std::span<const Value>();
    return vm.call(c.thisv, thisv, rest);
}

Value apply(Vm& vm, CallArgs& c) {
    Value thisv = thisFor(vm, c.arg(0));
    std::vector<Value> args;
    if (Object* a = c.arg(1).asObject()) {
        double n = vm.toNumber(vm.get(a, "length"));
        if (n > 0) {
            size_t len = size_t(std::min(n, 1e6));
            for (size_t i = 0; i < len; ++i)
                args.push_back(vm.get(a, indexName(uint32_t(i))));
        }
    }
    return vm.call(c.thisv, thisv, args);
}

} // namespace

void installFunction(Vm& vm) {
    Object* proto = vm.protos.function;
    vm.defineClass("Function", ctor, proto, Object::Kind::Function);
    vm.method(proto, "call", call);
    vm.method(proto, "apply", apply);
}

} // namespace vexlo::swf::avm1
