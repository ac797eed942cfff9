// MovieClipLoader: loads movies into clips and levels and tells its listeners
// (itself first) how the load goes: onLoadStart, onLoadProgress, onLoadComplete,
// onLoadInit once the movie ran its first frame, onLoadError when nothing came.
// Also the loading methods of MovieClip (loadMovie, loadVariables, unloadMovie)
// and LoadVars, which go through the same host loads.
#include <cmath>

#include "swf/avm1/loading.h"
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

// A load's target as MovieClipLoader takes it: a clip, its path, or a level number.
// False when it names nothing.
bool loadTarget(Vm& vm, Value v, LoadRequest& r) {
    if (v.isNumber()) {
        double n = std::floor(vm.toNumber(v));
        if (!(n >= 0 && n <= 1e6))
            return false;
        r.level = int(n);
        return true;
    }
    Clip* c = nullptr;
    if (v.isString()) {
        std::string path = vm.toString(v);
        c = vm.clipByPath(path);
        if (!c && path.size() > 6 && equalsNoCase(std::string_view(path).substr(0, 6), "_level")) {
            r.level = int(std::floor(vm.toNumber(vm.str(path.substr(6)))));
            return r.level >= 0;
        }
    } else {
        c = vm.clipOf(v);
    }
    if (!c)
        return false;
    // A level's root is that level: what loads there replaces it.
    if (!c->parentClip() && c->level() >= 0)
        r.level = c->level();
    else
        r.target = c;
    return true;
}

Value loadClip(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    if (!self || c.args.size() < 2)
        return Value();
    if (!c.arg(0).isString())
        return Value::boolean(false);
    LoadRequest r;
    r.kind = LoadRequest::Kind::Movie;
    r.url = vm.toString(c.arg(0));
    r.loader = self;
    if (!loadTarget(vm, c.arg(1), r))
        return Value::boolean(false);
    return Value::boolean(vm.host.startLoad(r));
}

Value unloadClip(Vm& vm, CallArgs& c) {
    LoadRequest r;
    r.kind = LoadRequest::Kind::Unload;
    if (c.args.empty())
        return Value();
    if (!loadTarget(vm, c.arg(0), r))
        return Value::boolean(false);
    return Value::boolean(vm.host.startLoad(r));
}

// { bytesLoaded, bytesTotal } of a clip, a path or a level; undefined counts where
// the target names nothing loaded, and no object for targets of other kinds.
Value getProgress(Vm& vm, CallArgs& c) {
    Value t = c.arg(0);
    Clip* k = nullptr;
    if (t.isNumber()) {
        double n = std::floor(vm.toNumber(t));
        k = n >= 0 && n <= 1e6 ? vm.host.levelClip(int(n)) : nullptr;
    } else if (t.isString()) {
        k = vm.clipByPath(vm.toString(t));
    } else if (!(k = vm.clipOf(t))) {
        return Value();
    }
    double loaded = 0, total = 0;
    const bool known = k && vm.host.clipFileBytes(k, loaded, total);
    Object* p = vm.newObject();
    p->put("bytesLoaded", known ? Value::number(loaded) : Value());
    p->put("bytesTotal", known ? Value::number(total) : Value());
    return Value::object(p);
}

Value clipBytesLoaded(Vm& vm, CallArgs& c) {
    double loaded = 0, total = 0;
    Clip* k = vm.clipOf(c.thisv);
    return k && vm.host.clipBytes(k, loaded, total) ? Value::number(loaded) : Value::number(0);
}

Value clipBytesTotal(Vm& vm, CallArgs& c) {
    double loaded = 0, total = 0;
    Clip* k = vm.clipOf(c.thisv);
    return k && vm.host.clipBytes(k, loaded, total) ? Value::number(total) : Value::number(0);
}

int methodOf(Vm& vm, Value v) {
    if (v.isUndefined())
        return 0;
    std::string m = vm.toString(v);
    return equalsNoCase(m, "GET") ? 1 : equalsNoCase(m, "POST") ? 2 : 0;
}

// MovieClip.loadMovie(url, method) and loadVariables(url, method): into this clip.
Value clipLoad(Vm& vm, CallArgs& c, LoadRequest::Kind kind) {
    Clip* k = vm.clipOf(c.thisv);
    if (!k || c.args.empty())
        return Value();
    LoadRequest r;
    r.kind = kind;
    r.url = vm.toString(c.arg(0));
    r.method = methodOf(vm, c.arg(1));
    if (r.method)
        r.form = encodeVariables(vm, k->object());
    if (!loadTarget(vm, c.thisv, r))
        return Value();
    vm.host.startLoad(r);
    return Value();
}

Value clipLoadMovie(Vm& vm, CallArgs& c) {
    return clipLoad(vm, c, LoadRequest::Kind::Movie);
}

Value clipLoadVariables(Vm& vm, CallArgs& c) {
    return clipLoad(vm, c, LoadRequest::Kind::Variables);
}

Value clipUnloadMovie(Vm& vm, CallArgs& c) {
    LoadRequest r;
    r.kind = LoadRequest::Kind::Unload;
    if (vm.clipOf(c.thisv) && loadTarget(vm, c.thisv, r))
        vm.host.startLoad(r);
    return Value();
}

} // namespace

void installMovieClipLoader(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass(
        "MovieClipLoader",
        [](Vm& m, CallArgs& c) {
            if (Object* o = c.thisv.asObject()) {
                // Its own list of listeners, the loader itself first: it hears its own events.
                o->put("_listeners", Value::object(m.newArray()), DontEnum);
                m.callMethod(c.thisv, "addListener", std::span<const Value>(&c.thisv, 1));
            }
            return c.thisv;
        },
        proto);
    // The broadcaster's methods are the prototype's, shared by every loader.
    Object* ab = vm.get(vm.global, "AsBroadcaster").asObject();
    for (const char* m : {"addListener", "removeListener", "broadcastMessage"})
        proto->put(m, ab ? vm.get(ab, m) : Value(), DontEnum);
    vm.method(proto, "loadClip", loadClip);
    vm.method(proto, "unloadClip", unloadClip);
    vm.method(proto, "getProgress", getProgress);
    if (Object* clip = vm.protos.movieClip) {
        vm.method(clip, "loadMovie", clipLoadMovie);
        vm.method(clip, "loadVariables", clipLoadVariables);
        vm.method(clip, "unloadMovie", clipUnloadMovie);
        vm.method(clip, "getBytesLoaded", clipBytesLoaded);
        vm.method(clip, "getBytesTotal", clipBytesTotal);
    }
    installLoadVars(vm);
}

} // namespace vexlo::swf::avm1
