// MovieClip: timeline control and the property names of display objects.
#include <algorithm>
#include <cmath>

#include "swf/avm1/drawing.h"
#include "swf/avm1/textfield.h"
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
    // Paths in the levels above the main movie start with the level's name.
    std::string out = cur && cur->level() > 0 ? "_level" + std::to_string(cur->level()) : "";
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        out += "/" + *it;
    return out.empty() ? "/" : out;
}

namespace {

// The empty bounds scripts see: every edge at the largest twip value a rectangle holds.
constexpr int32_t kNoBounds = 0x7FFFFFF;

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
    Clip* n =
        k->attachChild(vm.toString(c.arg(0)), vm.toString(c.arg(1)), vm.toInt(c.arg(2)), c.arg(3).asObject());
    return n ? Value::object(n->object()) : Value();
}
Value duplicateMovieClip(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (!k || c.args.size() < 2)
        return Value();
    Clip* n = k->duplicate(vm.toString(c.arg(0)), vm.toInt(c.arg(1)), c.arg(2).asObject());
    return n ? Value::object(n->object()) : Value();
}
Value removeMovieClip(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (k && k->depth() >= 0)
        k->removeFromParent();
    return Value();
}
// ---- the drawing API: coordinates in pixels, kept in twips ----

// Movies before SWF 6 have no drawing API.
Drawing* drawingOf(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    return k && k->swfVersion() >= 6 ? k->drawing() : nullptr;
}

int32_t twips(Vm& vm, Value v) {
    const double d = vm.toNumber(v) * 20;
    return std::isnan(d) ? 0 : int32_t(std::clamp(std::round(d), -2147483648.0, 2147483647.0));
}

// 0xRRGGBB and an alpha of 0 to 100 (default 100) as a colour.
Rgba colorArg(Vm& vm, Value rgb, Value alpha) {
    const double n = vm.toNumber(rgb);
    const uint32_t v = std::isfinite(n) ? uint32_t(int64_t(n)) : 0;
    double a = alpha.isUndefined() ? 100 : vm.toNumber(alpha);
    a = std::isnan(a) ? 0 : std::clamp(a, 0.0, 100.0);
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(std::lround(a * 255 / 100))};
}

Value lineStyle(Vm& vm, CallArgs& c) {
    Drawing* d = drawingOf(vm, c);
    if (!d)
        return Value();
    if (c.arg(0).isNullish()) {
        d->lineStyle(std::nullopt);
        return Value();
    }
    Drawing::Line l;
    double width = vm.toNumber(c.arg(0));
    width = std::isnan(width) ? 0 : std::clamp(width, 0.0, 255.0);
    l.width = uint16_t(std::lround(width * 20));
    l.color = colorArg(vm, c.arg(1), c.arg(2));
    if (c.args.size() > 4 && !c.arg(4).isNullish()) {
        const std::string scale = vm.toString(c.arg(4));
        l.noHScale = scale == "none" || scale == "vertical";
        l.noVScale = scale == "none" || scale == "horizontal";
    }
    if (c.args.size() > 5 && !c.arg(5).isNullish()) {
        const std::string caps = vm.toString(c.arg(5));
        l.cap = caps == "none" ? 1 : caps == "square" ? 2 : 0;
    }
    if (c.args.size() > 6 && !c.arg(6).isNullish()) {
        const std::string joints = vm.toString(c.arg(6));
        l.join = joints == "bevel" ? 1 : joints == "miter" ? 2 : 0;
    }
    if (c.args.size() > 7 && !c.arg(7).isNullish()) {
        const double m = vm.toNumber(c.arg(7));
        l.miterLimit = float(std::isnan(m) ? 3 : std::clamp(m, 1.0, 255.0));
    }
    d->lineStyle(l);
    return Value();
}

Value beginFill(Vm& vm, CallArgs& c) {
    Drawing* d = drawingOf(vm, c);
    if (!d)
        return Value();
    if (c.arg(0).isNullish()) {
        d->beginFill(std::nullopt);
        return Value();
    }
    Drawing::Fill f;
    f.color = colorArg(vm, c.arg(0), c.arg(1));
    d->beginFill(f);
    return Value();
}

double member(Vm& vm, Value o, const char* name) {
    const double v = vm.toNumber(vm.get(o, name));
    return std::isfinite(v) ? v : 0;
}

