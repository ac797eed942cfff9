// The ActionScript 1/2 virtual machine: the heap, the global object and the
// built-in classes, conversions and property access with the rules of each
// SWF version, calls, and the interpreter entry points. One Vm serves one
// player instance; it is single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "swf/avm1/clip.h"
#include "swf/avm1/heap.h"
#include "swf/avm1/object.h"
#include "swf/avm1/value.h"

namespace vexlo::swf::avm1 {

struct LoadRequest;

// The script time-out counts actions, not clock time, so a runaway script
// stops at the same place on every machine and under any load. A second of
// a time-out (the reference player's 15, or what ScriptLimits says) is this
// many actions: generous, as a script that runs that long is stuck anyway.
constexpr double kActionsPerSecond = 10e6;

struct Limits {
    int maxRecursion = 256; // nested calls in one script (ScriptLimits may change it)
    uint64_t maxActions = uint64_t(15 * kActionsPerSecond); // one script's run (ScriptLimits may change it)
    size_t maxHeapBytes = 1u << 30; // a script that grows the heap past this is stopped
    // Native stack the nested calls of one script may use; hosts on a small
    // thread stack lower it, so that deep recursion stops before the stack ends.
    size_t maxStackBytes = size_t{4} << 20;
};

// What the machine reaches outside itself through.
class Host {
public:
    virtual ~Host() = default;
    virtual void output(std::string_view text) = 0; // one trace line (no newline)
    virtual void diagnostic(std::string_view text) = 0;
    virtual double timerMs() = 0; // getTimer()
    virtual Clip* levelClip(int level) = 0;
    virtual void fscommand(std::string_view command, std::string_view args) = 0;
    // GetURL and GetURL2: `method` is 0 (none), 1 (GET) or 2 (POST), with 0x40 when
    // the target is a clip to load into and 0x80 when variables are loaded.
    virtual void getUrl(std::string_view url, std::string_view target, int method) = 0;
    // Marks the script objects of every clip on the stage.
    virtual void traceRoots(Tracer& t) = 0;

    // Sound as scripts play it (Sound objects, StopSounds). Sounds are the
    // library ids of the movie; `owner` is the clip a sound belongs to (its
    // voices are mixed in that clip's group), nullptr the movie as a whole.
    // The defaults are a host without sound.
    // The id of the sound exported under `name`; 0 when there is none.
    virtual uint16_t soundByName(std::string_view /*name*/) { return 0; }
    // Its length as its DefineSound declares it; 0 when unknown.
    virtual double soundDurationMs(uint16_t /*id*/) { return 0; }
    // Starts `id` at `offsetSeconds` into it, `loops` times; the voice, or 0.
    virtual uint64_t startSound(Clip* /*owner*/, uint16_t /*id*/, double /*offsetSeconds*/, int /*loops*/) {
        return 0;
    }
    // Stops sound `id` wherever it plays; id 0: every sound.
    virtual void stopSound(uint16_t /*id*/) {}
    // Milliseconds into its sound the voice has played (0 once it is gone).
    virtual double soundPositionMs(uint64_t /*voice*/) { return 0; }
    // The owner's sound transform as scripts set it (percent: volume and the
    // four channel gains); nullptr: the movie's global sound.
    virtual void setSoundTransform(Clip* /*owner*/, double /*volume*/, double /*ll*/, double /*lr*/,
                                   double /*rr*/, double /*rl*/) {}
    // Sound.loadSound: fetches `url` for `sound`; the answer comes later
    // through soundLoaded (sound_object.h).
    virtual void loadSound(Object* /*sound*/, std::string_view /*url*/) {}
    // Starts a loaded sound (a handle soundLoaded gave) as startSound does.
    virtual uint64_t startLoadedSound(Clip* /*owner*/, uint64_t /*handle*/, double /*offsetSeconds*/,
                                      int /*loops*/) {
        return 0;
    }
    // `sound` started `voice`: its onSoundComplete runs when the voice ends by itself.
    virtual void watchSound(Object* /*sound*/, uint64_t /*voice*/) {}
    // The keyboard focus (Selection): the text field that has it, or nullptr. Setting it
    // to a clip that is no input field clears it; false when the host has no focus.
    virtual Clip* focusedField() { return nullptr; }
    virtual bool setFocusedField(Clip* /*field*/) { return false; }
    // A load a script asked for (loading.h); false when it cannot be made at all.
    virtual bool startLoad(const LoadRequest& /*request*/) { return false; }
    // The bytes of a clip's movie (or sprite) loaded so far and in all; false when unknown.
    virtual bool clipBytes(Clip* /*clip*/, double& /*loaded*/, double& /*total*/) { return false; }
    // The same counted in the file as it came (compressed, as MovieClipLoader reports it).
    virtual bool clipFileBytes(Clip* clip, double& loaded, double& total) {
        return clipBytes(clip, loaded, total);
    }
};

// A script value thrown by Throw or a failed built-in, unwinding C++ frames.
struct ThrowSignal {
    Value value;
};
// The script was stopped (time-out, recursion, heap cap, malformed code).
struct AbortSignal {
    std::string reason;
};

class Vm {
public:
    Vm(Host& host, int swfVersion, int playerVersion);
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    Heap heap;
    Host& host;
    Limits limits;
    const int rootVersion;   // SWF version of the main movie
    const int playerVersion; // what $version and System.capabilities report

