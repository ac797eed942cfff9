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
Value getDepth(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    return k ? Value::number(k->depth()) : Value();
}
Value getNextHighestDepth(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    return k ? Value::number(k->nextHighestDepth()) : Value();
}
Value getInstanceAtDepth(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (!k || c.args.empty())
        return Value();
    Clip* at = k->childAtDepth(vm.toInt(c.arg(0)));
    return at ? Value::object(at->object()) : Value();
}
Value createEmptyMovieClip(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (!k || c.args.size() < 2)
        return Value();
    Clip* n = k->createEmptyChild(vm.toString(c.arg(0)), vm.toInt(c.arg(1)));
    return n ? Value::object(n->object()) : Value();
}
Value attachMovie(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (!k || c.args.size() < 3)
        return Value();
    Clip* n = k->attachChild(vm.toString(c.arg(0)), vm.toString(c.arg(1)), vm.toInt(c.arg(2)));
    if (!n)
        return Value();
    if (Object* init = c.arg(3).asObject())
        for (const std::string& name : vm.enumerate(init))
            vm.set(n->object(), name, vm.get(init, name));
    return Value::object(n->object());
}
Value duplicateMovieClip(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (!k || c.args.size() < 2)
        return Value();
    Clip* n = k->duplicate(vm.toString(c.arg(0)), vm.toInt(c.arg(1)));
    if (!n)
        return Value();
    if (Object* init = c.arg(2).asObject())
        for (const std::string& name : vm.enumerate(init))
            vm.set(n->object(), name, vm.get(init, name));
    return Value::object(n->object());
}
Value removeMovieClip(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (k && k->depth() >= 0)
        k->removeFromParent();
    return Value();
}
Value setMask(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    // Movies before SWF 6 have no setMask.
    if (!k || k->swfVersion() < 6)
        return Value();
    Clip* mask = nullptr;
    if (c.args.size() > 0) {
        mask = vm.clipOf(c.arg(0));
        if (!mask && !c.arg(0).isNull() && !c.arg(0).isUndefined())
            return Value::boolean(false);
    }
    k->setMask(mask);
    return Value::boolean(true);
}
Value swapDepths(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (!k || c.args.empty())
        return Value();
    Value t = c.arg(0);
    if (Clip* other = vm.clipOf(t)) {
        if (other->parentClip() == k->parentClip())
            k->swapDepthWith(other->depth());
    } else {
        double d = vm.toNumber(t);
        if (!std::isnan(d))
            k->swapDepthWith(int(d));
    }
    return Value();
}
Value createTextField(Vm& vm, CallArgs& c) {
    // Text fields are not drawn here; the object holds what scripts set on it.
    Clip* k = self(vm, c);
    if (!k || c.args.size() < 6)
        return Value();
    Object* tf = vm.newObject(vm.get(vm.get(vm.global, "TextField"), "prototype").asObject());
    tf->put("_name", vm.toStringValue(c.arg(0)));
    tf->put("_x", Value::number(vm.toNumber(c.arg(2))));
    tf->put("_y", Value::number(vm.toNumber(c.arg(3))));
    tf->put("_width", Value::number(vm.toNumber(c.arg(4))));
    tf->put("_height", Value::number(vm.toNumber(c.arg(5))));
    tf->put("text", vm.str(""));
    vm.set(k->object(), vm.toString(c.arg(0)), Value::object(tf));
    return Value::object(tf);
}
Value hitTest(Vm&, CallArgs&) {
    return Value::boolean(false);
}
Value getBounds(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    Object* r = vm.newObject();
    double x = k ? vm.toNumber(k->getProperty(vm, ClipProp::X)) : 0;
    double y = k ? vm.toNumber(k->getProperty(vm, ClipProp::Y)) : 0;
    (void)x;
    (void)y;
    r->put("xMin", Value::number(6710886.35));
    r->put("xMax", Value::number(6710886.35));
    r->put("yMin", Value::number(6710886.35));
    r->put("yMax", Value::number(6710886.35));
    return Value::object(r);
}
Value pointIdentity(Vm&, CallArgs&) {
    return Value();
}
Value nothing(Vm&, CallArgs&) {
    return Value();
}
Value getURLMethod(Vm& vm, CallArgs& c) {
    vm.host.getUrl(vm.toString(c.arg(0)), vm.toString(c.arg(1)), 0);
    return Value();
}
Value getSWFVersion(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    return k ? Value::number(k->swfVersion()) : Value();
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
               {"getBytesTotal", getBytes},
               {"getDepth", getDepth},
               {"getNextHighestDepth", getNextHighestDepth},
               {"getInstanceAtDepth", getInstanceAtDepth},
               {"createEmptyMovieClip", createEmptyMovieClip},
               {"attachMovie", attachMovie},
               {"duplicateMovieClip", duplicateMovieClip},
               {"removeMovieClip", removeMovieClip},
               {"setMask", setMask},
               {"swapDepths", swapDepths},
               {"createTextField", createTextField},
               {"hitTest", hitTest},
               {"getBounds", getBounds},
               {"getRect", getBounds},
               {"localToGlobal", pointIdentity},
               {"globalToLocal", pointIdentity},
               {"getURL", getURLMethod},
               {"getSWFVersion", getSWFVersion}};
    for (auto& m : fns)
        vm.method(proto, m.name, m.fn);
    // Methods whose effect is drawing, sound, loading or input: present, so
    // scripts find them, with no effect in this player yet.
    for (const char* name :
         {"attachAudio", "attachBitmap", "attachVideo", "beginBitmapFill", "beginFill", "beginGradientFill",
          "clear", "curveTo", "endFill", "lineGradientStyle", "lineStyle", "lineTo", "moveTo", "loadMovie",
          "loadVariables", "unloadMovie", "startDrag", "stopDrag", "getTextSnapshot"})
        vm.method(proto, name, nothing);
}

} // namespace vexlo::swf::avm1