// beginGradientFill(type, colors, alphas, ratios, matrix[, spread, interpolation, focal]).
Value beginGradientFill(Vm& vm, CallArgs& c) {
    Drawing* d = drawingOf(vm, c);
    if (!d)
        return Value();
    const std::string type = vm.toString(c.arg(0));
    Value colors = c.arg(1), alphas = c.arg(2), ratios = c.arg(3), matrix = c.arg(4);
    if ((type != "linear" && type != "radial") || !colors.isObject() || !alphas.isObject() ||
        !ratios.isObject() || !matrix.isObject()) {
        d->beginFill(std::nullopt);
        return Value();
    }
    Drawing::Fill f;
    f.kind = type == "linear" ? Drawing::Fill::Kind::Linear : Drawing::Fill::Kind::Radial;
    const double n = std::min(
        {member(vm, colors, "length"), member(vm, alphas, "length"), member(vm, ratios, "length"), 15.0});
    for (int i = 0; i < int(n); ++i) {
        const std::string at = std::to_string(i);
        double ratio = vm.toNumber(vm.get(ratios, at));
        ratio = std::isnan(ratio) ? 0 : std::clamp(ratio, 0.0, 255.0);
        f.stops.push_back(
            {uint8_t(std::lround(ratio)), colorArg(vm, vm.get(colors, at), vm.get(alphas, at))});
    }
    // The matrix maps the gradient square (1638.4 pixels across) onto the clip: either a
    // box (x, y, w, h, r) or a matrix's own terms (a, b, c, d, tx, ty).
    double a, b, cc, dd, tx, ty;
    if (vm.toString(vm.get(matrix, "matrixType")) == "box") {
        const double w = member(vm, matrix, "w"), h = member(vm, matrix, "h"), r = member(vm, matrix, "r");
        a = std::cos(r) * w / 1638.4;
        b = std::sin(r) * w / 1638.4;
        cc = -std::sin(r) * h / 1638.4;
        dd = std::cos(r) * h / 1638.4;
        tx = member(vm, matrix, "x") + w / 2;
        ty = member(vm, matrix, "y") + h / 2;
    } else {
        a = member(vm, matrix, "a");
        b = member(vm, matrix, "b");
        cc = member(vm, matrix, "c");
        dd = member(vm, matrix, "d");
        tx = member(vm, matrix, "tx");
        ty = member(vm, matrix, "ty");
    }
    auto fixed = [](double v, double unit) {
        return int32_t(std::clamp(std::round(v * unit), -2147483648.0, 2147483647.0));
    };
    f.matrix = {fixed(a, 65536),  fixed(dd, 65536), fixed(b, 65536),
                fixed(cc, 65536), fixed(tx, 20),    fixed(ty, 20)};
    if (c.args.size() > 5 && !c.arg(5).isNullish()) {
        const std::string spread = vm.toString(c.arg(5));
        f.spread = spread == "reflect" ? 1 : spread == "repeat" ? 2 : 0;
    }
    if (c.args.size() > 6 && !c.arg(6).isNullish())
        f.interpolation = vm.toString(c.arg(6)) == "linearRGB" ? 1 : 0;
    if (c.args.size() > 7 && f.kind == Drawing::Fill::Kind::Radial) {
        const double focal = vm.toNumber(c.arg(7));
        if (std::isfinite(focal) && focal != 0) {
            f.kind = Drawing::Fill::Kind::Focal;
            f.focal = float(std::clamp(focal, -1.0, 1.0));
        }
    }
    d->beginFill(f);
    return Value();
}

Value endFill(Vm& vm, CallArgs& c) {
    if (Drawing* d = drawingOf(vm, c))
        d->endFill();
    return Value();
}

Value moveTo(Vm& vm, CallArgs& c) {
    if (Drawing* d = drawingOf(vm, c))
        d->moveTo(twips(vm, c.arg(0)), twips(vm, c.arg(1)));
    return Value();
}

Value lineTo(Vm& vm, CallArgs& c) {
    if (Drawing* d = drawingOf(vm, c))
        d->lineTo(twips(vm, c.arg(0)), twips(vm, c.arg(1)));
    return Value();
}

Value curveTo(Vm& vm, CallArgs& c) {
    if (Drawing* d = drawingOf(vm, c))
        d->curveTo(twips(vm, c.arg(0)), twips(vm, c.arg(1)), twips(vm, c.arg(2)), twips(vm, c.arg(3)));
    return Value();
}

Value clearDrawing(Vm& vm, CallArgs& c) {
    if (Drawing* d = drawingOf(vm, c))
        d->clear();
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
        Object* o = c.arg(0).asObject();
        if ((mask && mask->textField()) ||
            (!mask && o && o->proto == vm.get(vm.get(vm.global, "TextField"), "prototype").asObject())) {
            // A text field masks nothing this player draws: the clip shows nowhere, and the
            // field, a mask now, is not drawn either.
            if (mask)
                mask->textField()->maskOnly = true;
            k->maskUndrawn();
            return Value::boolean(true);
        }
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
    Clip* k = self(vm, c);
    // Movies before SWF 6 have no createTextField.
    if (!k || c.args.size() < 6 || k->swfVersion() < 6)
        return Value();
    const double d = vm.toNumber(c.arg(1));
    Clip* field =
        k->createTextField(vm.toString(c.arg(0)), std::isfinite(d) ? int(d) : 0, vm.toNumber(c.arg(2)),
                           vm.toNumber(c.arg(3)), vm.toNumber(c.arg(4)), vm.toNumber(c.arg(5)));
    // Movies from SWF 8 on get the new field back.
    return field && k->swfVersion() >= 8 ? Value::object(field->object()) : Value();
}
// hitTest(x, y[, shapeFlag]): a point; hitTest(target): whether the two clips' bounds
// meet on the stage.
Value hitTest(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (!k || c.args.empty())
        return Value::boolean(false);
    if (c.args.size() == 1) {
        Clip* other = c.arg(0).isString() ? vm.resolveTarget(c.arg(0)) : vm.clipOf(c.arg(0));
        Rect a, b;
        if (!other || !k->bounds(nullptr, false, a) || !other->bounds(nullptr, false, b))
            return Value::boolean(false);
        return Value::boolean(a.xMin <= b.xMax && b.xMin <= a.xMax && a.yMin <= b.yMax && b.yMin <= a.yMax);
    }
    const double x = vm.toNumber(c.arg(0)), y = vm.toNumber(c.arg(1));
    if (!std::isfinite(x) || !std::isfinite(y))
        return Value::boolean(false);
    return Value::boolean(k->hitsPoint(x, y, c.args.size() > 2 && vm.toBoolean(c.arg(2))));
}