    Object* global = nullptr;
    struct Protos {
        Object* object = nullptr;
        Object* function = nullptr;
        Object* array = nullptr;
        Object* string = nullptr;
        Object* number = nullptr;
        Object* boolean = nullptr;
        Object* date = nullptr;
        Object* error = nullptr;
        Object* movieClip = nullptr;
    } protos;

    // The SWF version of the code running now (names are case-insensitive before 7).
    int version() const { return version_; }
    bool caseSensitive() const { return version_ >= 7; }
    void setVersion(int v) { version_ = v; }

    // Allocation.
    Value str(std::string_view s);
    Object* newObject(Object* proto);
    Object* newObject() { return newObject(protos.object); }
    Object* newArray(std::span<const Value> items = {});
    Function* newNative(NativeFn fn, int length = 0);
    // Installs a native method as a hidden property of target.
    Function* method(Object* target, std::string_view name, NativeFn fn, uint16_t flags = DontEnum);
    // A constructor with its prototype object, stored in _global under name.
    Function* defineClass(std::string_view name, NativeFn ctor, Object* proto,
                          Object::Kind instanceKind = Object::Kind::Plain);

    // Conversions, with the calls into script they may make (valueOf, toString).
    Value toPrimitive(Value v, bool preferString = false);
    double toNumber(Value v);
    std::string toString(Value v);
    Value toStringValue(Value v) { return v.isString() ? v : str(toString(v)); }
    bool toBoolean(Value v);
    int32_t toInt(Value v) { return toInt32(toNumber(v)); }
    Object* toObject(Value v); // wraps primitives; nullptr for undefined and null
    Object* wrapPrimitive(Object* proto, Object::Kind kind, Value v);
    Value primitiveGet(Object* proto, std::string_view name);
    std::string typeOf(Value v);

    // Comparison algorithms.
    bool looseEquals(Value a, Value b);
    bool strictEquals(Value a, Value b);
    // a < b: true, false, or undefined when either side is NaN.
    Value lessThan(Value a, Value b);

    // Properties, with getters, setters, watchers, array length and clips.
    Value get(Object* o, std::string_view name);
    Value get(Value base, std::string_view name);
    void set(Object* o, std::string_view name, Value v);
    bool has(Object* o, std::string_view name);
    bool remove(Object* o, std::string_view name);
    // The property that name finds on o or its prototypes; holder gets its object.
    Property* lookup(Object* o, std::string_view name, Object** holder = nullptr);
    // Names for-in visits, in the order it visits them.
    std::vector<std::string> enumerate(Object* o);
    bool isEnumerableVisible(const Property& p) const;
    void setArrayLength(Object* array, int32_t length);

    // Calls.
    Value call(Value fn, Value thisv, std::span<const Value> args);
    Value callMethod(Value obj, std::string_view name, std::span<const Value> args);
    Value construct(Value fn, std::span<const Value> args);
    bool instanceOf(Value v, Object* ctor);

    [[noreturn]] void throwValue(Value v) { throw ThrowSignal{v}; }
    [[noreturn]] void abort(std::string reason) { throw AbortSignal{std::move(reason)}; }

    // Runs one action block (DoAction, DoInitAction, a clip or button event)
    // with clip as its timeline. Stops with a diagnostic on malformed code and
    // limits, reports an uncaught exception as the reference player does.
    void runBlock(std::span<const uint8_t> code, Clip* clip, int swfVersion);
    // Calls a script or native function from outside any script (events, timers).
    Value callFromHost(Value fn, Value thisv, std::span<const Value> args);

