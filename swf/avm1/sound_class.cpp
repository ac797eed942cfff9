// Sound as an object: volume, pan and transform as scripts set them, and the
// library sound it plays. They belong to the clip the sound was made for,
// found again by its path at every call, so a sound whose clip is gone
// answers undefined and does nothing, and one whose clip was made anew sees
// that clip's defaults. The host's mixer does the playing.
#include <cmath>
#include <string>

#include "swf/avm1/sound_object.h"
#include "swf/avm1/vm.h"

namespace vexlo::swf::avm1 {

namespace {

constexpr const char* kOwner = "__owner";          // on the Sound: its clip's path; none: the movie
constexpr const char* kTransform = "__soundxform"; // on the clip's object (the global one's on _global)
constexpr const char* kAttached = "__sound";       // on the Sound: the library id attachSound found
constexpr const char* kVoice = "__voice";          // on the Sound: what start last played
constexpr const char* kLoaded = "__loaded";        // on the Sound: the handle of the file it loaded
constexpr const char* kLoading = "__loading";      // on the Sound: a load is under way
constexpr const char* kStreaming = "__streaming";  // on the Sound: the load plays as it arrives
constexpr const char* kDurationMs = "__duration";  // on the Sound: the loaded file's length
constexpr const char* kLastPos = "__lastpos";      // on the Sound: where its last voice ended
constexpr const char* kStartAfter =
    "__startafter";                       // on the Sound: [offset, loops] of a start() while loading
constexpr const char* kFixed = "__fixed"; // on the Sound: duration and position read only from its sound

Value ctor(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!o)
        return c.thisv;
    o->put("checkPolicyFile", Value::boolean(false), DontEnum);
    Value target = c.arg(0);
    if (Clip* clip = vm.clipOf(target)) {
        o->put(kOwner, vm.str(targetPath(clip)), DontEnum);
    } else if (!target.isUndefined() && !target.isNull()) {
        std::string path = vm.toString(target);
        if (path.rfind("_level", 0) != 0 && path.rfind("_root", 0) != 0 && vm.currentClip)
            path = targetPath(vm.currentClip) + "." + path;
        o->put(kOwner, vm.str(path), DontEnum);
    }
    return c.thisv;
}

// Where a Sound stands now: its clip (nullptr for the movie's own sound)
// and the object holding its transform (the global object for the movie's).
// False when the clip it was made for is gone.
bool locate(Vm& vm, Value thisv, Clip*& clip, Object*& holder) {
    clip = nullptr;
    holder = nullptr;
    Object* o = thisv.asObject();
    if (!o || o->kind != Object::Kind::Plain)
        return false;
    Property* p = o->own(kOwner, true);
    if (!p) {
        holder = vm.global;
        return true;
    }
    clip = vm.clipByPath(vm.toString(p->value));
    holder = clip ? clip->object() : nullptr;
    return holder != nullptr;
}

Object* owner(Vm& vm, Value thisv) {
    Clip* clip;
    Object* holder;
    locate(vm, thisv, clip, holder);
    return holder;
}

// The owner's sound transform, made at its defaults on first use.
Object* transformOf(Vm& vm, Value thisv) {
    Object* co = owner(vm, thisv);
    if (!co)
        return nullptr;
    if (Property* p = co->own(kTransform, true))
        if (Object* t = p->value.asObject())
            return t;
    Object* t = vm.newObject();
    for (const char* k : {"ll", "rr", "volume"})
        t->put(k, Value::number(100));
    for (const char* k : {"lr", "rl"})
        t->put(k, Value::number(0));
    co->put(kTransform, Value::object(t), DontEnum);
    return t;
}

double field(Vm& vm, Object* t, const char* name) {
    return vm.toNumber(vm.get(t, name));
}

// Hands the owner's transform to the mixer after a change.
void applyTransform(Vm& vm, Value thisv) {
    Clip* clip;
    Object* holder;
    if (!locate(vm, thisv, clip, holder))
        return;
    Object* t = transformOf(vm, thisv);
    vm.host.setSoundTransform(clip, field(vm, t, "volume"), field(vm, t, "ll"), field(vm, t, "lr"),
                              field(vm, t, "rr"), field(vm, t, "rl"));
}

double hiddenNumber(Object* o, const char* name) {
    Property* p = o ? o->own(name, true) : nullptr;
    return p && p->value.isNumber() ? p->value.asNumber() : 0;
}

// Once a Sound holds a sound, duration and position read from it and
// ignore assignments, unless a script had already set both of its own.
void holdSound(Object* o) {
    if (o->own("position", true) && o->own("duration", true))
        return;
    o->remove("position", true);
    o->remove("duration", true);
    o->put(kFixed, Value::number(1), DontEnum);
}

Value attachSound(Vm& vm, CallArgs& c) {
    Clip* clip;
    Object* holder;
    Object* o = c.thisv.asObject();
    if (!locate(vm, c.thisv, clip, holder) || c.args.empty())
        return Value();
    uint16_t id = vm.host.soundByName(vm.toString(c.arg(0)));
    if (id == 0)
        return Value();
    holdSound(o);
    o->put(kAttached, Value::number(id), DontEnum);
    o->put(kVoice, Value::number(0), DontEnum);
    o->put(kLoaded, Value::number(0), DontEnum);
    o->put(kLastPos, Value::number(0), DontEnum);
    return Value();
}

// Plays what the Sound holds: its loaded file, else its library sound.
void play(Vm& vm, Object* o, Clip* clip, double offset, int loops) {
    uint64_t voice = 0;
    if (auto handle = uint64_t(hiddenNumber(o, kLoaded)))
        voice = vm.host.startLoadedSound(clip, handle, offset, loops);
    else if (auto id = uint16_t(hiddenNumber(o, kAttached)))
        voice = vm.host.startSound(clip, id, offset, loops);
    o->put(kVoice, Value::number(double(voice)), DontEnum);
    o->put(kLastPos, Value::number(0), DontEnum);
    vm.host.watchSound(o, voice);
}

Value start(Vm& vm, CallArgs& c) {
    Clip* clip;
    Object* holder;
    Object* o = c.thisv.asObject();
    if (!locate(vm, c.thisv, clip, holder))
        return Value();
    double offset = c.args.size() > 0 ? vm.toNumber(c.arg(0)) : 0;
    double loops = c.args.size() > 1 ? vm.toNumber(c.arg(1)) : 1;
    if (!(offset > 0))
        offset = 0;
    int n = loops >= 1 && loops < 65536 ? int(loops) : 1;
    if (hiddenNumber(o, kLoading) != 0) {
        // Not here yet: it starts when it arrives.
        Value pair[] = {Value::number(offset), Value::number(n)};
        o->put(kStartAfter, Value::object(vm.newArray(pair)), DontEnum);
        return Value();
    }
    play(vm, o, clip, offset, n);
    return Value();
}

Value loadSound(Vm& vm, CallArgs& c) {
    Clip* clip;
    Object* holder;
    Object* o = c.thisv.asObject();
    if (!locate(vm, c.thisv, clip, holder) || c.args.empty())
        return Value();
    o->put(kAttached, Value::number(0), DontEnum);
    o->put(kLoaded, Value::number(0), DontEnum);
    o->put(kDurationMs, Value::number(0), DontEnum);
    o->put(kLastPos, Value::number(0), DontEnum);
    o->put(kLoading, Value::number(1), DontEnum);
    o->put(kStreaming, Value::number(vm.toBoolean(c.arg(1)) ? 1 : 0), DontEnum);
    o->put(kStartAfter, Value(), DontEnum);
    vm.host.loadSound(o, vm.toString(c.arg(0)));
    return Value();
}

Value stop(Vm& vm, CallArgs& c) {
    Clip* clip;
    Object* holder;
    if (!locate(vm, c.thisv, clip, holder))
        return Value();
    // Without a name every sound stops, as in the reference player.
    if (c.args.empty()) {
        vm.host.stopSound(0);
        return Value();
    }
    if (uint16_t id = vm.host.soundByName(vm.toString(c.arg(0))))
        vm.host.stopSound(id);
    return Value();
}

// Duration and position answer only for a sound that is attached or loaded
// (0 while it loads).
bool holdsSound(Object* o) {
    return hiddenNumber(o, kAttached) != 0 || hiddenNumber(o, kLoaded) != 0 || hiddenNumber(o, kLoading) != 0;
}

double durationOf(Vm& vm, Object* o) {
    if (hiddenNumber(o, kLoaded) != 0 || hiddenNumber(o, kLoading) != 0)
        return hiddenNumber(o, kDurationMs);
    return vm.host.soundDurationMs(uint16_t(hiddenNumber(o, kAttached)));
}

Value getDuration(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!holdsSound(o) || !owner(vm, c.thisv))
        return Value();
    return Value::number(durationOf(vm, o));
}

