// LoadVars: name=value pairs sent to and loaded from a server or a file, and the
// form encoding that loadVariables and getURL use as well. Loading itself is the
// host's (startLoad); the answer comes back through loadVarsDone.
#include <cstdio>

#include "swf/avm1/loading.h"
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string unescapeForm(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() + 0 && hexDigit(s[i + 1]) >= 0 &&
                   hexDigit(s[i + 2]) >= 0) {
            out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

const char* const kFormType = "application/x-www-form-urlencoded";

int methodOf(Vm& vm, Value v, int otherwise) {
    if (v.isUndefined())
        return otherwise;
    std::string m = vm.toString(v);
    return equalsNoCase(m, "GET") ? 1 : equalsNoCase(m, "POST") ? 2 : otherwise;
}

// The state a load starts from: nothing arrived yet, nothing known of the size.
void markLoading(Object* o) {
    o->put("_bytesLoaded", Value::number(0), DontEnum);
    o->put("_bytesTotal", Value(), DontEnum);
    o->put("loaded", Value::boolean(false));
}

Value lvLoad(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    if (!self || c.args.empty() || c.arg(0).isNullish())
        return Value::boolean(false);
    LoadRequest r;
    r.kind = LoadRequest::Kind::Vars;
    r.url = vm.toString(c.arg(0));
    r.receiver = self;
    r.level = 0;
    markLoading(self);
    return Value::boolean(vm.host.startLoad(r));
}

Value lvSendAndLoad(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    Object* into = c.arg(1).asObject();
    if (!self || c.args.size() < 2 || !into)
        return Value::boolean(false);
    LoadRequest r;
    r.kind = LoadRequest::Kind::Vars;
    r.url = vm.toString(c.arg(0));
    r.method = methodOf(vm, c.arg(2), 2);
    r.form = encodeVariables(vm, self);
    r.contentType = vm.toString(vm.get(self, "contentType"));
    r.receiver = into;
    r.level = 0;
    markLoading(into);
    return Value::boolean(vm.host.startLoad(r));
}

Value lvSend(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    if (!self || c.args.empty())
        return Value::boolean(false);
    LoadRequest r;
    r.kind = LoadRequest::Kind::Navigate;
    r.url = vm.toString(c.arg(0));
    r.window = c.arg(1).isUndefined() ? std::string() : vm.toString(c.arg(1));
    r.method = methodOf(vm, c.arg(2), 2);
    r.form = encodeVariables(vm, self);
    return Value::boolean(vm.host.startLoad(r));
}

Value lvDecode(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    if (!self || c.args.empty())
        return Value();
    for (auto& [k, v] : decodeForm(vm.toString(c.arg(0))))
        vm.set(self, k, vm.str(v));
    return Value();
}

Value lvToString(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    return vm.str(self ? encodeVariables(vm, self) : std::string());
}

Value lvBytesLoaded(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    return self ? vm.get(self, "_bytesLoaded") : Value();
}

Value lvBytesTotal(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    return self ? vm.get(self, "_bytesTotal") : Value();
}

// The default onData: decode what came, then onLoad with whether anything did.
Value lvOnData(Vm& vm, CallArgs& c) {
    Object* self = c.thisv.asObject();
    if (!self)
        return Value();
    Value src = c.arg(0);
    if (src.isUndefined()) {
        Value no = Value::boolean(false);
        vm.callMethod(c.thisv, "onLoad", std::span<const Value>(&no, 1));
        return Value();
    }
    Value text = vm.toStringValue(src);
    vm.callMethod(c.thisv, "decode", std::span<const Value>(&text, 1));
    vm.set(self, "loaded", Value::boolean(true));
    Value yes = Value::boolean(true);
    vm.callMethod(c.thisv, "onLoad", std::span<const Value>(&yes, 1));
    return Value();
}

Value lvAddRequestHeader(Vm&, CallArgs&) {
    return Value(); // headers are not sent by this player's loads
}

} // namespace

std::string escapeForm(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char ch : s) {
        if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
            out += char(ch);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", ch);
            out += buf;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> decodeForm(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    while (at <= text.size() && out.size() < 65536) {
        size_t end = text.find('&', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view pair = text.substr(at, end - at);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(unescapeForm(pair), std::string());
            else
                out.emplace_back(unescapeForm(pair.substr(0, eq)), unescapeForm(pair.substr(eq + 1)));
        }
        at = end + 1;
    }
    return out;
}

std::string encodeVariables(Vm& vm, Object* o) {
    std::string out;
    if (!o)
        return out;
    for (const std::string& name : vm.enumerate(o)) {
        if (!out.empty())
            out += '&';
        out += escapeForm(name);
        out += '=';
        out += escapeForm(vm.toString(vm.get(o, name)));
    }
    return out;
}

std::string formForLog(std::string_view escapedForm) {
    auto encode = [](const std::string& s) {
        std::string out;
        for (unsigned char ch : s) {
            if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                ch == '*' || ch == '-' || ch == '.' || ch == '_') {
                out += char(ch);
            } else if (ch == ' ') {
                out += '+';
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", ch);
                out += buf;
            }
        }
        return out;
    };
    std::string out;
    for (auto& [k, v] : decodeForm(escapedForm)) {
        if (!out.empty())
            out += '&';
        out += encode(k) + "=" + encode(v);
    }
    return out;
}

void loadVarsDone(Vm& vm, Object* vars, bool ok, std::string_view text) {
    if (ok) {
        vars->put("_bytesLoaded", Value::number(double(text.size())), DontEnum);
        vars->put("_bytesTotal", Value::number(double(text.size())), DontEnum);
    }
    Value arg = ok ? vm.str(text) : Value();
    Value fn = vm.get(vars, "onData");
    if (fn.isObject())
        vm.callFromHost(fn, Value::object(vars), std::span<const Value>(&arg, 1));
}

void installLoadVars(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass(
        "LoadVars", [](Vm&, CallArgs& c) { return c.construct ? c.thisv : Value(); }, proto);
    struct {
        const char* name;
        NativeFn fn;
    } fns[] = {{"load", lvLoad},
               {"send", lvSend},
               {"sendAndLoad", lvSendAndLoad},
               {"decode", lvDecode},
               {"toString", lvToString},
               {"getBytesLoaded", lvBytesLoaded},
               {"getBytesTotal", lvBytesTotal},
               {"addRequestHeader", lvAddRequestHeader},
               {"onData", lvOnData},
               {"onLoad", [](Vm&, CallArgs&) { return Value(); }}};
    for (auto& f : fns)
        vm.method(proto, f.name, f.fn);
    proto->put("contentType", vm.str(kFormType), DontEnum);
}

} // namespace vexlo::swf::avm1
