// Key, Mouse, Selection, Stage and System.IME: the objects through which
// scripts see input and the stage. Input reaches them from the runtime; headless runs see
// no keys down and the stage the movie declares.
#include "swf/avm1/script_player.h"
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

void initializeBroadcaster(Vm& vm, Object* o);

namespace {
Value no(Vm&, CallArgs&) {
    return Value::boolean(false);
}
Value minusOne(Vm&, CallArgs&) {
    return Value::number(-1);
}
Value nullValue(Vm&, CallArgs&) {
    return Value::null();
}
} // namespace

void installInputObjects(Vm& vm) {
    Object* key = vm.newObject();
    vm.global->put("Key", Value::object(key), DontEnum);
    const uint16_t fixed = DontEnum | DontDelete | ReadOnly;
    struct {
        const char* name;
        int code;
    } keys[] = {{"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40},
                {"END", 35},      {"ENTER", 13},    {"ESCAPE", 27},  {"HOME", 36},      {"INSERT", 45},
                {"LEFT", 37},     {"PGDN", 34},     {"PGUP", 33},    {"RIGHT", 39},     {"SHIFT", 16},
                {"SPACE", 32},    {"TAB", 9},       {"UP", 38},      {"ALT", 18}};
    for (auto& k : keys)
        key->put(k.name, Value::number(k.code), fixed);
    // A script player knows the keyboard; other hosts see no key down.
    vm.method(key, "isDown", [](Vm& v, CallArgs& c) {
        auto* p = dynamic_cast<ScriptPlayer*>(&v.host);
        return Value::boolean(p && p->keyIsDown(int(v.toNumber(c.arg(0)))));
    });
    vm.method(key, "isToggled", no);
    vm.method(key, "getCode", [](Vm& v, CallArgs&) {
        auto* p = dynamic_cast<ScriptPlayer*>(&v.host);
        return Value::number(p ? p->lastKeyCode() : 0);
    });
    vm.method(key, "getAscii", [](Vm& v, CallArgs&) {
        auto* p = dynamic_cast<ScriptPlayer*>(&v.host);
        return Value::number(p ? p->lastKeyAscii() : 0);
    });
    initializeBroadcaster(vm, key);

    Object* mouse = vm.newObject();
    vm.global->put("Mouse", Value::object(mouse), DontEnum);
    vm.method(mouse, "show", [](Vm&, CallArgs&) { return Value::number(1); });
    vm.method(mouse, "hide", [](Vm&, CallArgs&) { return Value::number(1); });
    initializeBroadcaster(vm, mouse);

    Object* selection = vm.newObject();
    vm.global->put("Selection", Value::object(selection), DontEnum);
    vm.method(selection, "getFocus", nullValue);
    vm.method(selection, "setFocus", no);
    vm.method(selection, "getBeginIndex", minusOne);
    vm.method(selection, "getEndIndex", minusOne);
    vm.method(selection, "getCaretIndex", minusOne);
    vm.method(selection, "setSelection", [](Vm&, CallArgs&) { return Value(); });
    initializeBroadcaster(vm, selection);

    Object* stage = vm.newObject();
    vm.global->put("Stage", Value::object(stage), DontEnum);
    stage->put("scaleMode", vm.str("showAll"), DontEnum);
    stage->put("align", vm.str(""), DontEnum);
    stage->put("showMenu", Value::boolean(true), DontEnum);
    stage->put("displayState", vm.str("normal"), DontEnum);
    stage->put("width", Value::number(550), DontEnum);
    stage->put("height", Value::number(400), DontEnum);
    initializeBroadcaster(vm, stage);

    // No input method editor is ever active in the engine.
    if (Object* system = vm.get(vm.global, "System").asObject()) {
        Object* ime = vm.newObject();
        system->put("IME", Value::object(ime), DontEnum);
        vm.method(ime, "getEnabled", no);
        vm.method(ime, "setEnabled", no);
        initializeBroadcaster(vm, ime);
    }
}

} // namespace vexlo::swf::avm1
