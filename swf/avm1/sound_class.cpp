// Sound as an object: volume, pan and transform as scripts set them. They
// belong to the clip the sound was made for, found again by its path at every
// call, so a sound whose clip is gone answers undefined and one whose clip was
// made anew sees that clip's defaults. Playing belongs to the audio side; here
// start and stop only keep the state.
#include <string>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

constexpr const char* kOwner = "__owner";          // on the Sound: its clip's path; none: the movie
constexpr const char* kTransform = "__soundxform"; // on the clip's object (the global one's on _global)

Value ctor(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return c.thisv;
    o->put("checkPolicyFile", Value::boolean(false), DontEnum);
    Value target = c.arg(0);
    if (Clip* clip = vm.clipOf(target)) {
        o->put(kOwner, vm.str(targetPath(clip)), DontEnum);
    } else if (!target.isUndefined() && !target.isNull()) {
        std::string path = vm.toString(target);
        if (path.rfind("_level", 0) != 0 && path.rfind("_root", 0) != 0 && vm.currentClip)
            path = targetPath(vm.currentClip) + "." + path;
        o->put(kOwner, vm.str(path), DontEnum);
    }
    return c.thisv;
}

// The object holding the transform of the clip a Sound belongs to now (the
// global object for the movie's own sound), or nullptr.
Object* owner(Vm& vm, Value thisv) {
    Object* o = thisv.asObject();
    if (!o || o->kind != Object::Kind::Plain)
        return nullptr;
    Property* p = o->own(kOwner, true);
    if (!p)
        return vm.global;
    std::string path = vm.toString(p->value);
    Clip* clip = nullptr;
    size_t at = 0;
    while (at <= path.size()) {
        size_t dot = path.find('.', at);
        std::string part = path.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        at = dot == std::string::npos ? path.size() + 1 : dot + 1;
        if (!clip) {
            if (part.rfind("_level", 0) == 0)
                clip = vm.host.levelClip(int(stringToNumber(part.substr(6), 7)));
            else if (part == "_root")
                clip = vm.rootClip();
            if (!clip)
                return nullptr;
            continue;
        }
        clip = vm.clipOf(vm.get(clip->object(), part));
        if (!clip)
            return nullptr;
    }
    return clip ? clip->object() : nullptr;
}

// The owner's sound transform, made at its defaults on first use.
Object* transformOf(Vm& vm, Value thisv) {
    Object* co = owner(vm, thisv);
    if (!co)
        return nullptr;
    if (Property* p = co->own(kTransform, true))
        if (Object* t = p->value.asObject())
            return t;
    Object* t = vm.newObject();
    for (const char* k : {"ll", "rr", "volume"})
        t->put(k, Value::number(100));
    for (const char* k : {"lr", "rl"})
        t->put(k, Value::number(0));
    co->put(kTransform, Value::object(t), DontEnum);
    return t;
}

double field(Vm& vm, Object* t, const char* name) {
    return vm.toNumber(vm.get(t, name));
}

Value getVolume(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    return t ? vm.get(t, "volume") : Value();
}

Value setVolume(Vm& vm, CallArgs& c) {
    if (Object* t = transformOf(vm, c.thisv))
        t->put("volume", Value::number(vm.toInt(c.arg(0))));
    return Value();
}

Value getPan(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    if (!t)
        return Value();
    double ll = field(vm, t, "ll");
    return Value::number(ll != 100 ? 100 - ll : field(vm, t, "rr") - 100);
}

Value setPan(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    if (!t)
        return Value();
    int32_t pan = vm.toInt(c.arg(0));
    t->put("ll", Value::number(pan > 0 ? 100 - pan : 100));
    t->put("rr", Value::number(pan < 0 ? 100 + pan : 100));
    t->put("lr", Value::number(0));
    t->put("rl", Value::number(0));
    return Value();
}

Value getTransform(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    if (!t)
        return Value();
    Object* out = vm.newObject();
    for (const char* k : {"ll", "lr", "rr", "rl"})
        out->put(k, vm.get(t, k));
    return Value::object(out);
}

Value setTransform(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    Object* in = c.arg(0).asObject();
    if (!t || !in)
        return Value();
    for (const char* k : {"ll", "lr", "rr", "rl"})
        if (vm.has(in, k))
            t->put(k, Value::number(vm.toInt(vm.get(in, k))));
    return Value();
}

Value nothing(Vm&, CallArgs&) {
    return Value();
}

} // namespace

void installSound(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass("Sound", ctor, proto);
    vm.method(proto, "getPan", getPan);
    vm.method(proto, "getTransform", getTransform);
    vm.method(proto, "getVolume", getVolume);
    vm.method(proto, "setPan", setPan);
    vm.method(proto, "setTransform", setTransform);
    vm.method(proto, "setVolume", setVolume);
    for (const char* m : {"stop", "attachSound", "start"})
        vm.method(proto, m, nothing);
    // What SWF 6 added (no sound is ever loaded or attached here, so they answer undefined).
    if (vm.rootVersion >= 6)
        for (const char* m : {"getDuration", "setDuration", "getPosition", "setPosition", "loadSound",
                              "getBytesLoaded", "getBytesTotal"})
            vm.method(proto, m, nothing);
}

} // namespace vexlo::swf::avm1
