// Object: the root prototype, addProperty, watch, hasOwnProperty and friends.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Value ctor(Vm& vm, CallArgs& c) {
    Value v = c.arg(0);
    if (v.isObject())
        return v;
    if (!v.isNullish())
        return Value::object(vm.toObject(v));
    if (c.construct)
        return c.thisv;
    return Value::object(vm.newObject(nullptr)); // Object() alone: an object with no prototype
}

Value toString(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (o && o->kind == Object::Kind::Function)
        return vm.str("[type Function]");
    return vm.str("[object Object]");
}

// toLocaleString is this.toString(), whatever that is now.
Value toLocaleString(Vm& vm, CallArgs& c) {
    return vm.callMethod(c.thisv, "toString", {});
}

Value valueOf(Vm&, CallArgs& c) {
    return c.thisv;
}

Value hasOwnProperty(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o || c.args.empty())
        return Value::boolean(false);
    std::string name = vm.toString(c.arg(0));
    if (o->kind == Object::Kind::Array && name == "length")
        return Value::boolean(true);
    if (name == "__proto__")
        return Value::boolean(!o->protoHidden && o->proto);
    return Value::boolean(o->own(name, vm.caseSensitive()) != nullptr);
}

Value isPropertyEnumerable(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return Value::boolean(false);
    Property* p = o->own(vm.toString(c.arg(0)), vm.caseSensitive());
    return Value::boolean(p && !(p->flags & DontEnum));
}

Value isPrototypeOf(Vm&, CallArgs& c) {
    Object* o = c.thisv.asObject();
    Object* v = c.arg(0).asObject();
    if (!o || !v)
        return Value::boolean(false);
    int d = 0;
    for (Object* p = v->proto; p && d < 256; p = p->proto, ++d)
        if (p == o)
            return Value::boolean(true);
    return Value::boolean(false);
}

Function* asFunction(Value v) {
    Object* o = v.asObject();
    return o && o->kind == Object::Kind::Function ? static_cast<Function*>(o) : nullptr;
}

Value addProperty(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o || c.args.size() < 2)
        return Value::boolean(false);
    std::string name = vm.toString(c.arg(0));
    Function* getter = asFunction(c.arg(1));
    Value setterv = c.arg(2);
    Function* setter = asFunction(setterv);
    if (name.empty() || !getter || c.args.size() < 3 || (!setter && !setterv.isNull()))
        return Value::boolean(false);
    Property* p = o->own(name, vm.caseSensitive());
    if (!p)
        p = &o->add(name);
    else if (!p->accessor) {
        p->flags = uint16_t(p->flags & ~ReadOnly);
    }
    p->accessor = true;
    p->getter = getter;
    p->setter = setter;
    // The plain value stays behind the accessor: a getter or setter reaching
    // its own property from inside itself reads and writes it.
    return Value::boolean(true);
}

Value watch(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    Function* cb = asFunction(c.arg(1));
    if (!o || c.args.empty() || !cb)
        return Value::boolean(false);
    std::string name = vm.toString(c.arg(0));
    if (Object::Watcher* w = o->watcher(name, vm.caseSensitive())) {
        w->callback = cb;
        w->data = c.arg(2);
    } else {
        o->watchers.push_back({name, cb, c.arg(2)});
    }
    return Value::boolean(true);
}

Value unwatch(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o || c.args.empty())
        return Value::boolean(false);
    std::string name = vm.toString(c.arg(0));
    if (Object::Watcher* w = o->watcher(name, vm.caseSensitive())) {
        o->watchers.erase(o->watchers.begin() + (w - o->watchers.data()));
        return Value::boolean(true);
    }
    return Value::boolean(false);
}

Value registerClass(Vm& vm, CallArgs& c) {
    // Symbol names link to classes; the runtime reads this table when it makes clips.
    if (c.args.size() < 2)
        return Value::boolean(false);
    Value table = vm.get(vm.global, "__registeredClasses");
    Object* t = table.asObject();
    if (!t) {
        t = vm.newObject(nullptr);
        vm.global->put("__registeredClasses", Value::object(t), DontEnum);
    }
    t->put(vm.toString(c.arg(0)), c.arg(1));
    return Value::boolean(true);
}

} // namespace

void installObject(Vm& vm) {
    Object* proto = vm.protos.object;
    Function* ctorFn = vm.defineClass("Object", ctor, proto);
    vm.method(proto, "toString", toString);
    vm.method(proto, "toLocaleString", toLocaleString);
    vm.method(proto, "valueOf", valueOf);
    vm.method(proto, "hasOwnProperty", hasOwnProperty);
    vm.method(proto, "isPropertyEnumerable", isPropertyEnumerable);
    vm.method(proto, "isPrototypeOf", isPrototypeOf);
    vm.method(proto, "addProperty", addProperty);
    vm.method(proto, "watch", watch);
    vm.method(proto, "unwatch", unwatch);
    vm.method(ctorFn, "registerClass", registerClass);
}

} // namespace vexlo::swf::avm1
