/*
 * Builds ActionScript test movies by writing action bytecode with ActionWriter and wrapping it in
 * uncompressed SWF 8 frames. Each builder first declares a constant pool, so names are pushed by
 * their index in it. Next it defines its functions, and then it writes top-level code that either
 * calls them or installs them as onEnterFrame handlers. Variants that use registers define their
 * functions with DefineFunction2, and their register maps are noted above each body. movieOf turns
 * each finished byte string into one DoAction tag followed by one frame.
 */
#include "tests/swfwriter/script_movies.h"

#include "tests/swfwriter/actions.h"

namespace vexlo::swfwriter::scripts {

namespace {

using A = ActionWriter;

// DefineFunction2 flags.
constexpr uint16_t kPreloadThis = 0x01, kSuppressThis = 0x02, kSuppressArguments = 0x08,
                   kSuppressSuper = 0x20;
// Suppresses this, arguments and super, so a function gets none of them. kPreloadThis is added
// where a body reads this from register 1.
constexpr uint16_t kBare = kSuppressThis | kSuppressArguments | kSuppressSuper;

// Each script is taken by copy so that an End action can be appended to it. It then becomes a
// DoAction tag and one frame, and the frame count comes from those showFrame calls.
Bytes movieOf(const std::vector<Bytes>& frameScripts) {
    HeaderOptions h;
    h.version = 8;
    SwfWriter w(h);
    for (Bytes code : frameScripts) {
        code.push_back(op::End);
        w.raw(12, code); // DoAction
        w.showFrame();
    }
    return w.bytes();
}

} // namespace

Bytes scriptLoop(int iterations, bool registers) {
    // Indexes into the constant pool below, so the order must match the name list exactly.
    enum : uint16_t { kAdd, kWork, kX, kY, kO, kN, kI, kSum, kA, kB };
    A s;
    s.constantPool({"add", "work", "x", "y", "o", "n", "i", "sum", "a", "b"});
    if (registers) {
        A add;
        add.push({A::reg(1), A::reg(2)}).op(op::Add2).op(op::Return);
        // Parameters a and b arrive in registers 1 and 2, so the body reads no names.
        s.function2("add", {{1, "a"}, {2, "b"}}, 3, kBare, add);
        // r1 n, r2 i, r3 sum, r4 o
        A w;
        w.push({A::integer(0)}).storeRegister(3).op(op::Pop);
        w.push({A::integer(0)}).storeRegister(2).op(op::Pop);
        // Pushes the name/value pairs, then the count 2 for InitObject, which builds {x: 1, y: 2}.
        w.push({A::pool(kX), A::integer(1), A::pool(kY), A::integer(2), A::integer(2)}).op(op::InitObject);
        w.storeRegister(4).op(op::Pop);
        A::Label loop = w.label(), end = w.label();
        // Leaves the loop once !(i < n).
        w.bind(loop).push({A::reg(2), A::reg(1)}).op(op::Less2).op(op::Not).ifTrue(end);
        // o.x = o.x + i * 0.5
        w.push({A::reg(4), A::pool(kX), A::reg(4), A::pool(kX)}).op(op::GetMember);
        w.push({A::reg(2), A::num(0.5)}).op(op::Multiply).op(op::Add2).op(op::SetMember);
        // sum = sum + add(o.x, o.y) - i
        w.push({A::reg(3), A::reg(4), A::pool(kY)}).op(op::GetMember);
        w.push({A::reg(4), A::pool(kX)}).op(op::GetMember);
        // CallFunction pops the name, then the count 2, then the arguments. o.x is on top, so it
        // becomes a, o.y becomes b, and the result is added to sum.
        w.push({A::integer(2), A::pool(kAdd)}).op(op::CallFunction).op(op::Add2);
        w.push({A::reg(2)}).op(op::Subtract).storeRegister(3).op(op::Pop);
        // i++
        w.push({A::reg(2)}).op(op::Increment).storeRegister(2).op(op::Pop).jump(loop);
        w.bind(end).push({A::reg(3)}).op(op::Return);
        s.function2("work", {{1, "n"}}, 5, kBare, w);
    } else {
        A add;
        // The same computation with named locals: every read is a GetVariable by name, which is
        // the cost this variant measures.
        add.push({A::pool(kA)}).op(op::GetVariable).push({A::pool(kB)}).op(op::GetVariable);
        add.op(op::Add2).op(op::Return);
        s.function("add", {"a", "b"}, add);
        A w;
        // DefineLocal pops the value and the name, making sum local to work.
        w.push({A::pool(kSum), A::integer(0)}).op(op::DefineLocal);
        w.push({A::pool(kI), A::integer(0)}).op(op::DefineLocal);
        w.push({A::pool(kO), A::pool(kX), A::integer(1), A::pool(kY), A::integer(2), A::integer(2)});
        w.op(op::InitObject).op(op::DefineLocal);
        A::Label loop = w.label(), end = w.label();
        w.bind(loop).push({A::pool(kI)}).op(op::GetVariable).push({A::pool(kN)}).op(op::GetVariable);
        w.op(op::Less2).op(op::Not).ifTrue(end);
        // o.x = o.x + i * 0.5
        w.push({A::pool(kO)}).op(op::GetVariable).push({A::pool(kX), A::pool(kO)}).op(op::GetVariable);
        w.push({A::pool(kX)}).op(op::GetMember).push({A::pool(kI)}).op(op::GetVariable);
        w.push({A::num(0.5)}).op(op::Multiply).op(op::Add2).op(op::SetMember);
        // sum = sum + add(o.x, o.y) - i
        w.push({A::pool(kSum), A::pool(kSum)}).op(op::GetVariable);
        w.push({A::pool(kO)}).op(op::GetVariable).push({A::pool(kY)}).op(op::GetMember);
        w.push({A::pool(kO)}).op(op::GetVariable).push({A::pool(kX)}).op(op::GetMember);
        w.push({A::integer(2), A::pool(kAdd)}).op(op::CallFunction).op(op::Add2);
        w.push({A::pool(kI)}).op(op::GetVariable).op(op::Subtract).op(op::SetVariable);
        // i++
        w.push({A::pool(kI), A::pool(kI)}).op(op::GetVariable).op(op::Increment).op(op::SetVariable);
        w.jump(loop);
        w.bind(end).push({A::pool(kSum)}).op(op::GetVariable).op(op::Return);
        s.function("work", {"n"}, w);
    }
    // Calls work(iterations) with one argument and discards the result.
    s.push({A::integer(iterations), A::integer(1), A::pool(kWork)}).op(op::CallFunction).op(op::Pop);
    const Bytes code = s.bytes();
    // Both frames run the same script, so work is defined and called twice.
    return movieOf({code, code});
}

Bytes particles(int clips, bool perClip) {
    enum : uint16_t {
        kMove,
        kX,
        kY,
        kRotation,
        kAlpha,
        kVx,
        kVy,
        kVr,
        kVa,
        kCreate,
        kP,
        kOnEnterFrame,
        kPs,
        kMoveAll,
        kLength,
        kPush,
        kThis
    };
    // Moves the clip in register r and wraps it at the stage's edges.
    auto update = [](A& a, uint8_t r) {
        const std::pair<uint16_t, uint16_t> fields[] = {
            {kX, kVx}, {kY, kVy}, {kRotation, kVr}, {kAlpha, kVa}};
        for (auto [prop, vel] : fields) {
            a.push({A::reg(r), A::pool(prop), A::reg(r), A::pool(prop)}).op(op::GetMember);
            a.push({A::reg(r), A::pool(vel)}).op(op::GetMember).op(op::Add2).op(op::SetMember);
        }
        const std::pair<uint16_t, int> edges[] = {{kX, 550}, {kY, 400}};
        for (auto [prop, size] : edges) {
            A::Label inside = a.label();
            a.push({A::reg(r), A::pool(prop)}).op(op::GetMember).push({A::integer(size)}).op(op::Greater);
            a.op(op::Not).ifTrue(inside);
            a.push({A::reg(r), A::pool(prop), A::reg(r), A::pool(prop)}).op(op::GetMember);
            a.push({A::integer(size)}).op(op::Subtract).op(op::SetMember);
            a.bind(inside);
        }
    };
    A s;
    s.constantPool({"move", "_x", "_y", "_rotation", "_alpha", "vx", "vy", "vr", "va", "createEmptyMovieClip",
                    "p", "onEnterFrame", "ps", "moveAll", "length", "push", "this"});
    A move;
    update(move, 1);
    // Register 1 is loaded with this, which is the clip the handler runs for.
    s.function2("move", {}, 2, kPreloadThis | kSuppressArguments | kSuppressSuper, move);
    // r1 ps, r2 i, r3 the clip, r4 ps.length
    A all;
    all.push({A::pool(kPs)}).op(op::GetVariable).storeRegister(1).op(op::Pop);
    // The length is read once before the loop and kept in r4.
    all.push({A::reg(1), A::pool(kLength)}).op(op::GetMember).storeRegister(4).op(op::Pop);
    all.push({A::integer(0)}).storeRegister(2).op(op::Pop);
    A::Label next = all.label(), done = all.label();
    all.bind(next).push({A::reg(2), A::reg(4)}).op(op::Less2).op(op::Not).ifTrue(done);
    // r3 = ps[i].
    all.push({A::reg(1), A::reg(2)}).op(op::GetMember).storeRegister(3).op(op::Pop);
    update(all, 3);
    all.push({A::reg(2)}).op(op::Increment).storeRegister(2).op(op::Pop).jump(next);
    all.bind(done);
    s.function2("moveAll", {}, 5, kBare, all);

    // ps = []; for (r1 = 0; r1 < clips; r1++) { r2 = this.createEmptyMovieClip("p" + r1, r1 + 1); ... }
    s.push({A::pool(kPs), A::integer(0)}).op(op::InitArray).op(op::SetVariable);
    s.push({A::integer(0)}).storeRegister(1).op(op::Pop);
    A::Label loop = s.label(), end = s.label();
    s.bind(loop).push({A::reg(1), A::integer(clips)}).op(op::Less2).op(op::Not).ifTrue(end);
    // Pushes depth r1 + 1, then the name "p" + r1, then the argument count. With r1 = 4 this makes
    // clip p4 at depth 5.
    s.push({A::reg(1), A::integer(1)}).op(op::Add2).push({A::pool(kP), A::reg(1)}).op(op::Add2);
    s.push({A::integer(2), A::pool(kThis)}).op(op::GetVariable).push({A::pool(kCreate)}).op(op::CallMethod);
    s.storeRegister(2).op(op::Pop);
    // vx = (r1 % 13) * 0.3 - 1.8, which lies in -1.8 to 1.8; r1 = 4 gives -0.6.
    s.push({A::reg(2), A::pool(kVx), A::reg(1), A::integer(13)}).op(op::Modulo);
    s.push({A::num(0.3)}).op(op::Multiply).push({A::num(1.8)}).op(op::Subtract).op(op::SetMember);
    // vy = (r1 % 7) * 0.5 - 1.5, which lies in -1.5 to 1.5.
    s.push({A::reg(2), A::pool(kVy), A::reg(1), A::integer(7)}).op(op::Modulo);
    s.push({A::num(0.5)}).op(op::Multiply).push({A::num(1.5)}).op(op::Subtract).op(op::SetMember);
    // vr = r1 % 5 - 2, which lies in -2 to 2.
    s.push({A::reg(2), A::pool(kVr), A::reg(1), A::integer(5)}).op(op::Modulo);
    s.push({A::integer(2)}).op(op::Subtract).op(op::SetMember);
    s.push({A::reg(2), A::pool(kVa), A::num(0.25)}).op(op::SetMember);
    // Starting _x is r1 % 550 and starting _y is (r1 * 7) % 400.
    s.push({A::reg(2), A::pool(kX), A::reg(1), A::integer(550)}).op(op::Modulo).op(op::SetMember);
    s.push({A::reg(2), A::pool(kY), A::reg(1), A::integer(7)}).op(op::Multiply);
    s.push({A::integer(400)}).op(op::Modulo).op(op::SetMember);
    if (perClip) {
        // Each clip's own onEnterFrame is move, which finds its clip through this.
        s.push({A::reg(2), A::pool(kOnEnterFrame), A::pool(kMove)}).op(op::GetVariable).op(op::SetMember);
    } else {
        // ps.push(clip) with one argument; the new length it returns is popped.
        s.push({A::reg(2), A::integer(1), A::pool(kPs)}).op(op::GetVariable);
        s.push({A::pool(kPush)}).op(op::CallMethod).op(op::Pop);
    }
    s.push({A::reg(1)}).op(op::Increment).storeRegister(1).op(op::Pop).jump(loop);
    s.bind(end);
    if (!perClip) {
        // The root's onEnterFrame becomes moveAll, which walks ps.
        s.push({A::pool(kThis)}).op(op::GetVariable);
        s.push({A::pool(kOnEnterFrame), A::pool(kMoveAll)}).op(op::GetVariable).op(op::SetMember);
    }
    // Stops the timeline on this frame; the onEnterFrame handlers keep running every frame.
    s.op(op::Stop);
    return movieOf({s.bytes()});
}

Bytes objectChurn(int perFrame) {
    enum : uint16_t { kChurn, kA, kB, kKeep, kOnEnterFrame, kThis };
    A s;
    s.constantPool({"churn", "a", "b", "keep", "onEnterFrame", "this"});
    // r1 this, r2 i, r3 the newest object
    A c;
    c.push({A::integer(0)}).storeRegister(2).op(op::Pop);
    A::Label loop = c.label(), end = c.label();
    c.bind(loop).push({A::reg(2), A::integer(perFrame)}).op(op::Less2).op(op::Not).ifTrue(end);
    // Builds {a: i, b: i * 2}: two name/value pairs, then the property count 2.
    c.push({A::pool(kA), A::reg(2), A::pool(kB), A::reg(2), A::integer(2)}).op(op::Multiply);
    c.push({A::integer(2)}).op(op::InitObject).storeRegister(3).op(op::Pop);
    c.push({A::reg(2)}).op(op::Increment).storeRegister(2).op(op::Pop).jump(loop);
    // Only the newest object is kept, in this.keep. With perFrame of 0, r3 is never set before
    // this store.
    c.bind(end).push({A::reg(1), A::pool(kKeep), A::reg(3)}).op(op::SetMember);
    // Register 1 is loaded with this, the clip whose keep is written.
    s.function2("churn", {}, 4, kPreloadThis | kSuppressArguments | kSuppressSuper, c);
    s.push({A::pool(kThis)}).op(op::GetVariable);
    s.push({A::pool(kOnEnterFrame), A::pool(kChurn)}).op(op::GetVariable).op(op::SetMember);
    s.op(op::Stop);
    return movieOf({s.bytes()});
}

} // namespace vexlo::swfwriter::scripts
