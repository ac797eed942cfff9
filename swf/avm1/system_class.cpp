// System and System.capabilities (the basics movies test for).
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

void installSystem(Vm& vm) {
    Object* system = vm.newObject();
    vm.global->put("System", Value::object(system), DontEnum);
    Object* caps = vm.newObject();
    system->put("capabilities", Value::object(caps), DontEnum);
    std::string version = "WIN " + std::to_string(vm.playerVersion) + ",0,0,0";
    caps->put("version", vm.str(version));
    caps->put("os", vm.str("Windows XP"));
    caps->put("playerType", vm.str("StandAlone"));
    caps->put("manufacturer", vm.str("Adobe Windows"));
    caps->put("language", vm.str("en"));
    caps->put("isDebugger", Value::boolean(true));
    caps->put("hasAudio", Value::boolean(true));
    caps->put("screenResolutionX", Value::number(1024));
    caps->put("screenResolutionY", Value::number(768));
    caps->put("screenDPI", Value::number(72));
    Object* security = vm.newObject();
    system->put("security", Value::object(security), DontEnum);
    vm.method(security, "allowDomain", [](Vm&, CallArgs&) { return Value(); });
    vm.method(security, "allowInsecureDomain", [](Vm&, CallArgs&) { return Value(); });
    vm.method(security, "loadPolicyFile", [](Vm&, CallArgs&) { return Value(); });
    system->put("useCodepage", Value::boolean(false));
}

} // namespace vexlo::swf::avm1
