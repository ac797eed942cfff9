// TextFormat (the TextField class is in textfield_class.cpp).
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
    installTextField(vm);
}

} // namespace vexlo::swf::avm1
