// Color: a target clip's colour transform as scripts read and set it.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Object* state(Vm& vm, Value thisv) {
    // The transform lives on the Color object; the renderer reads it later.
    Object* o = thisv.asObject();
    if (!o)
        return nullptr;
    Object* t = vm.get(o, "__transform").asObject();
    if (!t) {
        t = vm.newObject();
        for (const char* k : {"ra", "ga", "ba", "aa"})
            t->put(k, Value::number(100));
        for (const char* k : {"rb", "gb", "bb", "ab"})
            t->put(k, Value::number(0));
        o->put("__transform", Value::object(t), DontEnum);
    }
    return t;
}

Value ctor(Vm& vm, CallArgs& c) {
    if (Object* o = c.thisv.asObject()) {
        o->put("target", c.arg(0), DontEnum);
        state(vm, c.thisv);
    }
    return c.thisv;
}

Value setRGB(Vm& vm, CallArgs& c) {
    Object* t = state(vm, c.thisv);
    if (!t)
        return Value();
    int32_t rgb = vm.toInt(c.arg(0));
    t->put("rb", Value::number((rgb >> 16) & 255));
    t->put("gb", Value::number((rgb >> 8) & 255));
    t->put("bb", Value::number(rgb & 255));
    for (const char* k : {"ra", "ga", "ba"})
        t->put(k, Value::number(0));
    return Value();
}

Value getRGB(Vm& vm, CallArgs& c) {
    Object* t = state(vm, c.thisv);
    if (!t)
        return Value();
    int r = vm.toInt(vm.get(t, "rb")), g = vm.toInt(vm.get(t, "gb")), b = vm.toInt(vm.get(t, "bb"));
    return Value::number((r & 255) << 16 | (g & 255) << 8 | (b & 255));
}

Value setTransform(Vm& vm, CallArgs& c) {
    Object* t = state(vm, c.thisv);
    Object* in = c.arg(0).asObject();
    if (!t || !in)
        return Value();
    for (const char* k : {"ra", "ga", "ba", "aa", "rb", "gb", "bb", "ab"})
        if (vm.has(in, k))
            t->put(k, Value::number(vm.toNumber(vm.get(in, k))));
    return Value();
}

Value getTransform(Vm& vm, CallArgs& c) {
    Object* t = state(vm, c.thisv);
    Object* out = vm.newObject();
    if (t)
        for (const char* k : {"ra", "rb", "ga", "gb", "ba", "bb", "aa", "ab"})
            out->put(k, vm.get(t, k));
    return Value::object(out);
}

} // namespace

void installColor(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass("Color", ctor, proto);
    vm.method(proto, "setRGB", setRGB);
    vm.method(proto, "getRGB", getRGB);
    vm.method(proto, "setTransform", setTransform);
    vm.method(proto, "getTransform", getTransform);
}

} // namespace vexlo::swf::avm1