// getBounds([space]) and getRect([space]): the clip's extent in the coordinates of `space`
// (the clip's own by default), strokes left out by getRect.
Value boundsIn(Vm& vm, CallArgs& c, bool edges) {
    Clip* k = self(vm, c);
    if (!k)
        return Value();
    Clip* space = k;
    if (!c.arg(0).isUndefined()) {
        space = c.arg(0).isString() ? vm.resolveTarget(c.arg(0)) : vm.clipOf(c.arg(0));
        if (!space)
            return Value();
    }
    Rect b;
    if (!k->bounds(space, edges, b))
        b = {kNoBounds, kNoBounds, kNoBounds, kNoBounds};
    Object* r = vm.newObject();
    r->put("xMin", Value::number(b.xMin / 20.0));
    r->put("xMax", Value::number(b.xMax / 20.0));
    r->put("yMin", Value::number(b.yMin / 20.0));
    r->put("yMax", Value::number(b.yMax / 20.0));
    return Value::object(r);
}
Value getBounds(Vm& vm, CallArgs& c) {
    return boundsIn(vm, c, false);
}
Value getRect(Vm& vm, CallArgs& c) {
    return boundsIn(vm, c, true);
}

// localToGlobal(point) and globalToLocal(point): the point's x and y, numbers, mapped in place.
void mapPoint(Vm& vm, CallArgs& c, bool back) {
    Clip* k = self(vm, c);
    Object* pt = c.arg(0).asObject();
    if (!k || !pt)
        return;
    // Only a point's own numbers count, not ones it inherits.
    const Property* px = pt->own("x", vm.version() >= 7);
    const Property* py = pt->own("y", vm.version() >= 7);
    if (!px || !py || !px->value.isNumber() || !py->value.isNumber())
        return;
    double x = px->value.asNumber(), y = py->value.asNumber();
    k->mapToStage(x, y, back);
    vm.set(pt, "x", Value::number(x));
    vm.set(pt, "y", Value::number(y));
}
Value localToGlobal(Vm& vm, CallArgs& c) {
    mapPoint(vm, c, false);
    return Value();
}
Value globalToLocal(Vm& vm, CallArgs& c) {
    mapPoint(vm, c, true);
    return Value();
}

// startDrag([lockCenter[, left, top, right, bottom]]) and stopDrag().
Value startDrag(Vm& vm, CallArgs& c) {
    Clip* k = self(vm, c);
    if (!k)
        return Value();
    double limits[4];
    bool limited = c.args.size() >= 5;
    for (int i = 0; limited && i < 4; ++i) {
        limits[i] = vm.toNumber(c.arg(size_t(i) + 1));
        limited = std::isfinite(limits[i]);
    }
    k->startDrag(vm.toBoolean(c.arg(0)), limited ? limits : nullptr);
    return Value();
}
Value stopDrag(Vm& vm, CallArgs& c) {
    if (Clip* k = self(vm, c))
        k->stopDrag();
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
    if (!k)
        return Value();
    return Value::number(k->showsImage() ? -1 : k->swfVersion()); // an image has no version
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
               {"lineStyle", lineStyle},
               {"beginFill", beginFill},
               {"beginGradientFill", beginGradientFill},
               {"endFill", endFill},
               {"moveTo", moveTo},
               {"lineTo", lineTo},
               {"curveTo", curveTo},
               {"clear", clearDrawing},
               {"swapDepths", swapDepths},
               {"createTextField", createTextField},
               {"hitTest", hitTest},
               {"getBounds", getBounds},
               {"getRect", getRect},
               {"localToGlobal", localToGlobal},
               {"globalToLocal", globalToLocal},
               {"startDrag", startDrag},
               {"stopDrag", stopDrag},
               {"getURL", getURLMethod},
               {"getSWFVersion", getSWFVersion}};
    for (auto& m : fns)
        vm.method(proto, m.name, m.fn);
    // Methods whose effect is drawing, sound, loading or input: present, so
    // scripts find them, with no effect in this player yet.
    for (const char* name :
         {"attachAudio", "attachBitmap", "attachVideo", "beginBitmapFill", "lineGradientStyle", "loadMovie",
          "loadVariables", "unloadMovie", "getTextSnapshot"})
        vm.method(proto, name, nothing);
}

} // namespace vexlo::swf::avm1