Value getPosition(Vm& vm, CallArgs& c) {
    Object* o = c.thisv.asObject();
    if (!holdsSound(o) || !owner(vm, c.thisv))
        return Value();
    // A voice that ended stays where it ended.
    double ms = vm.host.soundPositionMs(uint64_t(hiddenNumber(o, kVoice)));
    return Value::number(ms > 0 ? std::floor(ms) : hiddenNumber(o, kLastPos));
}

Value getVolume(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    return t ? vm.get(t, "volume") : Value();
}

Value setVolume(Vm& vm, CallArgs& c) {
    if (Object* t = transformOf(vm, c.thisv)) {
        t->put("volume", Value::number(vm.toInt(c.arg(0))));
        applyTransform(vm, c.thisv);
    }
    return Value();
}

Value getPan(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    if (!t)
        return Value();
    double ll = field(vm, t, "ll");
    return Value::number(ll != 100 ? 100 - ll : field(vm, t, "rr") - 100);
}

Value setPan(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    if (!t)
        return Value();
    int32_t pan = vm.toInt(c.arg(0));
    t->put("ll", Value::number(pan > 0 ? 100 - pan : 100));
    t->put("rr", Value::number(pan < 0 ? 100 + pan : 100));
    t->put("lr", Value::number(0));
    t->put("rl", Value::number(0));
    applyTransform(vm, c.thisv);
    return Value();
}

