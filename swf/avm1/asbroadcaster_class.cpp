// AsBroadcaster: listener lists for Key, Mouse, Stage and any object.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Object* listenersOf(Vm& vm, Value thisv) {
    Object* o = thisv.asObject();
    return o ? vm.get(o, "_listeners").asObject() : nullptr;
}

Value addListener(Vm& vm, CallArgs& c) {
    Object* list = listenersOf(vm, c.thisv);
    if (!list)
        return Value::boolean(false);
    Value l = c.arg(0);
    uint32_t n = uint32_t(std::max(0, list->arrayLength));
    for (uint32_t i = 0; i < n; ++i)
        if (vm.strictEquals(vm.get(list, indexName(i)), l))
            return Value::boolean(true);
    vm.set(list, indexName(n), l);
    return Value::boolean(true);
}

Value removeListener(Vm& vm, CallArgs& c) {
    Object* list = listenersOf(vm, c.thisv);
    if (!list)
        return Value::boolean(false);
    Value l = c.arg(0);
    uint32_t n = uint32_t(std::max(0, list->arrayLength));
    for (uint32_t i = 0; i < n; ++i) {
        if (vm.strictEquals(vm.get(list, indexName(i)), l)) {
            Value args[] = {Value::number(i), Value::number(1)};
            vm.callMethod(Value::object(list), "splice", args);
            return Value::boolean(true);
        }
    }
    return Value::boolean(false);
}

Value broadcastMessage(Vm& vm, CallArgs& c) {
    Object* list = listenersOf(vm, c.thisv);
    if (!list || c.args.empty())
        return Value();
    std::string name = vm.toString(c.arg(0));
    std::vector<Value> targets;
    uint32_t n = uint32_t(std::max(0, list->arrayLength));
    for (uint32_t i = 0; i < n; ++i)
        targets.push_back(vm.get(list, indexName(i)));
    std::span<const Value> rest = c.args.subspan(1);
    for (const Value& t : targets)
        vm.callMethod(t, name, rest);
    return Value::boolean(!targets.empty());
}

} // namespace

void initializeBroadcaster(Vm& vm, Object* o) {
    Object* ab = vm.get(vm.global, "AsBroadcaster").asObject();
    o->put("_listeners", Value::object(vm.newArray()), DontEnum);
    for (const char* m : {"addListener", "removeListener", "broadcastMessage"})
        o->put(m, ab ? vm.get(ab, m) : Value(), DontEnum);
}

namespace {
Value initialize(Vm& vm, CallArgs& c) {
    if (Object* o = c.arg(0).asObject())
        initializeBroadcaster(vm, o);
    return Value();
}
} // namespace

void installAsBroadcaster(Vm& vm) {
    Object* proto = vm.newObject();
    Function* f = vm.defineClass(
        "AsBroadcaster", [](Vm&, CallArgs& c) { return c.thisv; }, proto);
    vm.method(f, "initialize", initialize);
    vm.method(f, "addListener", addListener);
    vm.method(f, "removeListener", removeListener);
    vm.method(f, "broadcastMessage", broadcastMessage);
}

} // namespace vexlo::swf::avm1
