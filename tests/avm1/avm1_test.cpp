// The script machine on hand-assembled action blocks: number text, the
// conversions by SWF version, and malformed or hostile code, which must stop
// the script with a diagnostic and leave the machine usable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "swf/avm1/vm.h"

namespace {

using namespace vexlo::swf::avm1;

struct TestHost : Host {
    std::string out;
    std::string diag;
    void output(std::string_view t) override {
        out += t;
        out += '\n';
    }
    void diagnostic(std::string_view t) override {
        diag += t;
        diag += '\n';
    }
    double timerMs() override { return 0; }
    Clip* levelClip(int) override { return nullptr; }
    void fscommand(std::string_view, std::string_view) override {}
    void getUrl(std::string_view, std::string_view, int) override {}
    void traceRoots(Tracer&) override {}
};

// A tiny assembler for action records.
struct Asm {
    std::vector<uint8_t> b;
    Asm& op(uint8_t o) {
        b.push_back(o);
        return *this;
    }
    Asm& action(uint8_t o, const std::vector<uint8_t>& body) {
        b.push_back(o);
        b.push_back(uint8_t(body.size()));
        b.push_back(uint8_t(body.size() >> 8));
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
    static void str(std::vector<uint8_t>& v, const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
    }
    Asm& push(const std::string& s) {
        std::vector<uint8_t> v{0};
        str(v, s);
        return action(0x96, v);
    }
    Asm& push(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::vector<uint8_t> v{6};
        uint32_t hi = uint32_t(bits >> 32), lo = uint32_t(bits);
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(hi >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(lo >> (8 * i)));
        return action(0x96, v);
    }
    Asm& pushUndefined() { return action(0x96, {3}); }
    Asm& trace() { return op(0x26); }
    Asm& jump(int16_t off) { return action(0x99, {uint8_t(off), uint8_t(uint16_t(off) >> 8)}); }
};

struct Machine {
    TestHost host;
    Vm vm;
    explicit Machine(int version = 8) : vm(host, version, 8) { vm.limits.maxActions = 2'000'000; }
    std::string run(const Asm& a, int version = 8) {
        vm.runBlock(a.b, nullptr, version);
        return host.out;
    }
};

TEST(Avm1Numbers, PrintedAsTheReferencePlayerPrintsThem) {
    struct {
        double n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"},
        {1e15, "1e+15"},
        {123456789012345, "123456789012345"},
        {5.4e-5, "0.000054"},
        {5.4e-6, "5.4e-6"},
        {1.0 / 3, "0.333333333333333"},
        {-8.64e15, "-8.64e+15"},
        {1.79769313486231e308, "1.79769313486231e+308"},
        {1.7976931348623157e308, "1.79769313486231e+308"}, // rounding up would pass the largest double
        {1.234567891234565e308, "1.23456789123456e+308"},
        {1.234567891234565e-6, "1.23456789123457e-6"}, // below 1 a scaled half tips up
        {-1.234567891234565e-308, "-1.23456789123457e-308"},
        {4.9406564584124654e-324, "4.94065645841247e-324"},
        {NAN, "NaN"},
        {INFINITY, "Infinity"},
        {-INFINITY, "-Infinity"}};
    for (const auto& c : cases)
        EXPECT_EQ(numberToString(c.n), c.text) << c.text;
}

TEST(Avm1Numbers, TextReadByVersion) {
    struct {
        const char* text;
        int version;
        double n; // NaN: not a number
    } cases[] = {{"12", 7, 12},    {" 12", 7, 12},   {"12 ", 7, NAN},   {"1e3", 7, 1000},  {"2e", 7, 2},
                 {"2e-", 7, 2},    {"2eu", 7, NAN},  {"0x10", 6, 16},   {"0x10", 5, NAN},  {"010", 6, 8},
                 {"-010", 6, -8},  {" 010", 6, 10},  {"010", 5, 10},    {"", 7, NAN},      {"", 4, 0},
                 {"150a", 4, 150}, {"150a", 7, NAN}, {"-0x10", 7, NAN}, {"0x-10", 7, -16}, {" 0x10", 7, NAN},
                 {".5", 7, 0.5},   {"5.", 7, 5},     {"e5", 7, NAN}};
    for (const auto& c : cases) {
        double got = stringToNumber(c.text, c.version);
        if (std::isnan(c.n))
            EXPECT_TRUE(std::isnan(got)) << c.text << " v" << c.version;
        else
            EXPECT_EQ(got, c.n) << c.text << " v" << c.version;
    }
}

TEST(Avm1Conversions, UndefinedAndBooleansByVersion) {
    Machine m;
    m.vm.setVersion(6);
    EXPECT_EQ(m.vm.toString(Value()), "");
    EXPECT_EQ(m.vm.toNumber(Value()), 0);
    EXPECT_FALSE(m.vm.toBoolean(m.vm.str("abc"))); // as a number, NaN
    m.vm.setVersion(7);
    EXPECT_EQ(m.vm.toString(Value()), "undefined");
    EXPECT_TRUE(std::isnan(m.vm.toNumber(Value())));
    EXPECT_TRUE(m.vm.toBoolean(m.vm.str("abc")));
    m.vm.setVersion(4);
    EXPECT_EQ(m.vm.toString(Value::boolean(true)), "1");
}

TEST(Avm1Script, AddsConcatenatesAndTraces) {
    Machine m;
    Asm a;
    a.push(2.0).push(3.0).op(0x47).trace();       // 5
    a.push("a").push(1.0).op(0x47).trace();       // a1
    a.pushUndefined().push(1.0).op(0x47).trace(); // NaN
    EXPECT_EQ(m.run(a), "5\na1\nNaN\n");
}

TEST(Avm1Script, MalformedCodeStopsWithADiagnostic) {
    struct {
        const char* what;
        std::vector<uint8_t> code;
    } cases[] = {
        {"jump before the block", Asm().push("x").jump(-100).b},
        {"truncated action header", {0x96, 0x05}},
        {"action longer than the block", {0x96, 0x40, 0x00, 0x00, 'a'}},
        {"constant pool index past its end",
         {0x88, 0x02, 0x00, 0x00, 0x00, 0x96, 0x02, 0x00, 0x08, 0x05, 0x26}},
        {"With past the block", {0x96, 0x02, 0x00, 0x02, 0x00, 0x94, 0x02, 0x00, 0xFF, 0x7F}},
        {"Try past the block", {0x8F, 0x08, 0x00, 0x01, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"unknown Push type", {0x96, 0x01, 0x00, 0x42}},
        {"truncated Push double", {0x96, 0x03, 0x00, 0x06, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        Machine m;
        m.vm.runBlock(c.code, nullptr, 8);
        EXPECT_NE(m.host.diag.find("script stopped"), std::string::npos) << c.what;
        // The machine still runs the next script.
        EXPECT_EQ(m.run(Asm().push("next").trace()), "next\n") << c.what;
    }
}

TEST(Avm1Script, StackUnderflowAndHighRegistersReadUndefined) {
    Machine m;
    Asm a;
    a.op(0x17).op(0x17).trace();      // pops past the bottom
    a.action(0x96, {4, 200}).trace(); // register 200 at the top level
    a.action(0x87, {255}).op(0x17);   // StoreRegister 255 is ignored
    EXPECT_EQ(m.run(a), "undefined\nundefined\n");
    EXPECT_EQ(m.host.diag, "");
}

TEST(Avm1Script, EndlessLoopAndRunawayRecursionStop) {
    {
        Machine m;
        Asm a;
        a.jump(-5); // jumps onto itself
        m.run(a);
        EXPECT_NE(m.host.diag.find("time-out"), std::string::npos);
        // Counted in actions, so it stops at the same action on any machine.
        EXPECT_EQ(m.vm.actionCount, m.vm.limits.maxActions + 1);
    }
    {
        Machine m;
        // function f() { f(); } f();
        Asm body;
        body.push(0.0).push("f").op(0x3D);
        std::vector<uint8_t> def;
        Asm::str(def, "f");
        def.push_back(0);
        def.push_back(0);
        def.push_back(uint8_t(body.b.size()));
        def.push_back(0);
        Asm a;
        a.action(0x9B, def);
        a.b.insert(a.b.end(), body.b.begin(), body.b.end());
        a.push(0.0).push("f").op(0x3D).op(0x17).push("after").trace();
        EXPECT_EQ(m.run(a), "");
        EXPECT_NE(m.host.diag.find("recursion"), std::string::npos);
    }
}

TEST(Avm1Objects, PrototypeCycleEndsTheLookup) {
    Machine m;
    Object* a = m.vm.newObject();
    Object* b = m.vm.newObject(a);
    a->proto = b;
    EXPECT_TRUE(m.vm.get(b, "missing").isUndefined());
    EXPECT_FALSE(m.vm.instanceOf(Value::object(b), nullptr));
}

TEST(Avm1Objects, SelfReferencesEndInsteadOfRecursing) {
    Machine m;
    Vm& vm = m.vm;
    // An accessor that reaches its own property from inside itself uses the plain value behind it.
    Object* o = vm.newObject();
    o->put("p", Value::number(5));
    Function* get = vm.newNative([](Vm& v, CallArgs& c) { return v.get(c.thisv.asObject(), "p"); });
    Function* set = vm.newNative([](Vm& v, CallArgs& c) {
        v.set(c.thisv.asObject(), "p", c.arg(0));
        return Value();
    });
    Value args[] = {vm.str("p"), Value::object(get), Value::object(set)};
    EXPECT_TRUE(vm.toBoolean(vm.callMethod(Value::object(o), "addProperty", args)));
    EXPECT_EQ(vm.toNumber(vm.get(o, "p")), 5);
    vm.set(o, "p", Value::number(7));
    EXPECT_EQ(vm.toNumber(vm.get(o, "p")), 7);
    // String's toString borrowed by another object gives that object back.
    Object* x = vm.newObject();
    x->put("toString", vm.get(vm.protos.string, "toString"));
    EXPECT_EQ(vm.toString(Value::object(x)), "[type Object]");
    // A wrapped primitive knows its constructor, as `new` would have set it.
    Value number = vm.get(vm.global, "Number");
    EXPECT_EQ(vm.get(Value::number(4), "__constructor__").asObject(), number.asObject());
    Property* own = vm.toObject(Value::number(4))->own("__constructor__", true);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->value.asObject(), number.asObject());
}

TEST(Avm1Heap, CyclesAreFreedAndTheHeapStaysFlat) {
    Machine m;
    // Each block makes 1,000 objects that point at each other, kept nowhere.
    Asm loop;
    loop.push("i").push(0.0).op(0x1D);
    size_t top = loop.b.size();
    loop.push("i").op(0x1C).push(1000.0).op(0x48).op(0x12); // !(i < 1000)
    Asm body;
    body.push("o").push(0.0).op(0x43).op(0x1D);                       // o = {}
    body.push("o").op(0x1C).push("self").push("o").op(0x1C).op(0x4F); // o.self = o
    body.push("i").push("i").op(0x1C).op(0x50).op(0x1D);              // i++
    size_t jumpBack = loop.b.size() + 5 + body.b.size() + 5;
    loop.action(0x9D, {uint8_t(body.b.size() + 5), 0});
    loop.b.insert(loop.b.end(), body.b.begin(), body.b.end());
    loop.jump(int16_t(int(top) - int(jumpBack)));
    size_t baseline = 0;
    for (int frame = 0; frame < 50; ++frame) {
        m.vm.runBlock(loop.b, nullptr, 8);
        m.vm.collect();
        if (frame == 2)
            baseline = m.vm.heap.cellCount();
    }
    EXPECT_EQ(m.host.diag, "");
    EXPECT_EQ(m.vm.toNumber(m.vm.get(m.vm.global, "i")), 1000); // the loop ran
    EXPECT_LE(m.vm.heap.cellCount(), baseline + 16);
}

TEST(Avm1Broadcaster, ListenersHearEachMessageOnceInOrderUntilRemoved) {
    Machine m;
    Vm& vm = m.vm;
    auto listener = [&](NativeFn onPing) {
        Object* o = vm.newObject();
        vm.method(o, "onPing", onPing);
        return Value::object(o);
    };
    Value a = listener([](Vm& v, CallArgs& c) {
        v.host.output("a " + v.toString(c.arg(0)));
        return Value();
    });
    Value b = listener([](Vm& v, CallArgs& c) {
        v.host.output("b " + v.toString(c.arg(0)));
        return Value();
    });
    // Key is made a broadcaster at start; any object can become one.
    Value key = vm.get(vm.global, "Key");
    Value own = Value::object(vm.newObject());
    Value ownArgs[] = {own};
    vm.callMethod(vm.get(vm.global, "AsBroadcaster"), "initialize", ownArgs);
    for (Value target : {key, own}) {
        m.host.out.clear();
        Value addA[] = {a}, addB[] = {b}, ping[] = {vm.str("onPing"), Value::number(5)};
        vm.callMethod(target, "addListener", addA);
        vm.callMethod(target, "addListener", addB);
        vm.callMethod(target, "addListener", addA); // already there: removed first, so it moves last
        EXPECT_TRUE(vm.toBoolean(vm.callMethod(target, "broadcastMessage", ping)));
        EXPECT_TRUE(vm.toBoolean(vm.callMethod(target, "removeListener", addA)));
        EXPECT_FALSE(vm.toBoolean(vm.callMethod(target, "removeListener", addA)));
        vm.callMethod(target, "broadcastMessage", ping);
        vm.callMethod(target, "removeListener", addB);
        EXPECT_FALSE(vm.toBoolean(vm.callMethod(target, "broadcastMessage", ping)));
        EXPECT_EQ(m.host.out, "b 5\na 5\nb 5\n");
    }
}

} // namespace

namespace {

std::string keysOf(Vm& vm, Object* o) {
    std::string s;
    for (const std::string& k : vm.enumerate(o))
        s += k + ",";
    return s;
}

} // namespace

// Moving elements deletes and re-adds them, so for-in order and flags change as
// the reference player's do; a DontDelete element keeps its place.
TEST(Avm1Arrays, MovedElementsAreAddedAnewInTheReferenceOrder) {
    struct Case {
        const char* method;
        std::vector<double> args;
        const char* dontDelete; // element made DontDelete first, or nullptr
        const char* values;
        const char* keys; // newest first
    } cases[] = {
        {"reverse", {}, nullptr, "3,2,1", "2,0,1,"},    {"reverse", {}, "1", "3,2,1", "2,0,1,"},
        {"reverse", {}, "0", "3,2,1", "2,1,0,"},        {"unshift", {42}, nullptr, "42,1,2,3", "0,1,2,3,"},
        {"unshift", {42}, "0", "42,1,2,3", "1,2,3,0,"},
    };
    for (const Case& c : cases) {
        Machine m;
        Vm& vm = m.vm;
        Value items[] = {Value::number(1), Value::number(2), Value::number(3)};
        Object* a = vm.newArray(items);
        if (c.dontDelete)
            a->own(c.dontDelete, true)->flags |= DontDelete;
        std::vector<Value> args;
        for (double d : c.args)
            args.push_back(Value::number(d));
        vm.callMethod(Value::object(a), c.method, args);
        EXPECT_EQ(vm.toString(Value::object(a)), c.values) << c.method;
        EXPECT_EQ(keysOf(vm, a), c.keys) << c.method << " " << (c.dontDelete ? c.dontDelete : "");
    }
}

// An index sets the length from its digits taken modulo 2^32, however long.
TEST(Avm1Arrays, IndexDigitsWrapLikeThirtyTwoBitIntegers) {
    Machine m;
    Vm& vm = m.vm;
    Object* a = vm.newArray();
    vm.set(a, "302231454903659441160191", Value::number(1)); // 2^78 + 2^31 - 1
    EXPECT_EQ(vm.toNumber(vm.get(a, "length")), -2147483648.0);
    vm.set(a, "4294967296", Value::number(1)); // wraps to 0
    EXPECT_EQ(vm.toNumber(vm.get(a, "length")), 1);
}