Value getTransform(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    if (!t)
        return Value();
    Object* out = vm.newObject();
    for (const char* k : {"ll", "lr", "rr", "rl"})
        out->put(k, vm.get(t, k));
    return Value::object(out);
}

Value setTransform(Vm& vm, CallArgs& c) {
    Object* t = transformOf(vm, c.thisv);
    Object* in = c.arg(0).asObject();
    if (!t || !in)
        return Value();
    for (const char* k : {"ll", "lr", "rr", "rl"})
        if (vm.has(in, k))
            t->put(k, Value::number(vm.toInt(vm.get(in, k))));
    applyTransform(vm, c.thisv);
    return Value();
}

constexpr char kDuration[] = "duration";
constexpr char kPosition[] = "position";
template <const char* Name> Value setOwn(Vm&, CallArgs& c) {
    if (Object* o = c.thisv.asObject(); o && hiddenNumber(o, kFixed) == 0)
        o->put(Name, c.arg(0));
    return Value();
}

Value nothing(Vm&, CallArgs&) {
    return Value();
}

} // namespace

void installSound(Vm& vm) {
    Object* proto = vm.newObject();
    vm.defineClass("Sound", ctor, proto);
    vm.method(proto, "getPan", getPan);
    vm.method(proto, "getTransform", getTransform);
    vm.method(proto, "getVolume", getVolume);
    vm.method(proto, "setPan", setPan);
    vm.method(proto, "setTransform", setTransform);
    vm.method(proto, "setVolume", setVolume);
    vm.method(proto, "stop", stop);
    vm.method(proto, "attachSound", attachSound);
    vm.method(proto, "start", start);
    // What SWF 6 added.
    if (vm.rootVersion >= 6) {
        vm.method(proto, "getDuration", getDuration);
        vm.method(proto, "getPosition", getPosition);
        vm.method(proto, "loadSound", loadSound);
        for (const char* m : {"setDuration", "setPosition", "getBytesLoaded", "getBytesTotal"})
            vm.method(proto, m, nothing);
        // duration and position read through the same getters; a script
        // that sets one gets its own plain property over it.
        struct Prop {
            const char* name;
            NativeFn get;
            NativeFn set;
        };
        for (const Prop& d : {Prop{"duration", getDuration, setOwn<kDuration>},
                              Prop{"position", getPosition, setOwn<kPosition>}}) {
            Property& p = proto->add(d.name);
            p.accessor = true;
            p.getter = vm.newNative(d.get);
            p.setter = vm.newNative(d.set);
            p.flags = DontEnum;
        }
    }
}

