// MovieClip: timeline control and the property names of display objects.
#include <cmath>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

ClipProp clipPropByName(std::string_view name) {
    static const char* names[] = {
        "_x",          "_y",     "_xscale",      "_yscale",    "_currentframe", "_totalframes",  "_alpha",
        "_visible",    "_width", "_height",      "_rotation",  "_target",       "_framesloaded", "_name",
        "_droptarget", "_url",   "_highquality", "_focusrect", "_soundbuftime", "_quality",      "_xmouse",
        "_ymouse"};
    if (name.empty() || name[0] != '_')
        return ClipProp::Count;
    for (int i = 0; i < int(ClipProp::Count); ++i)
        if (equalsNoCase(name, names[i]))
            return ClipProp(i);
    return ClipProp::Count;
}

std::string targetPath(Clip* c) {
    std::vector<std::string> parts;
    Clip* cur = c;
    for (int i = 0; cur && i < 10000; ++i) {
        Clip* p = cur->parentClip();
        if (!p) {
            parts.push_back("_level" + std::to_string(std::max(0, cur->level())));
            break;
        }
        parts.push_back(cur->name());
        cur = p;
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty())
            out += '.';
        out += *it;
    }
    return out;
}

std::string slashPath(Clip* c) {
    std::vector<std::string> parts;
    Clip* cur = c;
    for (int i = 0; cur && cur->parentClip() && i < 10000; ++i) {
        parts.push_back(cur->name());
        cur = cur->parentClip();
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        out += "/" + *it;
    return out.empty() ? "/" : out;
}

namespace {

Clip* self(Vm& vm, CallArgs& c) {
    return vm.clipOf(c.thisv);
}

void gotoArg(Vm& vm, Clip* clip, Value frame, bool play) {
    if (!clip)
        return;
    if (frame.isString()) {
        double d = stringToNumber(frame.asString(), vm.version());
        if (std::isnan(d))
            clip->gotoLabel(frame.asString(), play);
        else
            clip->gotoFrame(int(d), play);
        return;
    }
    double d = vm.toNumber(frame);
    if (!std::isnan(d))
        clip->gotoFrame(int(d), play);
}

Value play(Vm& vm, CallArgs& c) {
    if (Clip* k = self(vm, c))
        k->play();
    return Value();
}
Value stop(Vm& vm, CallArgs& c) {
    if (Clip* k = self(vm, c))
        k->stop();
    return Value();
}
Value nextFrame(Vm& vm, CallArgs& c) {
    if (Clip* k = self(vm, c))
        k->gotoFrame(k->currentFrame() + 1, false);
    return Value();
}
Value prevFrame(Vm& vm, CallArgs& c) {
    if (Clip* k = self(vm, c))
        k->gotoFrame(k->currentFrame() - 1, false);
    return Value();
}
Value gotoAndPlay(Vm& vm, CallArgs& c) {
    gotoArg(vm, self(vm, c), c.arg(c.args.size() > 1 ? 1 : 0), true);
    return Value();
}
Value gotoAndStop(Vm& vm, CallArgs& c) {
    gotoArg(vm, self(vm, c), c.arg(c.args.size() > 1 ? 1 : 0), false);
    return Value();
}
Value getBytes(Vm&, CallArgs&) {
    return Value::number(0);
}

} // namespace

void installMovieClip(Vm& vm) {
    Object* proto = vm.newObject();
    vm.protos.movieClip = proto;
    vm.defineClass(
        "MovieClip", [](Vm&, CallArgs& c) { return c.thisv; }, proto, Object::Kind::Plain);
    struct {
        const char* name;
        NativeFn fn;
    } fns[] = {{"play", play},
               {"stop", stop},
               {"nextFrame", nextFrame},
               {"prevFrame", prevFrame},
               {"gotoAndPlay", gotoAndPlay},
               {"gotoAndStop", gotoAndStop},
               {"getBytesLoaded", getBytes},
               {"getBytesTotal", getBytes}};
    for (auto& m : fns)
        vm.method(proto, m.name, m.fn);
}

} // namespace vexlo::swf::avm1
