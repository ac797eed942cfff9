// Sound as an object: volume, pan and transform as scripts set them. Playing
// belongs to the audio side; here start and stop only keep the state.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Value ctor(Vm&, CallArgs& c) {
    if (Object* o = c.thisv.asObject())
        o->put("__target", c.arg(0), DontEnum);
    return c.thisv;
}

Value getter(Vm& vm, Value thisv, const char* name, double fallback) {
    Object* o = thisv.asObject();
    if (!o)
        return Value();
    Value v = vm.get(o, name);
    return v.isUndefined() ? Value::number(fallback) : v;
}

Value setter(Vm& vm, Value thisv, const char* name, Value v) {
    if (Object* o = thisv.asObject())
        o->put(name, Value::number(vm.toNumber(v)), DontEnum);
    return Value();
}

} // namespace

void installSound(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass("Sound", ctor, proto);
    vm.method(proto, "getVolume", [](Vm& m, CallArgs& c) { return getter(m, c.thisv, "__volume", 100); });
    vm.method(proto, "setVolume",
              [](Vm& m, CallArgs& c) { return setter(m, c.thisv, "__volume", c.arg(0)); });
    vm.method(proto, "getPan", [](Vm& m, CallArgs& c) { return getter(m, c.thisv, "__pan", 0); });
    vm.method(proto, "setPan", [](Vm& m, CallArgs& c) { return setter(m, c.thisv, "__pan", c.arg(0)); });
    for (const char* m : {"start", "stop", "attachSound", "loadSound", "setTransform"})
        vm.method(proto, m, [](Vm&, CallArgs&) { return Value(); });
    vm.method(proto, "getTransform", [](Vm& m, CallArgs&) {
        Object* t = m.newObject();
        t->put("ll", Value::number(100));
        t->put("lr", Value::number(0));
        t->put("rr", Value::number(100));
        t->put("rl", Value::number(0));
        return Value::object(t);
    });
    for (const char* m : {"getBytesLoaded", "getBytesTotal"})
        vm.method(proto, m, [](Vm&, CallArgs&) { return Value(); });
}

} // namespace vexlo::swf::avm1
