// NetConnection and NetStream as far as movies without a media server need them:
// a connection to null (progressive download) succeeds, and a stream answers its
// calls without playing anything, so video components construct without failing.
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

Value connectionCtor(Vm&, CallArgs& c) {
    if (Object* o = c.thisv.asObject())
        o->put("isConnected", Value::boolean(false), DontEnum);
    return c.thisv;
}

Value connect(Vm&, CallArgs& c) {
    // Only null (no server) connects: there is no media server to reach.
    const bool ok = c.arg(0).isNull();
    if (Object* o = c.thisv.asObject())
        o->put("isConnected", Value::boolean(ok), DontEnum);
    return Value::boolean(ok);
}

Value streamCtor(Vm&, CallArgs& c) {
    if (Object* o = c.thisv.asObject()) {
        o->put("time", Value::number(0), DontEnum);
        o->put("bytesLoaded", Value::number(0), DontEnum);
        o->put("bytesTotal", Value::number(0), DontEnum);
        o->put("bufferLength", Value::number(0), DontEnum);
        o->put("bufferTime", Value::number(0.1), DontEnum);
    }
    return c.thisv;
}

Value nothing(Vm&, CallArgs&) {
    return Value();
}

Value setBufferTime(Vm& vm, CallArgs& c) {
    if (Object* o = c.thisv.asObject())
        o->put("bufferTime", Value::number(vm.toNumber(c.arg(0))), DontEnum);
    return Value();
}

} // namespace

void installNetConnection(Vm& vm) {
    if (vm.version() < 6)
        return; // not there for SWF 5 movies
    Object* proto = vm.newObject();
    vm.defineClass("NetConnection", connectionCtor, proto);
    vm.method(proto, "connect", connect);
    vm.method(proto, "close", nothing);
    Object* stream = vm.newObject();
    vm.defineClass("NetStream", streamCtor, stream);
    for (const char* name : {"play", "pause", "seek", "close", "attachAudio", "attachVideo", "send"})
        vm.method(stream, name, nothing);
    vm.method(stream, "setBufferTime", setBufferTime);
}

} // namespace vexlo::swf::avm1