namespace {

// The friendly names scripts also find the common frames under.
const char* id3Alias(const std::string& frame) {
    static constexpr std::pair<const char*, const char*> kAliases[] = {
        {"TIT2", "songname"}, {"TPE1", "artist"}, {"TALB", "album"},  {"TYER", "year"},
        {"TCON", "genre"},    {"TRCK", "track"},  {"COMM", "comment"}};
    for (const auto& [id, alias] : kAliases)
        if (frame == id)
            return alias;
    return nullptr;
}

// The tags as an object without a prototype; comments gather in an array.
Object* id3Object(Vm& vm, const LoadedSound& loaded) {
    Object* tags = vm.newObject(nullptr);
    Object* comments = nullptr;
    for (const auto& [frame, text] : loaded.id3) {
        if (const char* alias = id3Alias(frame))
            tags->put(alias, vm.str(text));
        if (frame == "COMM") {
            if (!comments) {
                comments = vm.newArray();
                tags->put("COMM", Value::object(comments));
            }
            Value item = vm.str(text);
            vm.callMethod(Value::object(comments), "push", std::span<const Value>(&item, 1));
        } else {
            tags->put(frame, vm.str(text));
        }
    }
    return tags;
}

void callHandler(Vm& vm, Object* sound, const char* name, std::span<const Value> args) {
    Value handler = vm.get(sound, name);
    if (handler.isObject())
        vm.callFromHost(handler, Value::object(sound), args);
}

} // namespace

void soundLoaded(Vm& vm, Object* sound, bool ok, const LoadedSound& loaded) {
    if (!sound)
        return;
    if (ok)
        holdSound(sound);
    if (ok && !loaded.id3.empty()) {
        // The tags go where a script has not put its own value.
        Property* p = sound->own("id3", true);
        if (!p || (p->flags & ReadOnly) != 0)
            sound->put("id3", Value::object(id3Object(vm, loaded)), ReadOnly);
        const Value yes = Value::boolean(true);
        callHandler(vm, sound, "onID3", std::span<const Value>(&yes, 1));
    }
    Value startAfter = Value();
    if (Property* p = sound->own(kStartAfter, true))
        startAfter = p->value;
    sound->put(kStartAfter, Value(), DontEnum);
    // Until here it read as loading (duration 0); from here as what it loaded.
    sound->put(kLoading, Value::number(0), DontEnum);
    if (ok) {
        sound->put(kLoaded, Value::number(double(loaded.handle)), DontEnum);
        sound->put(kDurationMs, Value::number(loaded.durationMs), DontEnum);
        Clip* clip;
        Object* holder;
        if (loaded.handle != 0 && locate(vm, Value::object(sound), clip, holder)) {
            if (Object* args = startAfter.asObject())
                play(vm, sound, clip, vm.toNumber(vm.get(args, "0")), vm.toInt(vm.get(args, "1")));
            else if (hiddenNumber(sound, kStreaming) != 0)
                play(vm, sound, clip, 0, 1);
        }
    }
    const Value result = Value::boolean(ok);
    callHandler(vm, sound, "onLoad", std::span<const Value>(&result, 1));
}

void soundCompleted(Vm& vm, Object* sound) {
    if (!sound)
        return;
    sound->put(kLastPos, Value::number(durationOf(vm, sound)), DontEnum);
    callHandler(vm, sound, "onSoundComplete", {});
}

} // namespace vexlo::swf::avm1
