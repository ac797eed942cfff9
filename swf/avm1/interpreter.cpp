// The action interpreter. Every read is bounds-checked against the action
// block: a malformed action stops the script with a diagnostic (AbortSignal)
// and never reads outside the block. With, Try and function bodies run as
// nested ranges of the same block; a jump leaving a range hands its target
// to the enclosing range.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

enum class Flow { Normal, Return, End, JumpOut };
struct Completion {
    Flow flow = Flow::Normal;
    size_t target = 0; // JumpOut: where to
};

struct Frame {
    std::span<const uint8_t> code;
    int version = 0;
    Scope* scope = nullptr; // innermost scope; its outermost link is the timeline
    Value thisv;
    Object* target = nullptr; // the timeline SetTarget points at
    Value* regs = nullptr;    // local registers (DefineFunction2)
    size_t regCount = 0;
    Pool* pool = nullptr;
    Object* activation = nullptr; // function locals; nullptr at the top level
    Function* callee = nullptr;
    Object* superProto = nullptr;
    Value returnValue;
    bool thisSuppressed = false; // DefineFunction2 without a `this` variable: the name means the timeline
};

// Reads within [pos, end) of an action's body.
struct Body {
    std::span<const uint8_t> d;
    size_t pos;
    size_t end;
    bool ok = true;
    uint8_t u8() {
        if (pos + 1 > end) {
            ok = false;
            return 0;
        }
        return d[pos++];
    }
    uint16_t u16() {
        if (pos + 2 > end) {
            ok = false;
            pos = end;
            return 0;
        }
        uint16_t v = uint16_t(d[pos] | (d[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t u32() {
        if (pos + 4 > end) {
            ok = false;
            pos = end;
            return 0;
        }
        uint32_t v = uint32_t(d[pos]) | uint32_t(d[pos + 1]) << 8 | uint32_t(d[pos + 2]) << 16 |
                     uint32_t(d[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    std::string str() {
        size_t start = pos;
        while (pos < end && d[pos] != 0)
            ++pos;
        if (pos >= end) {
            ok = false;
            return std::string(reinterpret_cast<const char*>(d.data() + start), pos - start);
        }
        std::string s(reinterpret_cast<const char*>(d.data() + start), pos - start);
        ++pos;
        return s;
    }
};

class Interp {
public:
    explicit Interp(Vm& machine) : vm(machine) {}
    Completion run(Frame& f, size_t begin, size_t end);

private:
    Vm& vm;

    Value pop() {
        if (vm.stack.empty())
            return Value(); // the reference player reads undefined past the bottom
        Value v = vm.stack.back();
        vm.stack.pop_back();
        return v;
    }
    void push(Value v) {
        if (vm.stack.size() > (1u << 20))
            vm.abort("operand stack overflow");
        vm.stack.push_back(v);
    }
    Value num(double d) { return Value::number(d); }
    // A name operand as text: a string's own text (cells live until the script
    // ends: nothing is collected while one runs), anything else converted into scratch.
    std::string_view nameOf(Value v, std::string& scratch) {
        if (v.isString())
            return v.asString();
        scratch = vm.toString(v);
        return scratch;
    }
    Value boolean(Frame& f, bool b) { return f.version >= 5 ? Value::boolean(b) : Value::number(b ? 1 : 0); }

    Value& reg(Frame& f, size_t r, bool& ok);
    // holder, when given, gets the scope object (below the timeline) the name was found on.
    bool findVar(Frame& f, std::string_view name, Value& out, Object** holder = nullptr);
    Value getVariable(Frame& f, std::string_view name);
    void setVariable(Frame& f, std::string_view name, Value v);
    Value resolvePath(Frame& f, std::string_view path, bool& ok);
    bool splitVarPath(std::string_view name, std::string_view& path, std::string_view& var);
    bool pathInOuterScopes(Frame& f, std::string_view path, std::string_view var, bool forSet, Value& base);
    Clip* targetClip(Frame& f) {
        return f.target ? (f.target->kind == Object::Kind::Clip ? f.target->clip : nullptr) : nullptr;
    }
    Clip* clipFromTargetValue(Frame& f, Value v);
    Value callValue(Frame& f, Value fn, Value thisv, std::span<const Value> args, Object* superProto);
    void defineFunction(Frame& f, Body& b, size_t bodyStart, bool v2, size_t& next);
    void doGetUrl(Frame& f, std::string_view url, std::string_view target, int method);
    void gotoLabelOrFrame(Frame& f, Clip* c, Value frame, bool play, int bias);

public:
    // Handlers of the actions that run out of line (so that run() keeps a
    // small frame on deep recursion), found through kHandlers.
    void opAdd(Frame& f, Body& b);
    void opAdd2(Frame& f, Body& b);
    void opAnd(Frame& f, Body& b);
    void opBitAnd(Frame& f, Body& b);
    void opBitLShift(Frame& f, Body& b);
    void opBitOr(Frame& f, Body& b);
    void opBitRShift(Frame& f, Body& b);
    void opBitURShift(Frame& f, Body& b);
    void opBitXor(Frame& f, Body& b);
    void opCall(Frame& f, Body& b);
    void opCallFunction(Frame& f, Body& b);
    void opCallMethod(Frame& f, Body& b);
    void opCastOp(Frame& f, Body& b);
    void opCloneSprite(Frame& f, Body& b);
    void opConstantPool(Frame& f, Body& b);
    void opDefineLocal(Frame& f, Body& b);
    void opDefineLocal2(Frame& f, Body& b);
    void opDelete(Frame& f, Body& b);
    void opDelete2(Frame& f, Body& b);
    void opDivide(Frame& f, Body& b);
    void opEnumerate(Frame& f, Body& b);
    void opEnumerate2(Frame& f, Body& b);
    void opEquals(Frame& f, Body& b);
    void opEquals2(Frame& f, Body& b);
    void opExtends(Frame& f, Body& b);
    void opGetMember(Frame& f, Body& b);
    void opGetProperty(Frame& f, Body& b);
    void opGetURL(Frame& f, Body& b);
    void opGetURL2(Frame& f, Body& b);
    void opGetVariable(Frame& f, Body& b);
    void opGoToLabel(Frame& f, Body& b);
    void opGotoFrame(Frame& f, Body& b);
    void opGotoFrame2(Frame& f, Body& b);
    void opGreater(Frame& f, Body& b);
    void opImplementsOp(Frame& f, Body& b);
    void opInitArray(Frame& f, Body& b);
    void opInitObject(Frame& f, Body& b);
    void opInstanceOf(Frame& f, Body& b);
    void opLess(Frame& f, Body& b);
    void opLess2(Frame& f, Body& b);
    void opMBAsciiToChar(Frame& f, Body& b);
    void opMBCharToAscii(Frame& f, Body& b);
    void opMBStringExtract(Frame& f, Body& b);
    void opMBStringLength(Frame& f, Body& b);
    void opModulo(Frame& f, Body& b);
    void opMultiply(Frame& f, Body& b);
    void opNewMethod(Frame& f, Body& b);
    void opNewObject(Frame& f, Body& b);
    void opOr(Frame& f, Body& b);
    void opPush(Frame& f, Body& b);
    void opPushDuplicate(Frame& f, Body& b);
    void opRandomNumber(Frame& f, Body& b);
    void opRemoveSprite(Frame& f, Body& b);
    void opSetMember(Frame& f, Body& b);
    void opSetProperty(Frame& f, Body& b);
    void opSetTarget(Frame& f, Body& b);
    void opSetTarget2(Frame& f, Body& b);
    void opSetVariable(Frame& f, Body& b);
    void opStackSwap(Frame& f, Body& b);
    void opStartDrag(Frame& f, Body& b);
    void opStoreRegister(Frame& f, Body& b);
    void opStrictEquals(Frame& f, Body& b);
    void opStringAdd(Frame& f, Body& b);
    void opStringEquals(Frame& f, Body& b);
    void opStringGreater(Frame& f, Body& b);
    void opStringLess(Frame& f, Body& b);
    void opSubtract(Frame& f, Body& b);
    void opTargetPath(Frame& f, Body& b);
    void opToInteger(Frame& f, Body& b);
    void opTrace(Frame& f, Body& b);
    void opWaitForFrame(Frame& f, Body& b);

private:
    // Arguments popped for a call: a few inline, more on the heap.
    class ArgList {
    public:
        void add(Value v) {
            if (n_ < kInline)
                inline_[n_] = v;
            else {
                if (n_ == kInline)
                    more_.assign(inline_, inline_ + kInline);
                more_.push_back(v);
            }
            ++n_;
        }
        std::span<const Value> span() const {
            return n_ <= kInline ? std::span<const Value>(inline_, n_) : std::span<const Value>(more_);
        }

    private:
        static constexpr size_t kInline = 8;
        Value inline_[kInline];
        std::vector<Value> more_;
        size_t n_ = 0;
    };
    void popArgs(size_t n, ArgList& out) {
        for (size_t i = 0; i < n && (!vm.stack.empty() || i < 256); ++i)
            out.add(pop());
    }
    std::vector<Value> popArgs(size_t n) {
        std::vector<Value> args;
        args.reserve(std::min<size_t>(n, 256));
        for (size_t i = 0; i < n && (!vm.stack.empty() || i < 256); ++i)
            args.push_back(pop());
        return args;
    }
};

Value& Interp::reg(Frame& f, size_t r, bool& ok) {
    static Value scratch;
    if (r < f.regCount)
        return f.regs[r];
    if (r < 4)
        return vm.globalRegisters[r];
    ok = false;
    scratch = Value();
    return scratch;
}

bool Interp::splitVarPath(std::string_view name, std::string_view& path, std::string_view& var) {
    size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) {
        path = name.substr(0, colon);
        var = name.substr(colon + 1);
        return true;
    }
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        path = name.substr(0, dot);
        var = name.substr(dot + 1);
        return true;
    }
    return false;
}

Value Interp::resolvePath(Frame& f, std::string_view path, bool& ok) {
    ok = true;
    Value cur;
    bool cs = vm.caseSensitive();
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        Clip* r = vm.rootClip();
        cur = r ? Value::object(r->object()) : Value();
        i = 1;
    } else {
        cur = f.target ? Value::object(f.target) : Value();
    }
    bool first = true;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && path[j] != '/' && path[j] != '.' && path[j] != ':')
            ++j;
        std::string_view seg = path.substr(i, j - i);
        if (j + 1 < path.size() && path[j] == '.' && path[j + 1] == '.') {
            // ".." as a segment
            if (seg.empty()) {
                seg = "..";
                j += 2;
            }
        }
        i = j < path.size() ? j + 1 : j;
        if (seg.empty())
            continue;
        Object* o = cur.asObject();
        if (seg == "..") {
            Clip* c = vm.clipOf(cur);
            Clip* p = c ? c->parentClip() : nullptr;
            cur = p ? Value::object(p->object()) : Value();
        } else if (cs ? seg == "_root" : equalsNoCase(seg, "_root")) {
            Clip* r = vm.rootClip();
            cur = r ? Value::object(r->object()) : Value();
        } else if (cs ? seg == "this" : equalsNoCase(seg, "this")) {
            cur = first ? f.thisv : cur;
        } else if (seg.size() > 6 && equalsNoCase(seg.substr(0, 6), "_level")) {
            Clip* l = vm.host.levelClip(std::atoi(std::string(seg.substr(6)).c_str()));
            cur = l ? Value::object(l->object()) : Value();
        } else if (first && !(path[0] == '/')) {
            // The first name of a dot path is a variable in scope.
            Value v;
            if (!findVar(f, seg, v))
                v = o ? vm.get(o, seg) : Value();
            cur = v;
        } else {
            cur = o ? vm.get(o, seg) : Value();
        }
        first = false;
        if (!cur.isObject()) {
            ok = i >= path.size();
            if (!ok)
                return Value();
        }
    }
    return cur;
}

bool Interp::findVar(Frame& f, std::string_view name, Value& out, Object** holder) {
    bool cs = vm.caseSensitive();
    auto is = [&](const char* n) { return cs ? name == n : equalsNoCase(name, n); };
    if (is("this")) {
        out = f.thisSuppressed ? (f.target ? Value::object(f.target) : Value()) : f.thisv;
        return true;
    }
    if (is("_global") && vm.version() >= 6) { // SWF 5 has no _global: the name is a plain variable there
        out = Value::object(vm.global);
        return true;
    }
    if (is("_root")) {
        Clip* r = vm.rootClip();
        out = r ? Value::object(r->object()) : Value();
        return true;
    }
    if (name.size() > 6 && equalsNoCase(name.substr(0, 6), "_level")) {
        bool digits = true;
        for (char c : name.substr(6))
            digits = digits && c >= '0' && c <= '9';
        if (digits) {
            Clip* l = vm.host.levelClip(std::atoi(std::string(name.substr(6)).c_str()));
            out = l ? Value::object(l->object()) : Value();
            return true;
        }
    }
    const bool protoName = cs ? name == "__proto__" : equalsNoCase(name, "__proto__");
    for (Scope* s = f.scope; s; s = s->parent) {
        if (!protoName) {
            // A data property found where get() would read it: one lookup instead of has() and get().
            Object* o = s->obj;
            Object* at = nullptr;
            Object::Kind k = o->kind;
            bool plain = k != Object::Kind::Super && k != Object::Kind::Clip && k != Object::Kind::Array &&
                         k != Object::Kind::String;
            if (plain || (k == Object::Kind::Clip && o->clip)) {
                Property* p = vm.lookup(o, name, &at);
                if (!p) {
                    if (plain)
                        continue; // has() is false too
                } else if (!p->accessor && (plain || at == o)) {
                    out = p->value;
                    if (holder && s->parent)
                        *holder = o;
                    return true;
                }
            }
        }
        if (vm.has(s->obj, name)) {
            out = vm.get(s->obj, name);
            if (holder && s->parent)
                *holder = s->obj;
            return true;
        }
    }
    if (vm.has(vm.global, name)) {
        out = vm.get(vm.global, name);
        return true;
    }
    return false;
}

// A dot path ("a.b.c") that leads nowhere from the first scope holding its first name is
// looked for again from each scope further out, _global last: the first where it reaches an
// object (for a set: base is that object) or a defined value (for a get: base is the value) wins.
bool Interp::pathInOuterScopes(Frame& f, std::string_view path, std::string_view var, bool forSet,
                               Value& base) {
    if (path.empty() || path.find_first_of("/:") != std::string_view::npos)
        return false;
    const size_t dot = path.find('.');
    const std::string_view first = path.substr(0, dot);
    if (first.empty() || first[0] == '_' || equalsNoCase(first, "this"))
        return false; // _root, _global, _parent, _levelN and this name one object only
    auto tryFrom = [&](Object* o) {
        if (!vm.has(o, first))
            return false;
        Value cur = vm.get(o, first);
        std::string_view rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        while (!rest.empty() && cur.isObject()) {
            const size_t d = rest.find('.');
            cur = vm.get(cur, rest.substr(0, d));
            rest = d == std::string_view::npos ? std::string_view() : rest.substr(d + 1);
        }
        if (!rest.empty() || !cur.isObject())
            return false;
        if (forSet) {
            base = cur;
            return true;
        }
        base = vm.get(cur, var); // a get answers the value itself
        return !base.isUndefined();
    };
    for (Scope* s = f.scope; s; s = s->parent)
        if (tryFrom(s->obj))
            return true;
    return vm.version() >= 6 && tryFrom(vm.global);
}

Value Interp::getVariable(Frame& f, std::string_view name) {
    std::string_view path, var;
    if (splitVarPath(name, path, var)) {
        bool ok;
        Value base = resolvePath(f, path, ok);
        Value v = ok && base.isObject() ? vm.get(base, var) : Value();
        Value outer;
        if (v.isUndefined() && pathInOuterScopes(f, path, var, false, outer))
            return outer;
        return v;
    }
    if (name.find('/') != std::string_view::npos) {
        bool ok;
        Value v = resolvePath(f, name, ok);
        return ok ? v : Value();
    }
    Value v;
    findVar(f, name, v);
    return v;
}

void Interp::setVariable(Frame& f, std::string_view name, Value v) {
    std::string_view path, var;
    if (splitVarPath(name, path, var)) {
        bool ok;
        Value base = resolvePath(f, path, ok);
        if (!ok || !base.isObject())
            ok = pathInOuterScopes(f, path, var, true, base);
        if (ok && base.isObject())
            vm.set(base.asObject(), var, v);
        return;
    }
    for (Scope* s = f.scope; s; s = s->parent) {
        if (!s->parent || vm.has(s->obj, name)) {
            vm.set(s->obj, name, v);
            return;
        }
    }
}

Clip* Interp::clipFromTargetValue(Frame& f, Value v) {
    if (Clip* c = vm.clipOf(v))
        return c;
    std::string t = vm.toString(v);
    if (t.empty())
        return targetClip(f);
    bool ok;
    Value r = resolvePath(f, t, ok);
    return ok ? vm.clipOf(r) : nullptr;
}

Value Interp::callValue(Frame& f, Value fn, Value thisv, std::span<const Value> args, Object* superProto) {
    Object* fo = fn.asObject();
    if (fo && fo->kind == Object::Kind::Super) {
        // super(...) calls the __constructor__ of the prototype the running
        // method was found on (Extends puts the base class there); that
        // constructor runs one prototype further up.
        Object* base = fo->superBase;
        Value ctor = base ? vm.get(base, "__constructor__") : Value();
        if (!ctor.isObject() && fo->superProto)
            ctor = vm.get(fo->superProto, "constructor");
        if (ctor.asObject() && ctor.asObject()->kind == Object::Kind::Super)
            return Value();
        return callValue(f, ctor, fo->superThis, args, fo->superProto);
    }
    if (!fo || fo->kind != Object::Kind::Function)
        return Value();
    Function* func = static_cast<Function*>(fo);
    if (func->native)
        return vm.call(fn, thisv, args);
    return callScriptFunction(vm, func, thisv, args, superProto);
}

void Interp::doGetUrl(Frame& f, std::string_view url, std::string_view target, int method) {
    if (url.size() >= 10 && equalsNoCase(url.substr(0, 10), "FSCommand:")) {
        vm.host.fscommand(url.substr(10), target);
        return;
    }
    (void)f;
    vm.host.getUrl(url, target, method);
}

void Interp::gotoLabelOrFrame(Frame&, Clip* c, Value frame, bool play, int bias) {
    if (!c)
        return;
    if (frame.isString()) {
        const std::string& s = frame.asString();
        // "label", "3", or "target:frame".
        std::string_view fs = s;
        size_t colon = fs.rfind(':');
        if (colon != std::string_view::npos)
            fs = fs.substr(colon + 1);
        double d = stringToNumber(fs, vm.version());
        if (!std::isnan(d)) {
            c->gotoFrame(int(d) + bias, play);
            return;
        }
        c->gotoLabel(fs, play);
        return;
    }
    double d = vm.toNumber(frame);
    if (std::isnan(d))
        return;
    c->gotoFrame(int(d) + bias, play);
}

void Interp::defineFunction(Frame& f, Body& b, size_t bodyStart, bool v2, size_t& next) {
    auto fc = std::make_shared<FunctionCode>();
    fc->block = f.code;
    fc->name = b.str();
    uint16_t numParams = b.u16();
    fc->v2 = v2;
    fc->version = f.version;
    if (v2) {
        fc->registerCount = b.u8();
        fc->flags = b.u16();
    }
    for (uint16_t i = 0; i < numParams && b.ok; ++i) {
        FunctionCode::Param p;
        if (v2)
            p.reg = b.u8();
        p.name = b.str();
        fc->params.push_back(std::move(p));
    }
    uint16_t codeSize = b.u16();
    if (!b.ok)
        vm.abort("truncated DefineFunction");
    (void)bodyStart;
    fc->begin = next;
    fc->end = next + codeSize;
    if (fc->end > f.code.size())
        vm.abort("function body past the end of the block");
    next = fc->end;
    Function* fn = vm.heap.make<Function>(vm.protos.function);
    fn->code = fc;
    fn->scope = f.scope;
    fn->pool = f.pool;
    fn->target = f.target;
    Object* proto = vm.newObject();
    proto->put("constructor", Value::object(fn), DontEnum);
    fn->put("prototype", Value::object(proto), DontEnum);
    fn->put("constructor", vm.get(vm.global, "Function"), DontEnum);
    Value fv = Value::object(fn);
    if (fc->name.empty()) {
        push(fv);
    } else if (f.activation) {
        vm.set(f.activation, fc->name, fv);
    } else {
        setVariable(f, fc->name, fv);
    }
}

// GotoFrame
void Interp::opGotoFrame(Frame& f, Body& b) {
    Clip* tc = nullptr;
    uint16_t frame = b.u16();
    if ((tc = targetClip(f)))
        tc->gotoFrame(int(frame) + 1, false);
}

// GetURL
void Interp::opGetURL(Frame& f, Body& b) {
    std::string url = b.str();
    std::string target = b.str();
    doGetUrl(f, url, target, 0);
}

// WaitForFrame: frames are always loaded here
void Interp::opWaitForFrame(Frame&, Body& b) {
    b.u16();
    b.u8();
}

// SetTarget
void Interp::opSetTarget(Frame& f, Body& b) {
    std::string t = b.str();
    Object* base = f.scope ? nullptr : nullptr;
    (void)base;
    Clip* c = nullptr;
    if (t.empty()) {
        c = vm.currentClip;
        f.target = c ? c->object() : f.target;
    } else {
        bool ok;
        Value r = resolvePath(f, t, ok);
        c = vm.clipOf(r);
        if (c)
            f.target = c->object();
        else if (!vm.caseSensitive() || true)
            vm.host.diagnostic("SetTarget: no clip at " + t);
    }
    if (!f.activation)
        f.scope = vm.heap.make<Scope>(f.target, nullptr);
}

// GoToLabel
void Interp::opGoToLabel(Frame& f, Body& b) {
    Clip* tc = nullptr;
    std::string label = b.str();
    if ((tc = targetClip(f)))
        tc->gotoLabel(label, false);
}

// Add
void Interp::opAdd(Frame&, Body&) {
    Value bv = pop(), av = pop();
    double x = vm.toNumber(av), y = vm.toNumber(bv);
    push(num(x + y));
}

void Interp::opSubtract(Frame&, Body&) {
    Value bv = pop(), av = pop();
    double x = vm.toNumber(av), y = vm.toNumber(bv);
    push(num(x - y));
}

void Interp::opMultiply(Frame&, Body&) {
    Value bv = pop(), av = pop();
    double x = vm.toNumber(av), y = vm.toNumber(bv);
    push(num(x * y));
}

// Divide
void Interp::opDivide(Frame& f, Body&) {
    Value bv = pop(), av = pop();
    double x = vm.toNumber(av), y = vm.toNumber(bv);
    if (y == 0 && f.version < 5)
        push(vm.str("#ERROR#"));
    else
        push(num(x / y));
}

// Equals (numeric): the right operand converts first
void Interp::opEquals(Frame& f, Body&) {
    Value bv = pop(), av = pop();
    double y = vm.toNumber(bv), x = vm.toNumber(av);
    push(boolean(f, x == y));
}

// Less (numeric)
void Interp::opLess(Frame& f, Body&) {
    Value bv = pop(), av = pop();
    double x = vm.toNumber(av), y = vm.toNumber(bv);
    push(boolean(f, x < y));
}

// And
void Interp::opAnd(Frame& f, Body&) {
    Value bv = pop(), av = pop();
    bool x = vm.toBoolean(av), y = vm.toBoolean(bv);
    push(boolean(f, x && y));
}

void Interp::opOr(Frame& f, Body&) {
    Value bv = pop(), av = pop();
    bool x = vm.toBoolean(av), y = vm.toBoolean(bv);
    push(boolean(f, x || y));
}

// StringEquals
void Interp::opStringEquals(Frame& f, Body&) {
    Value bv = pop(), av = pop();
    std::string x = vm.toString(av), y = vm.toString(bv);
    push(boolean(f, x == y));
}

// StringLength MBStringLength
void Interp::opMBStringLength(Frame&, Body&) {
    Value s = vm.toStringValue(pop());
    push(vm.get(s, "length"));
}

// StringExtract MBStringExtract
void Interp::opMBStringExtract(Frame&, Body&) {
    int count = vm.toInt(pop());
    int index = vm.toInt(pop());
    Value s = vm.toStringValue(pop());
    Value args[] = {num(index - 1), num(count)};
    if (index < 1)
        args[0] = num(0);
    push(count < 0 ? vm.callMethod(s, "substr", std::span<const Value>(args, 1))
                   : vm.callMethod(s, "substr", args));
}

// ToInteger
void Interp::opToInteger(Frame&, Body&) {
    push(num(toInt32(vm.toNumber(pop()))));
}

// GetVariable
void Interp::opGetVariable(Frame& f, Body&) {
    std::string scratch;
    push(getVariable(f, nameOf(pop(), scratch)));
}

// SetVariable
void Interp::opSetVariable(Frame& f, Body&) {
    Value v = pop();
    std::string scratch;
    std::string_view name = nameOf(pop(), scratch);
    setVariable(f, name, v);
}

// SetTarget2
void Interp::opSetTarget2(Frame& f, Body&) {
    Value t = pop();
    Clip* c = nullptr;
    if (t.isObject())
        c = vm.clipOf(t);
    else {
        std::string s = vm.toString(t);
        if (s.empty())
            c = vm.currentClip;
        else {
            bool ok;
            c = vm.clipOf(resolvePath(f, s, ok));
        }
    }
    if (c)
        f.target = c->object();
    else
        vm.host.diagnostic("SetTarget2: no clip");
    if (!f.activation)
        f.scope = vm.heap.make<Scope>(f.target, nullptr);
}

// StringAdd
void Interp::opStringAdd(Frame&, Body&) {
    Value bv = pop(), av = pop();
    std::string x = vm.toString(av), y = vm.toString(bv);
    push(vm.str(x + y));
}

// A property index that is no number (NaN) names no property.
int propertyIndex(Vm& vm, Value v) {
    double d = vm.toNumber(v);
    return std::isnan(d) ? -1 : toInt32(d);
}

// GetProperty
void Interp::opGetProperty(Frame& f, Body&) {
    int index = propertyIndex(vm, pop());
    Value t = pop();
    Clip* c = clipFromTargetValue(f, t);
    if (c && index >= 0 && index < int(ClipProp::Count))
        push(c->getProperty(vm, ClipProp(index)));
    else
        push(Value());
}

// SetProperty
void Interp::opSetProperty(Frame& f, Body&) {
    Value v = pop();
    int index = propertyIndex(vm, pop());
    Value t = pop();
    Clip* c = clipFromTargetValue(f, t);
    if (c && index >= 0 && index < int(ClipProp::Count))
        c->setProperty(vm, ClipProp(index), v);
}

// CloneSprite
void Interp::opCloneSprite(Frame& f, Body&) {
    Value depth = pop();
    Value tgt = pop();
    Value src = pop();
    Clip* c = clipFromTargetValue(f, src);
    if (c) {
        Value args[] = {tgt, num(vm.toNumber(depth) - 16384)};
        vm.callMethod(Value::object(c->object()), "duplicateMovieClip", args);
    }
}

// RemoveSprite
void Interp::opRemoveSprite(Frame& f, Body&) {
    Clip* c = clipFromTargetValue(f, pop());
    if (c)
        vm.callMethod(Value::object(c->object()), "removeMovieClip", {});
}

// Trace
void Interp::opTrace(Frame&, Body&) {
    Value v = pop();
    vm.host.output(v.isUndefined() ? "undefined" : vm.toString(v));
}

// StartDrag
void Interp::opStartDrag(Frame& f, Body&) {
    Value target = pop();
    Value lock = pop();
    std::vector<Value> args{lock};
    if (vm.toBoolean(pop())) {
        Value bottom = pop(), right = pop(), top = pop(), left = pop();
        args.insert(args.end(), {left, top, right, bottom});
    }
    if (Clip* c = clipFromTargetValue(f, target))
        vm.callMethod(Value::object(c->object()), "startDrag", args);
}

// StringLess
void Interp::opStringLess(Frame& f, Body&) {
    Value bv = pop(), av = pop();
    std::string x = vm.toString(av), y = vm.toString(bv);
    push(boolean(f, x < y));
}

// RandomNumber
void Interp::opRandomNumber(Frame&, Body&) {
    int32_t max = vm.toInt(pop());
    static std::mt19937 rng(12345);
    push(num(max > 0 ? double(rng() % uint32_t(max)) : 0));
}

// CharToAscii MBCharToAscii
void Interp::opMBCharToAscii(Frame&, Body&) {
    std::string s = vm.toString(pop());
    Value sv = vm.str(s);
    Value args[] = {num(0)};
    Value r = vm.callMethod(sv, "charCodeAt", args);
    push(s.empty() ? num(0) : r);
}

// AsciiToChar MBAsciiToChar
void Interp::opMBAsciiToChar(Frame&, Body&) {
    Value args[] = {pop()};
    push(vm.call(vm.get(vm.get(vm.global, "String"), "fromCharCode"), Value(), args));
}

// Push
void Interp::opPush(Frame& f, Body& b) {
    while (b.pos < b.end) {
        uint8_t type = b.u8();
        switch (type) {
        case 0:
            push(vm.str(b.str()));
            break;
        case 1: {
            uint32_t u = b.u32();
            float fl;
            std::memcpy(&fl, &u, 4);
            push(num(double(fl)));
            break;
        }
        case 2:
            push(Value::null());
            break;
        case 3:
            push(Value());
            break;
        case 4: {
            uint8_t r = b.u8();
            bool ok = true;
            Value v = reg(f, r, ok);
            push(ok ? v : Value());
            break;
        }
        case 5:
            push(Value::boolean(b.u8() != 0));
            break;
        case 6: {
            uint64_t hi = b.u32();
            uint64_t lo = b.u32();
            uint64_t bits = hi << 32 | lo;
            double d;
            std::memcpy(&d, &bits, 8);
            push(num(d));
            break;
        }
        case 7:
            push(num(double(int32_t(b.u32()))));
            break;
        case 8:
        case 9: {
            size_t i = type == 8 ? b.u8() : b.u16();
            if (!b.ok)
                break;
            if (!f.pool || i >= f.pool->items.size()) {
                vm.abort("constant pool index " + std::to_string(i) + " past its end");
            }
            push(f.pool->items[i]);
            break;
        }
        default:
            vm.abort("unknown Push type " + std::to_string(type));
        }
        if (!b.ok)
            vm.abort("truncated Push");
    }
}

// GetURL2
void Interp::opGetURL2(Frame& f, Body& b) {
    uint8_t flags = b.u8();
    Value target = pop();
    Value url = pop();
    // The two low bits are the method; the host also sees the load-target (0x40)
    // and load-variables (0x80) flags.
    int method = flags & 0xC3;
    if (flags & 0x40) {
        vm.host.getUrl(vm.toString(url), vm.toString(target), method);
    } else {
        doGetUrl(f, vm.toString(url), vm.toString(target), method);
    }
}

// Call: run a frame's actions of a clip
void Interp::opCall(Frame&, Body&) {
    Value frame = pop();
    (void)frame;
}

// GotoFrame2
void Interp::opGotoFrame2(Frame& f, Body& b) {
    uint8_t flags = b.u8();
    int bias = (flags & 2) ? b.u16() : 0;
    Value frame = pop();
    Clip* c = targetClip(f);
    if (frame.isString()) {
        std::string s = frame.asString();
        size_t colon = s.rfind(':');
        if (colon != std::string::npos) {
            bool ok;
            c = vm.clipOf(resolvePath(f, s.substr(0, colon), ok));
        }
    }
    gotoLabelOrFrame(f, c, frame, flags & 1, bias);
}

// Delete
void Interp::opDelete(Frame&, Body&) {
    std::string name = vm.toString(pop());
    Value obj = pop();
    Object* o = vm.toObject(obj);
    push(Value::boolean(o ? vm.remove(o, name) : false));
}

// Delete2
void Interp::opDelete2(Frame& f, Body&) {
    std::string name = vm.toString(pop());
    std::string_view path, var;
    if (size_t cut = name.find_last_of(".:"); cut != std::string::npos && cut > 0 && cut + 1 < name.size()) {
        // "o.a" and "o:a" delete a member of the object the path names.
        path = std::string_view(name).substr(0, cut);
        var = std::string_view(name).substr(cut + 1);
        bool ok;
        Value base = resolvePath(f, path, ok);
        if (!base.isObject() && !base.isNullish())
            vm.host.output(
                "Parameters of primitive types are no longer coerced into the required type - Object.");
        Object* o = ok ? base.asObject() : nullptr;
        push(Value::boolean(o ? vm.remove(o, var) : false));
        return;
    }
    bool done = false;
    for (Scope* s = f.scope; s && !done; s = s->parent) {
        if (s->obj->own(name, vm.caseSensitive())) {
            push(Value::boolean(vm.remove(s->obj, name)));
            done = true;
        }
    }
    if (!done) {
        if (vm.global->own(name, vm.caseSensitive()))
            push(Value::boolean(vm.remove(vm.global, name)));
        else
            push(Value::boolean(false));
    }
}

// DefineLocal
void Interp::opDefineLocal(Frame& f, Body&) {
    Value v = pop();
    std::string scratch;
    std::string_view name = nameOf(pop(), scratch);
    if (f.activation)
        vm.set(f.activation, name, v);
    else
        setVariable(f, name, v);
}

// DefineLocal2
void Interp::opDefineLocal2(Frame& f, Body&) {
    std::string name = vm.toString(pop());
    if (f.activation) {
        if (!f.activation->own(name, vm.caseSensitive()))
            vm.set(f.activation, name, Value());
    } else if (f.target && !vm.has(f.target, name)) {
        vm.set(f.target, name, Value());
    }
}

// CallFunction
void Interp::opCallFunction(Frame& f, Body&) {
    std::string scratch;
    std::string_view name = nameOf(pop(), scratch);
    size_t n = size_t(std::max(0.0, std::min(vm.toNumber(pop()), 65535.0)));
    ArgList args;
    popArgs(n, args);
    // A function found on a With object or an activation is called on that
    // object; one found on the timeline or _global on the timeline.
    Value fn;
    Object* holder = nullptr;
    std::string_view path, var;
    if (splitVarPath(name, path, var) || name.find('/') != std::string_view::npos)
        fn = getVariable(f, name);
    else
        findVar(f, name, fn, &holder);
    Value thisv = holder ? Value::object(holder) : f.target ? Value::object(f.target) : Value();
    push(callValue(f, fn, thisv, args.span(), nullptr));
}

// Modulo
void Interp::opModulo(Frame&, Body&) {
    Value bv = pop(), av = pop();
    double x = vm.toNumber(av), y = vm.toNumber(bv);
    push(num(std::fmod(x, y)));
}

// NewObject
void Interp::opNewObject(Frame& f, Body&) {
    std::string name = vm.toString(pop());
    size_t n = size_t(std::max(0.0, std::min(vm.toNumber(pop()), 65535.0)));
    std::vector<Value> args = popArgs(n);
    Value ctor = getVariable(f, name);
    push(vm.construct(ctor, args));
}

// InitArray
void Interp::opInitArray(Frame&, Body&) {
    double dn = vm.toNumber(pop());
    if (!(dn >= 0 && dn <= 2147483647.0)) {
        push(Value());
        return;
    }
    size_t n = size_t(std::min(dn, double(vm.stack.size()) + 256));
    std::vector<Value> items = popArgs(n);
    push(Value::object(vm.newArray(items)));
}

// InitObject
void Interp::opInitObject(Frame&, Body&) {
    double dn = vm.toNumber(pop());
    if (!(dn >= 0 && dn <= 2147483647.0)) {
        push(Value());
        return;
    }
    size_t n = size_t(dn);
    Object* o = vm.newObject();
    std::vector<std::pair<Value, Value>> pairs;
    for (size_t i = 0; i < n && !vm.stack.empty(); ++i) {
        Value v = pop();
        Value k = pop();
        pairs.emplace_back(k, v);
    }
    // Set in the order popped (last pair first), so for-in lists the pairs as written.
    for (auto& kv : pairs)
        vm.set(o, vm.toString(kv.first), kv.second);
    push(Value::object(o));
}

// TargetPath
void Interp::opTargetPath(Frame&, Body&) {
    Value v = pop();
    Clip* c = vm.clipOf(v);
    push(c ? vm.str(targetPath(c)) : Value());
}

// Enumerate
void Interp::opEnumerate(Frame& f, Body&) {
    std::string name = vm.toString(pop());
    Value o = getVariable(f, name);
    push(Value::null());
    if (Object* obj = o.asObject()) {
        std::vector<std::string> names = vm.enumerate(obj);
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            push(vm.str(*it));
    }
}

// Enumerate2
void Interp::opEnumerate2(Frame&, Body&) {
    Value o = pop();
    push(Value::null());
    if (Object* obj = o.asObject()) {
        std::vector<std::string> names = vm.enumerate(obj);
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            push(vm.str(*it));
    }
}

// Add2
void Interp::opAdd2(Frame&, Body&) {
    Value b2 = pop(), a2 = pop();
    Value pb = vm.toPrimitive(b2), pa = vm.toPrimitive(a2);
    if (pa.isString() || pb.isString()) {
        std::string sa = pa.isObject() ? vm.toString(a2) : vm.toString(pa);
        std::string sb = pb.isObject() ? vm.toString(b2) : vm.toString(pb);
        push(vm.str(sa + sb));
    } else {
        double x = pa.isObject() ? vm.toNumber(a2) : vm.toNumber(pa);
        double y = pb.isObject() ? vm.toNumber(b2) : vm.toNumber(pb);
        push(num(x + y));
    }
}

// Less2
void Interp::opLess2(Frame&, Body&) {
    Value b2 = pop(), a2 = pop();
    push(vm.lessThan(a2, b2));
}

// Greater
void Interp::opGreater(Frame&, Body&) {
    Value b2 = pop(), a2 = pop();
    push(vm.lessThan(b2, a2));
}

// Equals2
void Interp::opEquals2(Frame&, Body&) {
    Value b2 = pop(), a2 = pop();
    push(Value::boolean(vm.looseEquals(a2, b2)));
}

// StrictEquals
void Interp::opStrictEquals(Frame&, Body&) {
    Value b2 = pop(), a2 = pop();
    push(Value::boolean(vm.strictEquals(a2, b2)));
}

// StringGreater
void Interp::opStringGreater(Frame&, Body&) {
    Value bv = pop(), av = pop();
    std::string x = vm.toString(av), y = vm.toString(bv);
    push(Value::boolean(x > y));
}

// PushDuplicate
void Interp::opPushDuplicate(Frame&, Body&) {
    Value v = pop();
    push(v);
    push(v);
}

// StackSwap
void Interp::opStackSwap(Frame&, Body&) {
    Value a2 = pop(), b2 = pop();
    push(a2);
    push(b2);
}

// GetMember
void Interp::opGetMember(Frame&, Body&) {
    Value name = pop();
    Value obj = pop();
    std::string scratch;
    push(vm.get(obj, nameOf(name, scratch)));
}

// SetMember
void Interp::opSetMember(Frame&, Body&) {
    Value v = pop();
    Value name = pop();
    Value obj = pop();
    if (Object* o = obj.asObject()) {
        std::string scratch;
        std::string_view key = nameOf(name, scratch);
        if (!key.empty()) // a member with an empty name is never made
            vm.set(o, key, v);
    }
}

// CallMethod
void Interp::opCallMethod(Frame& f, Body&) {
    Value name = pop();
    Value obj = pop();
    size_t n = size_t(std::max(0.0, std::min(vm.toNumber(pop()), 65535.0)));
    ArgList argList;
    popArgs(n, argList);
    const std::span<const Value> args = argList.span();
    std::string scratch;
    std::string_view mname = name.isUndefined() ? std::string_view() : nameOf(name, scratch);
    Object* o = obj.asObject();
    if (mname.empty()) {
        push(callValue(f, obj, Value(), args, nullptr));
        return;
    }
    if (o && o->kind == Object::Kind::Super) {
        Object* holder = nullptr;
        vm.lookup(o->superProto, mname, &holder);
        Value fn = vm.get(o->superProto, mname);
        push(callValue(f, fn, o->superThis, args, holder));
        return;
    }
    Value thisv = obj;
    Object* holder = nullptr;
    if (!o && !obj.isNullish()) {
        o = vm.toObject(obj);
        thisv = Value::object(o);
    }
    if (o)
        vm.lookup(o, mname, &holder);
    Value fn = vm.get(obj, mname);
    if (!fn.isObject() && o && !vm.caseSensitive() && false)
        return;
    push(callValue(f, fn, thisv, args, holder));
}

// NewMethod
void Interp::opNewMethod(Frame&, Body&) {
    Value name = pop();
    Value obj = pop();
    size_t n = size_t(std::max(0.0, std::min(vm.toNumber(pop()), 65535.0)));
    std::vector<Value> args = popArgs(n);
    std::string mname = name.isUndefined() ? std::string() : vm.toString(name);
    Value ctor = mname.empty() ? obj : vm.get(obj, mname);
    push(vm.construct(ctor, args));
}

void Interp::opBitAnd(Frame&, Body&) {
    int32_t y = vm.toInt(pop()), x = vm.toInt(pop());
    push(num(x & y));
}

void Interp::opBitOr(Frame&, Body&) {
    int32_t y = vm.toInt(pop()), x = vm.toInt(pop());
    push(num(x | y));
}

void Interp::opBitXor(Frame&, Body&) {
    int32_t y = vm.toInt(pop()), x = vm.toInt(pop());
    push(num(x ^ y));
}

void Interp::opBitLShift(Frame&, Body&) {
    int32_t y = vm.toInt(pop()), x = vm.toInt(pop());
    push(num(double(int32_t(uint32_t(x) << (y & 31)))));
}

void Interp::opBitRShift(Frame&, Body&) {
    int32_t y = vm.toInt(pop()), x = vm.toInt(pop());
    push(num(double(x >> (y & 31))));
}

void Interp::opBitURShift(Frame&, Body&) {
    int32_t y = vm.toInt(pop());
    uint32_t x = uint32_t(vm.toInt(pop()));
    push(num(double(x >> (y & 31))));
}

// StoreRegister
void Interp::opStoreRegister(Frame& f, Body& b) {
    uint8_t r = b.u8();
    if (!b.ok)
        vm.abort("truncated StoreRegister");
    Value v = vm.stack.empty() ? Value() : vm.stack.back();
    bool ok = true;
    Value& slot = reg(f, r, ok);
    if (ok)
        slot = v;
}

// ConstantPool
void Interp::opConstantPool(Frame& f, Body& b) {
    uint16_t count = b.u16();
    Pool* p = vm.heap.make<Pool>();
    for (uint16_t i = 0; i < count && b.ok; ++i)
        p->items.push_back(vm.str(b.str()));
    if (!b.ok)
        vm.abort("truncated ConstantPool");
    f.pool = p;
    vm.lastPool = p;
}

// InstanceOf
void Interp::opInstanceOf(Frame&, Body&) {
    Value ctor = pop();
    Value v = pop();
    push(Value::boolean(vm.instanceOf(v, ctor.asObject())));
}

// Extends
void Interp::opExtends(Frame& f, Body&) {
    Value super = pop();
    Value sub = pop();
    Object* so = sub.asObject();
    Object* sup = super.asObject();
    if (so && sup) {
        Object* proto = vm.newObject(vm.get(sup, "prototype").asObject());
        proto->put("__constructor__", super, DontEnum);
        if (f.version < 7)
            proto->put("constructor", super, DontEnum);
        vm.set(so, "prototype", Value::object(proto));
    }
}

// CastOp
void Interp::opCastOp(Frame&, Body&) {
    Value v = pop();
    Value ctor = pop();
    push(vm.instanceOf(v, ctor.asObject()) ? v : Value::null());
}

// ImplementsOp
void Interp::opImplementsOp(Frame&, Body&) {
    Value ctor = pop();
    size_t n = size_t(std::max(0.0, std::min(vm.toNumber(pop()), 65535.0)));
    std::vector<Value> itfs = popArgs(n);
    Object* proto = ctor.isObject() ? vm.get(ctor, "prototype").asObject() : nullptr;
    if (proto)
        for (Value& i : itfs)
            if (Object* io = i.asObject())
                proto->interfaces.push_back(io);
}

using Handler = void (Interp::*)(Frame&, Body&);
// The out-of-line handlers by action code; the rest are cases of run().
constexpr std::array<Handler, 256> kHandlers = [] {
    std::array<Handler, 256> t{};
    t[0x0A] = &Interp::opAdd;
    t[0x0B] = &Interp::opSubtract;
    t[0x0C] = &Interp::opMultiply;
    t[0x0D] = &Interp::opDivide;
    t[0x0E] = &Interp::opEquals;
    t[0x0F] = &Interp::opLess;
    t[0x10] = &Interp::opAnd;
    t[0x11] = &Interp::opOr;
    t[0x13] = &Interp::opStringEquals;
    t[0x14] = &Interp::opMBStringLength;
    t[0x15] = &Interp::opMBStringExtract;
    t[0x18] = &Interp::opToInteger;
    t[0x1C] = &Interp::opGetVariable;
    t[0x1D] = &Interp::opSetVariable;
    t[0x20] = &Interp::opSetTarget2;
    t[0x21] = &Interp::opStringAdd;
    t[0x22] = &Interp::opGetProperty;
    t[0x23] = &Interp::opSetProperty;
    t[0x24] = &Interp::opCloneSprite;
    t[0x25] = &Interp::opRemoveSprite;
    t[0x26] = &Interp::opTrace;
    t[0x27] = &Interp::opStartDrag;
    t[0x29] = &Interp::opStringLess;
    t[0x2B] = &Interp::opCastOp;
    t[0x2C] = &Interp::opImplementsOp;
    t[0x30] = &Interp::opRandomNumber;
    t[0x31] = &Interp::opMBStringLength;
    t[0x32] = &Interp::opMBCharToAscii;
    t[0x33] = &Interp::opMBAsciiToChar;
    t[0x35] = &Interp::opMBStringExtract;
    t[0x36] = &Interp::opMBCharToAscii;
    t[0x37] = &Interp::opMBAsciiToChar;
    t[0x3A] = &Interp::opDelete;
    t[0x3B] = &Interp::opDelete2;
    t[0x3C] = &Interp::opDefineLocal;
    t[0x3D] = &Interp::opCallFunction;
    t[0x3F] = &Interp::opModulo;
    t[0x40] = &Interp::opNewObject;
    t[0x41] = &Interp::opDefineLocal2;
    t[0x42] = &Interp::opInitArray;
    t[0x43] = &Interp::opInitObject;
    t[0x45] = &Interp::opTargetPath;
    t[0x46] = &Interp::opEnumerate;
    t[0x47] = &Interp::opAdd2;
    t[0x48] = &Interp::opLess2;
    t[0x49] = &Interp::opEquals2;
    t[0x4C] = &Interp::opPushDuplicate;
    t[0x4D] = &Interp::opStackSwap;
    t[0x4E] = &Interp::opGetMember;
    t[0x4F] = &Interp::opSetMember;
    t[0x52] = &Interp::opCallMethod;
    t[0x53] = &Interp::opNewMethod;
    t[0x54] = &Interp::opInstanceOf;
    t[0x55] = &Interp::opEnumerate2;
    t[0x60] = &Interp::opBitAnd;
    t[0x61] = &Interp::opBitOr;
    t[0x62] = &Interp::opBitXor;
    t[0x63] = &Interp::opBitLShift;
    t[0x64] = &Interp::opBitRShift;
    t[0x65] = &Interp::opBitURShift;
    t[0x66] = &Interp::opStrictEquals;
    t[0x67] = &Interp::opGreater;
    t[0x68] = &Interp::opStringGreater;
    t[0x69] = &Interp::opExtends;
    t[0x81] = &Interp::opGotoFrame;
    t[0x83] = &Interp::opGetURL;
    t[0x87] = &Interp::opStoreRegister;
    t[0x88] = &Interp::opConstantPool;
    t[0x8A] = &Interp::opWaitForFrame;
    t[0x8B] = &Interp::opSetTarget;
    t[0x8C] = &Interp::opGoToLabel;
    t[0x96] = &Interp::opPush;
    t[0x9A] = &Interp::opGetURL2;
    t[0x9E] = &Interp::opCall;
    t[0x9F] = &Interp::opGotoFrame2;
    return t;
}();

Completion Interp::run(Frame& f, size_t begin, size_t end) {
    const std::span<const uint8_t> code = f.code;
    size_t pc = begin;
    for (;;) {
        if (pc >= end) {
            if (pc == end)
                return {Flow::Normal, 0};
            return {Flow::JumpOut, pc};
        }
        if (++vm.actionCount > vm.actionLimit)
            vm.abort("script time-out");
        if ((vm.actionCount & 0xFFF) == 0 && vm.heap.bytes() > vm.limits.maxHeapBytes)
            vm.abort("heap cap reached");
        uint8_t op = code[pc];
        if (op == 0)
            return {Flow::End, 0};
        size_t bodyStart = pc + 1;
        size_t len = 0;
        if (op & 0x80) {
            if (pc + 3 > code.size())
                vm.abort("truncated action header");
            len = size_t(code[pc + 1] | (code[pc + 2] << 8));
            bodyStart = pc + 3;
            if (bodyStart + len > code.size())
                vm.abort("action length past the end of the block");
        }
        size_t next = bodyStart + len;
        Body b{code, bodyStart, next};
        if (Handler h = kHandlers[op]) {
            (this->*h)(f, b);
            pc = next;
            continue;
        }
        Clip* tc = nullptr;

        switch (op) {
        // ---- SWF 3: timeline control ----
        case 0x04: // NextFrame
            if ((tc = targetClip(f)))
                tc->gotoFrame(tc->currentFrame() + 1, false);
            break;
        case 0x05: // PrevFrame
            if ((tc = targetClip(f)))
                tc->gotoFrame(tc->currentFrame() - 1, false);
            break;
        case 0x06: // Play
            if ((tc = targetClip(f)))
                tc->play();
            break;
        case 0x07: // Stop
            if ((tc = targetClip(f)))
                tc->stop();
            break;
        case 0x08: // ToggleQuality
            break;
        case 0x09: // StopSounds
            vm.host.stopSound(0);
            break;
        case 0x8D: // WaitForFrame2
            b.u8();
            pop();
            break;

        // ---- SWF 4: arithmetic, strings, variables ----
        case 0x12: // Not
            push(boolean(f, !vm.toBoolean(pop())));
            break;
        case 0x17: // Pop
            pop();
            break;
        case 0x28: // EndDrag
            if (Clip* c = targetClip(f))
                vm.callMethod(Value::object(c->object()), "stopDrag", {});
            break;
        case 0x34: // GetTime
            push(num(std::floor(vm.host.timerMs())));
            break;
        case 0x99: { // Jump
            int16_t off = int16_t(b.u16());
            if (!b.ok)
                vm.abort("truncated Jump");
            long long t = (long long)next + off;
            if (t < 0)
                vm.abort("jump before the start of the block");
            next = size_t(t);
            if (next > code.size())
                return {Flow::End, 0}; // past the end: the script ends
            break;
        }
        case 0x9D: { // If
            int16_t off = int16_t(b.u16());
            if (!b.ok)
                vm.abort("truncated If");
            if (vm.toBoolean(pop())) {
                long long t = (long long)next + off;
                if (t < 0)
                    vm.abort("jump before the start of the block");
                next = size_t(t);
                if (next > code.size())
                    return {Flow::End, 0};
            }
            break;
        }

        // ---- SWF 5 ----
        case 0x3E: // Return
            f.returnValue = pop();
            return {Flow::Return, 0};
        case 0x44: // TypeOf
            push(vm.str(vm.typeOf(pop())));
            break;
        case 0x4A: // ToNumber
            push(num(vm.toNumber(pop())));
            break;
        case 0x4B: // ToString
            push(vm.toStringValue(pop()));
            break;
        case 0x50: // Increment
            push(num(vm.toNumber(pop()) + 1));
            break;
        case 0x51:
            push(num(vm.toNumber(pop()) - 1));
            break;
        case 0x94: { // With
            uint16_t size = b.u16();
            if (!b.ok)
                vm.abort("truncated With");
            size_t wend = next + size;
            if (wend > code.size())
                vm.abort("With block past the end of the block");
            Value ov = pop();
            Object* o = vm.toObject(ov);
            Scope* saved = f.scope;
            if (o)
                f.scope = vm.heap.make<Scope>(o, f.scope);
            Completion c;
            try {
                c = run(f, next, wend);
            } catch (...) {
                f.scope = saved;
                throw;
            }
            f.scope = saved;
            if (c.flow == Flow::Return || c.flow == Flow::End)
                return c;
            next = c.flow == Flow::JumpOut ? c.target : wend;
            break;
        }
        case 0x9B: // DefineFunction
            defineFunction(f, b, bodyStart, false, next);
            break;
        case 0x8E: // DefineFunction2
            defineFunction(f, b, bodyStart, true, next);
            break;

        // ---- SWF 6 and 7 ----
        case 0x2A: // Throw
            vm.throwValue(pop());
        case 0x8F: { // Try
            uint8_t flags = b.u8();
            uint16_t trySize = b.u16(), catchSize = b.u16(), finallySize = b.u16();
            bool catchInRegister = flags & 4;
            std::string catchName;
            uint8_t catchReg = 0;
            if (catchInRegister)
                catchReg = b.u8();
            else
                catchName = b.str();
            if (!b.ok)
                vm.abort("truncated Try");
            size_t tryStart = next, catchStart = tryStart + trySize, finallyStart = catchStart + catchSize,
                   after = finallyStart + finallySize;
            if (after > code.size())
                vm.abort("Try block past the end of the block");
            bool hasCatch = flags & 1, hasFinally = flags & 2;
            Completion c;
            bool pending = false;
            Value pendingValue;
            size_t stackDepth = vm.stack.size();
            int savedDepth = vm.depth;
            Scope* savedScope = f.scope;
            try {
                c = run(f, tryStart, catchStart);
            } catch (ThrowSignal& t) {
                vm.depth = savedDepth;
                f.scope = savedScope;
                if (vm.stack.size() > stackDepth)
                    vm.stack.resize(stackDepth);
                if (hasCatch) {
                    if (catchInRegister) {
                        bool ok = true;
                        Value& slot = reg(f, catchReg, ok);
                        if (ok)
                            slot = t.value;
                    } else if (f.activation) {
                        vm.set(f.activation, catchName, t.value);
                    } else {
                        setVariable(f, catchName, t.value);
                    }
                    try {
                        c = run(f, catchStart, finallyStart);
                    } catch (ThrowSignal& t2) {
                        vm.depth = savedDepth;
                        f.scope = savedScope;
                        if (!hasFinally)
                            throw;
                        pending = true;
                        pendingValue = t2.value;
                    }
                } else {
                    pending = true;
                    pendingValue = t.value;
                }
            }
            if (hasFinally) {
                Value savedReturn = f.returnValue;
                Completion fc = run(f, finallyStart, after);
                if (fc.flow != Flow::Normal) {
                    c = fc;
                    pending = false;
                } else {
                    f.returnValue = savedReturn;
                }
            }
            if (pending)
                vm.throwValue(pendingValue);
            if (c.flow == Flow::Return || c.flow == Flow::End)
                return c;
            // A jump from the try or catch body into the finally block or just
            // past it is the normal way out: the finally block has already run.
            bool leavesTry = c.flow == Flow::JumpOut && !(c.target >= catchStart && c.target <= after);
            next = leavesTry ? c.target : after;
            break;
        }
        default:
            // Unknown actions are skipped by their length, as the reference does.
            break;
        }
        pc = next;
    }
}

} // namespace

Value callScriptFunction(Vm& vm, Function* fn, Value thisv, std::span<const Value> args, Object* base) {
    const FunctionCode& fc = *fn->code;
    const bool entering = vm.nextCallConstructs; // consumed before anything may throw
    vm.nextCallConstructs = false;
    vm.checkStack();
    if (vm.depth + 1 >= vm.limits.maxRecursion)
        vm.abort("recursion limit reached (" + std::to_string(vm.limits.maxRecursion) + ")");
    struct DepthGuard {
        Vm& vm;
        int saved;
        ~DepthGuard() {
            vm.depth = saved;
            vm.setVersion(savedVersion);
            vm.currentCallee = savedCallee;
            vm.constructing = savedConstructing;
        }
        int savedVersion;
        Function* savedCallee;
        bool savedConstructing;
    } guard{vm, vm.depth, vm.version(), vm.currentCallee, vm.constructing};
    vm.constructing = entering;
    ++vm.depth;
    vm.setVersion(fc.version);

    Frame f;
    f.code = fc.block;
    f.version = fc.version;
    f.thisv = thisv;
    f.target = fn->target;
    f.pool = fn->pool;
    f.callee = fn;
    Object* act = vm.heap.make<Object>(nullptr);
    f.activation = act;
    f.scope = vm.heap.make<Scope>(act, fn->scope);

    Object* thisObj = thisv.asObject();
    // `base` is the prototype the function was found on; super stands for the one above it.
    if (!base && thisObj)
        base = thisObj->proto;

    auto makeArguments = [&]() {
        Object* a = vm.newArray(args);
        a->put("callee", Value::object(fn), DontEnum);
        a->put("caller", vm.currentCallee ? Value::object(vm.currentCallee) : Value::null(), DontEnum);
        return a;
    };
    auto makeSuper = [&]() {
        Object* s = vm.heap.make<Object>(nullptr, Object::Kind::Super);
        s->superThis = thisv;
        s->superBase = base;
        s->superProto = base ? base->proto : nullptr;
        return s;
    };

    // Registers: a call's few live in this frame, more on the heap.
    constexpr size_t kInlineRegs = 16;
    Value inlineRegs[kInlineRegs];
    std::vector<Value> moreRegs;
    std::span<Value> regs;
    if (fc.v2) {
        // `this` preloaded into a register is not also a variable: the name then means the timeline.
        f.thisSuppressed = fc.flags & (fn2::SuppressThis | fn2::PreloadThis);
        if (fc.registerCount <= kInlineRegs) {
            regs = std::span<Value>(inlineRegs, fc.registerCount);
        } else {
            moreRegs.resize(fc.registerCount);
            regs = moreRegs;
        }
        f.regs = regs.data();
        f.regCount = regs.size();
        size_t r = 1;
        auto preload = [&](Value v) {
            if (r < regs.size())
                regs[r] = v;
            ++r;
        };
        if (fc.flags & fn2::PreloadThis)
            preload(thisv);
        if (fc.flags & fn2::PreloadArguments)
            preload(Value::object(makeArguments()));
        else if (!(fc.flags & fn2::SuppressArguments))
            act->put("arguments", Value::object(makeArguments()));
        if (fc.flags & fn2::PreloadSuper)
            preload(Value::object(makeSuper()));
        else if (!(fc.flags & fn2::SuppressSuper))
            act->put("super", Value::object(makeSuper()));
        if (fc.flags & fn2::PreloadRoot) {
            Clip* rc = vm.rootClip();
            preload(rc ? Value::object(rc->object()) : Value());
        }
        if (fc.flags & fn2::PreloadParent) {
            Clip* tc = vm.clipOf(Value::object(fn->target));
            Clip* p = tc ? tc->parentClip() : nullptr;
            preload(p ? Value::object(p->object()) : Value());
        }
        if (fc.flags & fn2::PreloadGlobal)
            preload(Value::object(vm.global));
        for (size_t i = 0; i < fc.params.size(); ++i) {
            Value v = i < args.size() ? args[i] : Value();
            const auto& p = fc.params[i];
            if (p.reg != 0 && p.reg < regs.size())
                regs[p.reg] = v;
            else if (p.reg == 0)
                act->put(p.name, v);
        }
    } else {
        act->slots.reserve(2 + fc.params.size());
        act->put("arguments", Value::object(makeArguments()));
        act->put("super", Value::object(makeSuper()));
        for (size_t i = 0; i < fc.params.size(); ++i)
            act->put(fc.params[i].name, i < args.size() ? args[i] : Value());
    }
    // A named function sees itself by name inside its body only through its scope.
    vm.currentCallee = fn;
    Interp in(vm);
    Completion c = in.run(f, fc.begin, fc.end);
    if (c.flow == Flow::Return)
        return f.returnValue;
    return Value();
}

void Vm::runBlock(std::span<const uint8_t> code, Clip* clip, int swfVersion) {
    Clip* savedClip = currentClip;
    int savedVersion = version();
    bool savedConstructing = constructing;
    constructing = false;
    currentClip = clip;
    setVersion(swfVersion);
    startBudget();
    depth = 0;
    stackBase = stackPosition();
    Frame f;
    f.code = code;
    f.version = swfVersion;
    f.target = clip ? clip->object() : global;
    f.thisv = Value::object(f.target);
    f.scope = heap.make<Scope>(f.target, nullptr);
    f.pool = lastPool;
    for (Value& r : globalRegisters)
        r = Value();
    Interp in(*this);
    try {
        in.run(f, 0, code.size());
    } catch (const ThrowSignal& t) {
        std::string text;
        try {
            text = toString(t.value);
        } catch (...) {
            text = "[object]";
        }
        host.output("Warning: Uncaught exception, " + text);
    } catch (const AbortSignal& a) {
        host.diagnostic("script stopped: " + a.reason);
    }
    depth = 0;
    currentClip = savedClip;
    constructing = savedConstructing;
    setVersion(savedVersion);
}

} // namespace vexlo::swf::avm1
