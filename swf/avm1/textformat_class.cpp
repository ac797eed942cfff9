// TextFormat and the TextField class object (fields themselves come from the runtime).
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

const char* kFormatFields[] = {"font",   "size",  "color",      "bold",        "italic", "underline", "url",
                               "target", "align", "leftMargin", "rightMargin", "indent", "leading"};

Value formatCtor(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return Value();
    size_t i = 0;
    for (const char* f : kFormatFields) {
        Value v = i < c.args.size() ? c.args[i] : Value::null();
        if (v.isUndefined())
            v = Value::null();
        vm.set(o, f, v);
        ++i;
    }
    for (const char* f : {"blockIndent", "bullet", "tabStops", "kerning", "letterSpacing", "display"})
        vm.set(o, f, Value::null());
    return c.thisv;
}

} // namespace

void installTextFormat(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass("TextFormat", formatCtor, proto);
    Object* tfProto = vm.newObject();
    vm.defineClass(
        "TextField", [](Vm&, CallArgs& c) { return c.thisv; }, tfProto);
    for (const char* m :
         {"getTextFormat", "setTextFormat", "getNewTextFormat", "setNewTextFormat", "replaceSel",
          "replaceText", "removeTextField", "getDepth", "addListener", "removeListener"})
        vm.method(tfProto, m, [](Vm&, CallArgs&) { return Value(); });
}

} // namespace vexlo::swf::avm1