    // Timers of setInterval and setTimeout, on the host's clock.
    struct Timer {
        Value fn;     // the function, or the object whose method is called
        Value method; // the method name (string) or undefined
        std::vector<Value> args;
        double interval = 0;
        double due = 0;
        bool once = false;
    };
    int addTimer(Timer t);
    bool removeTimer(int id);
    // Runs the timers due at or before nowMs.
    void runTimers(double nowMs);

    // Frees what no root reaches. Only between scripts.
    void collect();
    // Collects when the heap grew enough since the last collection.
    void maybeCollect();

    // The shared operand stack: action blocks of one frame see each other's
    // leftovers, as in the reference player.
    std::vector<Value> stack;
    Value globalRegisters[4];

    // Clip lookups used by paths and the MovieClip class.
    Clip* rootClip();
    Clip* clipOf(Value v) const;
    Object* clipObject(Clip* c);
    // The clip a dot path names now ("_level0.a.b", "_root.a"; other paths
    // start at the running timeline); nullptr when there is none.
    Clip* clipByPath(std::string_view path);
    // The clip a Color or Sound target stands for now: a clip, or its path.
    Clip* resolveTarget(Value target);

    // Extra roots held by the host (e.g. its event listeners).
    std::vector<Object*> hostRoots;

    // Interpreter state shared with the interpreter translation unit.
    int depth = 0; // nested script calls
    // Native stack position where the running script began, kept as a number: it is only compared.
    uintptr_t stackBase = 0;
    static uintptr_t stackPosition() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }
    // Stops the script when nested calls used up the native stack budget.
    void checkStack() {
        const uintptr_t here = stackPosition();
        if (stackBase != 0 && stackBase > here && size_t(stackBase - here) > limits.maxStackBytes)
            abort("nesting too deep for the native stack");
    }
    uint64_t actionCount = 0; // actions run by this machine
    uint64_t actionLimit = 0; // the count at which the running script stops
    // Starts the action budget of a script run from outside.
    void startBudget() { actionLimit = actionCount + limits.maxActions; }
    Clip* currentClip = nullptr;       // the timeline of the running top-level block
    Function* currentCallee = nullptr; // the script function running now
    // ASnative's functions by id (category << 16 | index), as the built-ins were installed.
    std::unordered_map<uint32_t, Function*> natives;
    bool nextCallConstructs = false; // the script function called next is entered by new
    bool constructing = false;       // the running script function was entered by new
    Pool* lastPool = nullptr;        // the constant pool stays set across action blocks

private:
    int version_;
    std::map<int, Timer> timers_;
    std::vector<std::pair<Object*, Function*>> gettersRunning_; // (object, getter) pairs running now
    std::vector<std::pair<Object*, Function*>> settersRunning_;
    bool runSetter(Object* o, Function* setter, Value v);
    int nextTimer_ = 1;
    double lastCollectBytes_ = 0;
};

// Built-in classes, one file each.
void installObject(Vm&);
void installFunction(Vm&);
void installArray(Vm&);
void installString(Vm&);
void installNumber(Vm&);
void installBoolean(Vm&);
void installMath(Vm&);
void installDate(Vm&);
void installError(Vm&);
void installGlobals(Vm&);
void installSystem(Vm&);
void installMovieClip(Vm&);
void installAsBroadcaster(Vm&);
void installInputObjects(Vm&);
void installColor(Vm&);
void installNetConnection(Vm&);
void installSound(Vm&);
void installTextFormat(Vm&);
void installTextField(Vm&); // by installTextFormat
// The object and name of the variable a text field is bound to; false when it has none.
bool fieldVariable(Vm& vm, Clip* fieldClip, Object*& target, std::string& name);
void installMovieClipLoader(Vm&);
// ASnative and the table of its ids (globals.cpp), once every class is in place.
void installNativeTable(Vm&);

// Array helpers shared by the classes that build arrays.
std::string indexName(uint32_t i);
bool arrayIndex(std::string_view name, uint32_t& out);
// An element key as the array's length sees it: integer text, wrapped to 32 bits.
bool arrayKey(std::string_view name, int32_t& out);

// Interpreter entry for script functions (interpreter.cpp).
// `base`: the prototype the function was found on (super looks above it); nullptr: this's prototype.
Value callScriptFunction(Vm& vm, Function* f, Value thisv, std::span<const Value> args, Object* base);

} // namespace vexlo::swf::avm1
