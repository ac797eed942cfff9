// MovieClipLoader: a broadcaster of load events. Loading itself belongs to the
// runtime's fetch; here the calls report that nothing was started.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

void initializeBroadcaster(Vm& vm, Object* o);

void installMovieClipLoader(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass(
        "MovieClipLoader",
        [](Vm& m, CallArgs& c) {
            if (Object* o = c.thisv.asObject())
                initializeBroadcaster(m, o);
            return c.thisv;
        },
        proto);
    for (const char* name : {"loadClip", "unloadClip"})
        vm.method(proto, name, [](Vm&, CallArgs&) { return Value::boolean(false); });
    vm.method(proto, "getProgress", [](Vm& m, CallArgs&) {
        Object* p = m.newObject();
        p->put("bytesLoaded", Value::number(0));
        p->put("bytesTotal", Value::number(0));
        return Value::object(p);
    });
}

} // namespace vexlo::swf::avm1
