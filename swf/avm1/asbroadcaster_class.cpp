// AsBroadcaster: listener lists for Key, Mouse, Stage and any object.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Object* listenersOf(Vm& vm, Value thisv) {
    Object* o = thisv.asObject();
    return o ? vm.get(o, "_listeners").asObject() : nullptr;
}

// Adding first removes the listener through this.removeListener, then pushes it: scripts
// that override either (or the list's push and splice) see the calls.
Value addListener(Vm& vm, CallArgs& c) {
    Value l = c.arg(0);
    vm.callMethod(c.thisv, "removeListener", std::span<const Value>(&l, 1));
    Object* list = listenersOf(vm, c.thisv);
    if (list)
        vm.callMethod(Value::object(list), "push", std::span<const Value>(&l, 1));
    return Value::boolean(true);
}

// Listeners match by loose equality: removing undefined also removes null.
Value removeListener(Vm& vm, CallArgs& c) {
    Object* list = listenersOf(vm, c.thisv);
    if (!list)
        return Value::boolean(false);
    Value l = c.arg(0);
    const double n = vm.toNumber(vm.get(list, "length"));
    for (uint32_t i = 0; double(i) < n && i < (1u << 24); ++i) {
        if (vm.looseEquals(vm.get(list, indexName(i)), l)) {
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
    for (const Value& t : targets) {
        if (name.empty())
            vm.call(t, Value(), rest); // an empty name calls the listener itself, as CallMethod does
        else
            vm.callMethod(t, name, rest);
    }
    return targets.empty() ? Value() : Value::boolean(true);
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
