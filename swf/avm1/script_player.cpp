#include "swf/avm1/script_player.h"

#include "swf/avm1/drawing.h"
#include "swf/avm1/textfield.h"
#include "swf/load.h"
#include "swf/reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "swf/button.h"
#include "swf/file.h"
#include "swf/image_movie.h"
#include "swf/runtime/button_state.h"
#include "swf/runtime/display.h"
#include "swf/text/device_fonts.h"
#include "swf/text/font.h"
#include "swf/text/layout.h"

namespace vexlo::swf::avm1 {

constexpr int kMaxClipNesting = 64;
constexpr double kPi = 3.141592653589793;

namespace {

// Whether a field's `restrict` lets `c` in: ranges ("a-z"), "^" to exclude what follows,
// "\\" to take the next character as it is; a restrict naming only exclusions allows the rest.
bool restrictAllows(const std::string& restrict, char32_t c) {
    std::u32string r;
    for (size_t i = 0; i < restrict.size();)
        r += text::nextCodePoint(restrict, i);
    bool include = true, anyInclude = false, allowed = false, excluded = false;
    for (size_t i = 0; i < r.size(); ++i) {
        char32_t a = r[i];
        if (a == U'^') {
            include = !include;
            continue;
        }
        if (a == U'\\' && i + 1 < r.size())
            a = r[++i];
        char32_t b = a;
        if (i + 2 < r.size() && r[i + 1] == U'-') {
            b = r[i + 2];
            if (b == U'\\' && i + 3 < r.size()) {
                b = r[i + 3];
                ++i;
            }
            i += 2;
        }
        const bool in = c >= a && c <= b;
        if (include) {
            anyInclude = true;
            allowed = allowed || in;
        } else {
            excluded = excluded || in;
        }
    }
    return (allowed || !anyInclude) && !excluded;
}

} // namespace

// A 2x3 matrix in twips, as the format orders its terms (x' = a x + c y + tx).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Affine operator*(const Affine& l) const {
        return {a * l.a + c * l.b, b * l.a + d * l.b,        a * l.c + c * l.d,
                b * l.c + d * l.d, a * l.tx + c * l.ty + tx, b * l.tx + d * l.ty + ty};
    }
    // Identity when singular: a mask under a collapsed parent is placed untransformed.
    Affine inverse() const {
        const double det = a * d - b * c;
        if (!(std::fabs(det) > 1e-12) || !std::isfinite(det))
            return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
};

// A display object on the headless stage. Sprites have a timeline; other
// characters are plain display objects that scripts can still name.
class StageClip : public Clip {
public:
    StageClip(ScriptPlayer& p, StageClip* parent, const Movie* m, const Timeline* tl, int version)
        : player(p), parent_(parent), movie(m), timeline(tl), version_(version), key(p.clipCreated(this)) {
        obj = p.vm().heap.make<Object>(p.vm().protos.movieClip, Object::Kind::Clip);
        obj->clip = this;
        p.execLink(this);
    }
    ~StageClip() override {
        if (obj && obj->clip == this)
            obj->clip = nullptr;
        player.execUnlink(this);
        player.clipDestroyed(key);
    }

    ScriptPlayer& player;
    StageClip* parent_;
    const Movie* movie;       // the movie whose dictionary the timeline uses
    const Timeline* timeline; // nullptr: not a sprite
    int version_;
    Object* obj;
    std::string name_;
    int depthKey = 0; // the depth in the parent's list (timeline depths as the file has them)
    uint16_t characterId = 0;
    int frame = 0; // 1-based; 0 before the first frame
    bool playing = true;
    bool placedByTimeline = true;
    bool enteredThisStep = false;
    int placedAtFrame = 0; // the parent's frame whose tag placed this clip
    int nesting = 0;       // clips above this one
    std::map<int, std::unique_ptr<StageClip>> children;
    double x = 0, y = 0, xscale = 100, yscale = 100, rotation = 0, alpha = 100;
    // The linear part of the matrix (scaleX, rotateSkew0, rotateSkew1, scaleY as the
    // format orders them), exactly as placed, skew included; scripts setting _xscale,
    // _yscale or _rotation rebuild it from those and `skew` (the angle of the y axis
    // minus that of the x axis, radians). The translation is always (x, y).
    double ma = 1, mb = 0, mc = 0, md = 1, skew = 0;
    ColorTransform cxform; // its alpha multiplier follows `alpha`
    bool visible = true;
    // Set once a script moved or coloured the clip: the timeline then no longer does.
    bool scriptTransformed = false;
    // The rest of its look, as PlaceObject gives it.
    uint16_t ratio = 0;
    int clipDepth = 0;
    uint8_t blendMode = 0;
    bool cacheAsBitmap = false;
    std::vector<Filter> filters;
    // The character drawn, in `movie`'s dictionary (characterId is the id in the
    // parent's, which differs for imported characters).
    uint16_t drawnId = 0;
    const uint64_t key; // who the clip is across frames, for hit tests
    // A button character (DefineButton/2): its definition and where the pointer has it.
    std::shared_ptr<const ButtonDef> button;
    runtime::ButtonStateMachine buttonState;
    void becomeButton();
    bool buttonEnabled() const;
    // Makes the records of the state the button shows its children.
    void showButtonState();
    std::unique_ptr<TextField> field; // set when this is a text field
    TextField* textField() override { return field.get(); }
    // Makes this a text field showing `def`, with the TextField prototype.
    void makeField(const text::EditText& def);
    Clip* createTextField(std::string_view name, int d, double fx, double fy, double w, double h) override;
    std::unique_ptr<Drawing> drawing_; // the drawing API's shapes, once a script draws
    Drawing* drawing() override {
        if (!drawing_)
            drawing_ = std::make_unique<Drawing>();
        return drawing_.get();
    }
    int levelNumber = -1;
    // onClipEvent handlers from PlaceObject: event flags and their actions.
    struct ClipAction {
        uint32_t events;
        std::span<const uint8_t> code;
    };
    std::vector<ClipAction> clipActions;
    void runClipEvent(uint32_t event);
    void parseClipActions(std::span<const uint8_t> data);

    // Clip
    Object* object() override { return obj; }
    Clip* parentClip() override { return parent_; }
    Clip* child(std::string_view name, bool cs) override {
        for (auto& [d, c] : children)
            if (!c->name_.empty() && (cs ? c->name_ == name : equalsNoCase(c->name_, name)))
                return c->scriptless() ? this : c.get(); // a named shape stands for its clip
        return nullptr;
    }
    // Shapes, text and bitmaps placed by the timeline: no object of their own for scripts.
    bool scriptless() const {
        if (isMovieClipConst() || field || button)
            return false;
        if (!movie)
            return true;
        auto def = movie->dictionary.find(drawnId);
        return def == movie->dictionary.end() || def->second.tag.code != tag::DefineVideoStream;
    }
    bool isMovieClipConst() const { return !field && (timeline || characterId == 0); }
    void childNames(std::vector<std::string>& out) override {
        for (auto& [d, c] : children)
            if (!c->name_.empty())
                out.push_back(c->name_);
    }
    std::string name() override { return name_; }
    int level() override { return levelNumber; }
    int swfVersion() override { return version_; }
    bool showsImage() override {
        const auto* from = movie && timeline == &movie->timeline ? player.loadedFrom(movie) : nullptr;
        return from && from->image;
    }
    bool isMovieClip() override { return !field && (timeline || characterId == 0); }
    void play() override { playing = true; }
    void stop() override { playing = false; }
    int currentFrame() override { return frame; }
    int totalFrames() override {
        if (!timeline)
            return 1;
        return std::max<int>(1,
                             timeline->headerFrames ? timeline->headerFrames : int(timeline->frames.size()));
    }
    int framesLoaded() override { return totalFrames(); }
    void gotoFrame(int target, bool andPlay) override;
    bool gotoLabel(std::string_view label, bool andPlay) override;
    Value getProperty(Vm& vm, ClipProp p) override;
    void setProperty(Vm& vm, ClipProp p, Value v) override;
    ColorTransform colorTransform() override { return cxform; }
    void setColorTransform(const ColorTransform& ct) override {
        applyColorTransform(ct);
        scriptTransformed = true;
    }
    void applyColorTransform(const ColorTransform& ct) {
        cxform = ct;
        alpha = ct.alphaMult / 256.0 * 100;
    }
    void setAlpha(double a) {
        alpha = a;
        cxform.alphaMult = int16_t(std::clamp(a * 256 / 100, -32768.0, 32767.0));
    }
    void placeMatrix(const Matrix& mx) {
        x = mx.translateX / 20.0;
        y = mx.translateY / 20.0;
        ma = mx.scaleX / 65536.0;
        mb = mx.rotateSkew0 / 65536.0;
        mc = mx.rotateSkew1 / 65536.0;
        md = mx.scaleY / 65536.0;
        xscale = std::sqrt(ma * ma + mb * mb) * 100;
        yscale = std::sqrt(mc * mc + md * md) * 100;
        const double xAngle = std::atan2(mb, ma);
        rotation = xAngle * 180 / kPi;
        skew = std::atan2(-mc, md) - xAngle;
    }
    void rebuildMatrix() {
        const double rx = rotation * kPi / 180, ry = rx + skew;
        ma = xscale / 100 * std::cos(rx);
        mb = xscale / 100 * std::sin(rx);
        mc = -yscale / 100 * std::sin(ry);
        md = yscale / 100 * std::cos(ry);
    }
    Matrix drawnMatrix() const { return toMatrix(local()); }
    Affine local() const { return {ma, mb, mc, md, x * 20, y * 20}; }
    Affine world() const { return parent_ ? parent_->world() * local() : local(); }
    bool onStage() const { return obj && obj->clip == this; }
    static Matrix toMatrix(const Affine& t) {
        auto fixed = [](double v, double unit) {
            const double f = std::round(v * unit);
            return std::isfinite(f) ? int32_t(std::clamp(f, -2147483648.0, 2147483647.0)) : 0;
        };
        Matrix m;
        m.scaleX = fixed(t.a, 65536);
        m.rotateSkew0 = fixed(t.b, 65536);
        m.rotateSkew1 = fixed(t.c, 65536);
        m.scaleY = fixed(t.d, 65536);
        m.translateX = fixed(t.tx, 1);
        m.translateY = fixed(t.ty, 1);
        return m;
    }
    // setMask: the clip that masks this one, and the one this one masks (keys, 0: none).
    uint64_t maskKey = 0, maskeeKey = 0;
    void setMask(Clip* mask) override;
    static constexpr uint64_t kUndrawnMask = ~uint64_t{0};
    void maskUndrawn() override {
        setMask(nullptr);
        maskKey = kUndrawnMask;
    }
    // `parentWorld`: where the parent lies on the stage; `inMask`: drawn as another
    // clip's mask (whose own masks are not applied).
    void snapshot(runtime::SceneNode& n, const Affine& parentWorld, bool inMask) const;
    void snapshotLook(runtime::SceneNode& n, const Affine& parentWorld, bool inMask) const;

    // Geometry (twips): what the clip shows, children included, mapped by `m` from its own
    // coordinates; false when it shows nothing.
    bool contentBounds(const Affine& m, bool edges, Rect& out) const;
    bool bounds(Clip* space, bool edges, Rect& out) override;
    void mapToStage(double& px, double& py, bool back) override;
    bool hitsPoint(double px, double py, bool shape) override;
    void startDrag(bool lockCenter, const double* limits) override;
    void stopDrag() override;
    std::string dropTarget; // _droptarget: the clip this one was last dragged over

    // ---- pointer input ----
    // A movie clip with button handlers (onPress ... or on(press) clip actions) takes the
    // pointer as a button does, its `buttonState` tracking it; set at each pointer event.
    bool clipButton = false;

    static constexpr int kDepthOffset = 16384; // timeline depth 0 is script depth -16384
    int depth() override { return depthKey - kDepthOffset; }
    Clip* childAtDepth(int d) override {
        auto it = children.find(d + kDepthOffset);
        return it == children.end() ? nullptr : it->second.get();
    }
    int nextHighestDepth() override {
        if (children.empty())
            return 0;
        return std::max(0, children.rbegin()->first - kDepthOffset + 1);
    }
    Clip* createEmptyChild(std::string_view name, int d) override {
        StageClip* c = addScriptChild(name, d, movie, nullptr, 0);
        if (c)
            c->loaded = true; // an empty clip has no load event: enterFrame from the next frame
        return c;
    }
    Clip* attachChild(std::string_view symbol, std::string_view name, int d, Object* init) override;
    Clip* duplicate(std::string_view name, int d, Object* init) override;
    bool removeFromParent() override {
        // A clip already removed (its unload event running) is no longer its parent's.
        auto at = parent_ ? parent_->children.find(depthKey)
                          : std::map<int, std::unique_ptr<StageClip>>::iterator();
        if (!parent_ || at == parent_->children.end() || at->second.get() != this)
            return false;
        parent_->removeChild(depthKey);
        return true;
    }
    bool swapDepthWith(int d) override;
    StageClip* addScriptChild(std::string_view name, int d, const Movie* m, const Timeline* tl, uint16_t id);

    // Applies frame n's tags (1-based); runs its scripts when asked.
    void enterFrame(int n, bool scripts);
    void removeChild(int depth);
    void place(const PlaceObject& po);
    void markTree(Tracer& t) {
        t.mark(obj);
        for (auto& [d, c] : children)
            c->markTree(t);
    }

    // ---- the frame loop ----
    static constexpr uint32_t kLoad = 0x01, kEnterFrame = 0x02, kUnload = 0x04, kInitialize = 0x200,
                              kConstruct = 0x40000;
    bool loaded = false;           // its first frame ran: enterFrame events from now on
    bool removedItself = false;    // taken off its parent's list (not merely inside such a clip)
    uint32_t allEvents = ~0u;      // the events PlaceObject's clip actions declare
    StageClip* execPrev = nullptr; // the execution list (newer clips run their frames first)
    StageClip* execNext = nullptr;
    // This clip's part of a frame: its load or enterFrame event, then its timeline moves on.
    void runFrame();
    void nextFrame();
    // A clip event: its handlers, then the method scripts gave it (onLoad, onEnterFrame, onUnload).
    void dispatch(uint32_t event);
    // A new clip's construction. `now` (attachMovie, duplicateMovieClip): its class's
    // prototype, `init`'s properties and the constructor at once; otherwise queued.
    void construct(Object* init, bool now, std::string_view symbol);
    // The clip leaves the stage: unload events, its children's first.
    void unload();
};

void StageClip::parseClipActions(std::span<const uint8_t> data) {
    // UI16 reserved, all-event flags, then records of (flags, size, actions)
    // ending with zero flags. Flags are 32-bit from SWF 6 on, 16-bit before.
    bool wide = version_ >= 6;
    size_t fw = wide ? 4 : 2;
    size_t p = 2 + fw;
    auto flags = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < fw; ++i)
            v |= uint32_t(data[at + i]) << (8 * i);
        return v;
    };
    if (data.size() >= p)
        allEvents = flags(2);
    while (p + fw <= data.size()) {
        uint32_t ev = flags(p);
        p += fw;
        if (ev == 0 || p + 4 > data.size())
            break;
        uint32_t size = uint32_t(data[p]) | uint32_t(data[p + 1]) << 8 | uint32_t(data[p + 2]) << 16 |
                        uint32_t(data[p + 3]) << 24;
        p += 4;
        if (size > data.size() - p)
            break;
        size_t start = p;
        if (ev & 0x20000) // key press: a key code precedes the actions
            ++start;
        if (start <= p + size)
            clipActions.push_back({ev, data.subspan(start, p + size - start)});
        p += size;
    }
}

void StageClip::runClipEvent(uint32_t event) {
    // Only the events the clip actions declare as a whole fire.
    for (const ClipAction& a : clipActions)
        if (a.events & event & allEvents)
            player.queueActions(this, a.code, ScriptPlayer::kNormal, event == kUnload);
}

void StageClip::dispatch(uint32_t event) {
    runClipEvent(event);
    const char* method = event == kLoad         ? "onLoad"
                         : event == kEnterFrame ? "onEnterFrame"
                         : event == kUnload     ? "onUnload"
                                                : nullptr;
    // A placed clip's onLoad is called only when the clip has clip actions or a class.
    if (event == kLoad && parent_ && placedByTimeline && clipActions.empty() &&
        !player.exported(movie, drawnId))
        return;
    if (method && obj)
        player.queueMethod(this, method, event == kUnload);
}

void StageClip::runFrame() {
    if (!isMovieClip())
        return;
    if (!loaded) {
        loaded = true;
        if (!parent_) {
            // A level's first frame is there before its load event goes out.
            nextFrame();
            dispatch(kLoad);
            return;
        }
        dispatch(kLoad);
    } else {
        dispatch(kEnterFrame);
    }
    nextFrame();
}

void StageClip::nextFrame() {
    if (!timeline)
        return;
    if (frame == 0) {
        enterFrame(1, true);
        return;
    }
    if (!playing)
        return;
    // Playing follows the frames the file has, whatever its header says; a timeline
    // that ends without closing its last frame, or without an End tag, stays there.
    const int real = int(timeline->frames.size());
    const bool complete = timeline->endTag && timeline->showFrames == timeline->frames.size();
    if (frame < real)
        enterFrame(frame + 1, true);
    else if (complete && real > 1)
        gotoFrame(1, true);
}

void StageClip::construct(Object* init, bool now, std::string_view symbol) {
    Vm& vm = player.vm();
    const bool events = version_ >= 6 || now;
    if (events)
        for (const ClipAction& a : clipActions)
            if (a.events & kInitialize & allEvents)
                player.queueActions(this, a.code, ScriptPlayer::kInitialize);
    Value ctor = player.registeredClass(movie, drawnId, symbol);
    bool constructHandlers = false;
    for (const ClipAction& a : clipActions)
        constructHandlers = constructHandlers || (a.events & kConstruct & allEvents);
    if (!now) {
        // The class may be registered by init actions still queued: it is looked up as it runs.
        if (player.exported(movie, drawnId) || (events && constructHandlers))
            player.queueConstruct(this, true);
        return;
    }
    if (ctor.isObject())
        if (Object* proto = vm.get(ctor, "prototype").asObject())
            obj->proto = proto;
    if (init)
        for (const std::string& n : vm.enumerate(init))
            vm.set(obj, n, vm.get(init, n));
    if (constructHandlers)
        player.queueConstruct(this, false);
    if (ctor.isObject()) {
        obj->put("__constructor__", ctor, DontEnum);
        if (version_ < 7)
            obj->put("constructor", ctor, DontEnum);
        vm.call(ctor, Value::object(obj), {});
    }
}

void StageClip::unload() {
    for (auto& [d, c] : children)
        c->unload();
    dispatch(kUnload);
}

StageClip* StageClip::addScriptChild(std::string_view name, int d, const Movie* m, const Timeline* tl,
                                     uint16_t id) {
    if (nesting >= kMaxClipNesting || d < -kDepthOffset || d > 2130690045)
        return nullptr;
    int internal = d + kDepthOffset;
    removeChild(internal);
    if (!player.admitClip())
        return nullptr;
    auto nc = std::make_unique<StageClip>(player, this, m, tl, m->header.version);
    nc->depthKey = internal;
    nc->characterId = id;
    nc->drawnId = id;
    nc->name_ = std::string(name);
    nc->placedByTimeline = false;
    nc->nesting = nesting + 1;
    nc->frame = 1;
    StageClip* c = nc.get();
    children[internal] = std::move(nc);
    return c;
}

Clip* StageClip::attachChild(std::string_view symbol, std::string_view name, int d, Object* init) {
    // The exported symbol of this clip's movie, and the class registered for it.
    for (const TagRecord& t : movie->tags) {
        if (t.code != tag::ExportAssets)
            continue;
        for (const ExportedName& e : readExportedNames(t.body)) {
            const std::string& exported = e.name;
            if (!equalsNoCase(exported, symbol))
                continue;
            auto s = movie->sprites.find(e.id);
            if (s == movie->sprites.end())
                return nullptr;
            StageClip* c = addScriptChild(name, d, movie, &s->second.timeline, e.id);
            if (!c)
                return nullptr;
            c->frame = 0;
            c->construct(init, true, exported);
            if (c->onStage())
                c->runFrame(); // its load event and first frame
            return c;
        }
    }
    return nullptr;
}

Clip* StageClip::duplicate(std::string_view name, int d, Object* init) {
    if (!parent_)
        return nullptr;
    StageClip* c = parent_->addScriptChild(name, d, movie, timeline, characterId);
    if (!c)
        return nullptr;
    c->x = x;
    c->y = y;
    c->xscale = xscale;
    c->yscale = yscale;
    c->rotation = rotation;
    c->ma = ma;
    c->mb = mb;
    c->mc = mc;
    c->md = md;
    c->skew = skew;
    c->alpha = alpha;
    c->cxform = cxform;
    c->visible = visible;
    c->scriptTransformed = scriptTransformed;
    c->ratio = ratio;
    c->clipDepth = clipDepth;
    c->blendMode = blendMode;
    c->cacheAsBitmap = cacheAsBitmap;
    c->filters = filters;
    c->movie = movie;
    c->drawnId = drawnId;
    if (drawing_)
        c->drawing_ = std::make_unique<Drawing>(*drawing_);
    if (field) {
        c->makeField(field->def);
        *c->field = *field;
        c->field->focused = false;
        c->field->changed();
    }
    c->clipActions = clipActions;
    c->allEvents = allEvents;
    if (button)
        c->becomeButton();
    c->frame = 0;
    c->construct(init, true, {});
    if (c->onStage())
        c->runFrame(); // its load event and first frame
    return c;
}

bool StageClip::swapDepthWith(int d) {
    if (!parent_ || d < -kDepthOffset || d > 2130690045)
        return false;
    int target = d + kDepthOffset;
    if (target == depthKey)
        return true;
    auto& siblings = parent_->children;
    auto mine = siblings.find(depthKey);
    if (mine == siblings.end())
        return false;
    std::unique_ptr<StageClip> me = std::move(mine->second);
    siblings.erase(mine);
    auto other = siblings.find(target);
    if (other != siblings.end()) {
        std::unique_ptr<StageClip> them = std::move(other->second);
        siblings.erase(other);
        them->depthKey = depthKey;
        them->placedByTimeline = false;
        siblings[depthKey] = std::move(them);
    }
    me->depthKey = target;
    me->placedByTimeline = false; // the timeline no longer manages a swapped clip
    siblings[target] = std::move(me);
    return true;
}

void StageClip::removeChild(int d) {
    auto it = children.find(d);
    if (it == children.end())
        return;
    std::unique_ptr<StageClip> c = std::move(it->second);
    children.erase(it);
    c->removedItself = true;
    c->unload();
    if (player.onClipRemoved)
        player.onClipRemoved(c.get());
    player.retire(std::move(c));
}

void StageClip::place(const PlaceObject& po) {
    auto it = children.find(po.depth);
    StageClip* c = nullptr;
    if (po.move) {
        if (it == children.end())
            return;
        c = it->second.get();
    } else {
        if (!po.characterId)
            return;
        // A sprite may place itself; the display tree stops growing here.
        if (nesting >= kMaxClipNesting) {
            player.diagnostic("clips nested too deep; placement at depth " + std::to_string(po.depth) +
                              " skipped");
            return;
        }
        if (it != children.end()) {
            // A new placement at a taken depth fails; the clip there stays.
            player.output("Warning: Failed to place object at depth " + std::to_string(po.depth) + ".");
            return;
        }
        if (!player.admitClip())
            return;
        ScriptPlayer::CharacterRef ref = player.resolveCharacter(movie, *po.characterId);
        const Timeline* tl = nullptr;
        if (ref.movie)
            if (auto s = ref.movie->sprites.find(ref.id); s != ref.movie->sprites.end())
                tl = &s->second.timeline;
        const Movie* cm = ref.movie ? ref.movie : movie;
        auto nc = std::make_unique<StageClip>(player, this, cm, tl, cm->header.version);
        nc->depthKey = po.depth;
        nc->characterId = *po.characterId;
        nc->drawnId = ref.movie ? ref.id : *po.characterId;
        nc->placedAtFrame = frame;
        nc->nesting = nesting + 1;
        // Shapes and static text are nobody scripts can name: they take no instance number.
        const auto def = cm->dictionary.find(nc->drawnId);
        const uint16_t code = def == cm->dictionary.end() ? 0 : def->second.tag.code;
        const bool named = tl || code == tag::DefineEditText || buttonVersion(code) != 0;
        if (po.name)
            nc->name_ = *po.name;
        else if (named)
            nc->name_ = "instance" + std::to_string(player.nextInstanceId());
        if (!tl)
            nc->becomeButton();
        if (!tl && code == tag::DefineEditText) {
            text::EditText fieldDef;
            std::string warning;
            if (text::parseEditText(def->second.tag.body, cm->header.version, fieldDef, &warning))
                nc->makeField(fieldDef);
            if (!warning.empty())
                player.diagnostic(warning);
        }
        c = nc.get();
        children[po.depth] = std::move(nc);
    }
    if (po.move && po.characterId && *po.characterId != c->characterId && !c->timeline) {
        // A moved shape may change its character (a morph or shape swap); sprites keep theirs.
        ScriptPlayer::CharacterRef ref = player.resolveCharacter(movie, *po.characterId);
        const Movie* cm = ref.movie ? ref.movie : movie;
        if (!(cm->sprites.count(ref.id))) {
            c->characterId = *po.characterId;
            c->drawnId = ref.id;
            c->movie = cm;
        }
    }
    // What a script moved or coloured, the timeline leaves alone.
    if (po.matrix && !(po.move && c->scriptTransformed))
        c->placeMatrix(*po.matrix);
    if (po.colorTransform && !(po.move && c->scriptTransformed))
        c->applyColorTransform(*po.colorTransform);
    if (po.ratio)
        c->ratio = *po.ratio;
    if (po.clipDepth)
        c->clipDepth = *po.clipDepth;
    if (po.visible)
        c->visible = *po.visible != 0;
    if (po.blendMode)
        c->blendMode = *po.blendMode;
    if (po.bitmapCache)
        c->cacheAsBitmap = *po.bitmapCache != 0;
    if (!po.filters.empty())
        c->filters = po.filters;
    if (po.move && po.name)
        c->name_ = *po.name;
    if (!po.move && po.clipActions)
        c->parseClipActions(*po.clipActions);
    if (!po.move) {
        c->construct(nullptr, false, {});
        // A new clip runs its part of the frame at once: load event, first frame.
        c->runFrame();
    }
}

void StageClip::enterFrame(int n, bool scripts) {
    frame = n;
    if (!timeline || n < 1 || size_t(n) > timeline->frames.size())
        return;
    const Frame& f = timeline->frames[size_t(n - 1)];
    // A frame's init actions run before its other scripts; the rest go in tag order.
    for (const ControlTag& ct : f.tags) {
        if (ct.tag.code == tag::DoInitAction && ct.tag.body.size() >= 2) {
            uint16_t id = uint16_t(ct.tag.body[0] | ct.tag.body[1] << 8);
            if (!player.initActionDone(movie, id))
                player.queueActions(this, ct.tag.body.subspan(2), ScriptPlayer::kInitAction);
        }
    }
    for (const ControlTag& ct : f.tags) {
        if (const auto* po = std::get_if<PlaceObject>(&ct.parsed))
            place(*po);
        else if (const auto* ro = std::get_if<RemoveObject>(&ct.parsed))
            removeChild(ro->depth);
        else if (ct.tag.code == tag::DoAction && scripts)
            player.queueActions(this, ct.tag.body);
        else if (ct.tag.code != tag::DoInitAction && scripts && player.onFrameTag)
            player.onFrameTag(ct.tag, this, n - 1);
    }
}

void StageClip::gotoFrame(int target, bool andPlay) {
    playing = andPlay;
    if (!timeline)
        return;
    int total = totalFrames();
    target = std::clamp(target, 1, total);
    if (target == frame)
        return;
    if (target < frame) {
        // What the timeline has at each depth by the target frame: clips that
        // are still the same character stay (with their script state), the
        // rest go, and missing ones are placed anew.
        std::map<int, PlaceObject> wanted;
        std::map<int, int> wantedFrame;
        for (int i = 1; i <= target && size_t(i) <= timeline->frames.size(); ++i) {
            for (const ControlTag& ct : timeline->frames[size_t(i - 1)].tags) {
                if (const auto* po = std::get_if<PlaceObject>(&ct.parsed)) {
                    auto it = wanted.find(po->depth);
                    if (!po->move) {
                        if (po->characterId) {
                            wanted[po->depth] = *po;
                            wantedFrame[po->depth] = i;
                        }
                    } else if (it != wanted.end()) {
                        PlaceObject& w = it->second;
                        if (po->characterId)
                            w.characterId = po->characterId;
                        if (po->matrix)
                            w.matrix = po->matrix;
                        if (po->colorTransform)
                            w.colorTransform = po->colorTransform;
                        if (po->name)
                            w.name = po->name;
                        if (po->ratio)
                            w.ratio = po->ratio;
                        if (po->clipDepth)
                            w.clipDepth = po->clipDepth;
                        if (po->visible)
                            w.visible = po->visible;
                        if (po->blendMode)
                            w.blendMode = po->blendMode;
                        if (po->bitmapCache)
                            w.bitmapCache = po->bitmapCache;
                        if (!po->filters.empty())
                            w.filters = po->filters;
                    }
                } else if (const auto* ro = std::get_if<RemoveObject>(&ct.parsed)) {
                    wanted.erase(ro->depth);
                }
            }
        }
        // Everything in the timeline's depths goes unless the target frame has that very
        // placement there: clips scripts made or moved at those depths too. Clips at the
        // scripts' own depths (0 and up) stay.
        std::vector<int> gone;
        for (auto& [d, c] : children) {
            if (d >= kDepthOffset)
                break;
            auto it = wanted.find(d);
            if (!c->placedByTimeline || it == wanted.end() || it->second.characterId != c->characterId ||
                wantedFrame[d] != c->placedAtFrame)
                gone.push_back(d);
        }
        for (int d : gone)
            removeChild(d);
        for (auto& [d, po] : wanted) {
            auto it = children.find(d);
            if (it == children.end()) {
                PlaceObject fresh = po;
                fresh.move = false;
                int saved = frame;
                frame = wantedFrame[d];
                place(fresh);
                frame = saved;
            } else {
                PlaceObject update = po;
                update.move = true;
                update.characterId.reset();
                update.clipActions.reset();
                place(update);
            }
        }
        frame = target;
        if (size_t(target) <= timeline->frames.size())
            for (const ControlTag& ct : timeline->frames[size_t(target - 1)].tags)
                if (ct.tag.code == tag::DoAction)
                    player.queueActions(this, ct.tag.body);
        return;
    } else {
        for (int i = frame + 1; i < target; ++i)
            enterFrame(i, false);
    }
    enterFrame(target, true);
}

bool StageClip::gotoLabel(std::string_view label, bool andPlay) {
    if (!timeline)
        return false;
    for (size_t i = 0; i < timeline->frames.size(); ++i) {
        if (equalsNoCase(timeline->frames[i].label, label)) {
            gotoFrame(int(i) + 1, andPlay);
            return true;
        }
    }
    return false;
}

Value StageClip::getProperty(Vm& vm, ClipProp p) {
    switch (p) {
    case ClipProp::X:
        return Value::number(x);
    case ClipProp::Y:
        return Value::number(y);
    case ClipProp::XScale:
        return Value::number(xscale);
    case ClipProp::YScale:
        return Value::number(yscale);
    case ClipProp::CurrentFrame:
        return Value::number(frame);
    case ClipProp::TotalFrames:
        return Value::number(totalFrames());
    case ClipProp::Alpha:
        return Value::number(alpha);
    case ClipProp::Visible:
        return Value::boolean(visible);
    case ClipProp::Width:
    case ClipProp::Height: {
        // What it shows, as its parent sees it.
        Rect b;
        if (!contentBounds(local(), false, b))
            return Value::number(0);
        return Value::number((p == ClipProp::Width ? b.width() : b.height()) / 20.0);
    }
    case ClipProp::Rotation:
        return Value::number(rotation);
    case ClipProp::Target:
        return vm.str(slashPath(this));
    case ClipProp::FramesLoaded:
        return Value::number(framesLoaded());
    case ClipProp::Name:
        return vm.str(name_);
    case ClipProp::DropTarget:
        return vm.str(dropTarget);
    case ClipProp::Url:
        return vm.str(player.clipUrl(this));
    case ClipProp::HighQuality:
        return Value::number(1);
    case ClipProp::FocusRect:
        return Value::boolean(true);
    case ClipProp::SoundBufTime:
        return Value::number(5);
    case ClipProp::Quality:
        return vm.str("HIGH");
    case ClipProp::XMouse:
    case ClipProp::YMouse: {
        // The pointer in this clip's coordinates: through every matrix from the stage down.
        double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0; // clip to stage, pixels
        for (const StageClip* k = this; k; k = k->parent_) {
            const double na = k->ma * a + k->mc * b, nb = k->mb * a + k->md * b;
            const double nc = k->ma * c + k->mc * d, nd = k->mb * c + k->md * d;
            const double ntx = k->ma * tx + k->mc * ty + k->x, nty = k->mb * tx + k->md * ty + k->y;
            a = na, b = nb, c = nc, d = nd, tx = ntx, ty = nty;
        }
        const double det = a * d - b * c;
        if (det == 0 || !std::isfinite(det)) {
            // A collapsed clip: the reference divides the stage point down to twips once more.
            const double stage = p == ClipProp::XMouse ? player.mouseX() : player.mouseY();
            return Value::number(std::round(stage) / 20);
        }
        // The reference places the clip at whole pixels for this.
        const double px = player.mouseX() - std::round(tx), py = player.mouseY() - std::round(ty);
        const double local = p == ClipProp::XMouse ? (d * px - c * py) / det : (a * py - b * px) / det;
        return Value::number(std::round(local * 20) / 20); // whole twips
    }
    case ClipProp::Count:
        break;
    }
    return Value();
}

void StageClip::setProperty(Vm& vm, ClipProp p, Value v) {
    double d = vm.toNumber(v);
    bool ok = !std::isnan(d);
    if (field && (p == ClipProp::Width || p == ClipProp::Height)) {
        // A field takes a new size as new bounds, not as a scale.
        if (ok && d >= 0) {
            Rect& b = field->def.bounds;
            const double scale = p == ClipProp::Width ? xscale : yscale;
            const int32_t twips =
                int32_t(std::clamp(d * 20 / (scale != 0 ? std::fabs(scale) / 100 : 1), 0.0, 1e9));
            (p == ClipProp::Width ? b.xMax : b.yMax) = (p == ClipProp::Width ? b.xMin : b.yMin) + twips;
            field->changed();
        }
        return;
    }
    switch (p) {
    case ClipProp::X:
        if (ok) {
            x = d;
            scriptTransformed = true;
        }
        break;
    case ClipProp::Y:
        if (ok) {
            y = d;
            scriptTransformed = true;
        }
        break;
    case ClipProp::XScale:
        if (ok) {
            xscale = d;
            rebuildMatrix();
            scriptTransformed = true;
        }
        break;
    case ClipProp::YScale:
        if (ok) {
            yscale = d;
            rebuildMatrix();
            scriptTransformed = true;
        }
        break;
    case ClipProp::Alpha:
        if (ok) {
            setAlpha(d);
            scriptTransformed = true;
        }
        break;
    case ClipProp::Visible: {
        const bool was = visible;
        if (ok)
            visible = d != 0;
        else
            visible = vm.toBoolean(v);
        if (was && !visible)
            player.clipHidden(this); // a clip that hides loses the focus
        break;
    }
    case ClipProp::Rotation:
        if (ok) {
            d = std::fmod(d, 360);
            if (d > 180)
                d -= 360;
            else if (d < -180)
                d += 360;
            rotation = d;
            rebuildMatrix();
            scriptTransformed = true;
        }
        break;
    case ClipProp::Name:
        name_ = vm.toString(v);
        break;
    case ClipProp::Width:
    case ClipProp::Height: {
        // A new size is a new scale: what the clip shows, unrotated, times the scale.
        Rect b;
        if (!ok || !contentBounds(Affine{}, false, b))
            break;
        const double size = (p == ClipProp::Width ? b.width() : b.height()) / 20.0;
        if (size == 0)
            break;
        (p == ClipProp::Width ? xscale : yscale) = d / size * 100;
        rebuildMatrix();
        scriptTransformed = true;
        break;
    }
    default:
        break;
    }
}

// ---- geometry for scripts: bounds, points, hit tests, drag ----

namespace {

int32_t roundTwips(double v) {
    return std::isfinite(v) ? int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0)) : 0;
}

// The box around a rectangle mapped by `m`, in whole twips.
Rect mapRect(const Rect& r, const Affine& m) {
    const double xs[2] = {double(r.xMin), double(r.xMax)}, ys[2] = {double(r.yMin), double(r.yMax)};
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (double x : xs)
        for (double y : ys) {
            const double mx = m.a * x + m.c * y + m.tx, my = m.b * x + m.d * y + m.ty;
            x0 = std::min(x0, mx), x1 = std::max(x1, mx), y0 = std::min(y0, my), y1 = std::max(y1, my);
        }
    return {roundTwips(x0), roundTwips(x1), roundTwips(y0), roundTwips(y1)};
}

void unite(Rect& into, bool& any, const Rect& r) {
    if (!any) {
        into = r;
        any = true;
        return;
    }
    into = {std::min(into.xMin, r.xMin), std::max(into.xMax, r.xMax), std::min(into.yMin, r.yMin),
            std::max(into.yMax, r.yMax)};
}

// The bounds a character's definition declares (twips): shapes (their edges alone with
// `edges`, where the definition gives them), morph shapes at `ratio`, text and video.
bool characterRect(const Movie& movie, uint16_t id, uint16_t ratio, bool edges, Rect& out) {
    auto def = movie.dictionary.find(id);
    if (def == movie.dictionary.end())
        return false;
    const TagRecord& t = def->second.tag;
    Reader r(t.body);
    r.u16(); // the character id
    switch (t.code) {
    case tag::DefineShape:
    case tag::DefineShape2:
    case tag::DefineShape3:
    case tag::DefineText:
    case tag::DefineText2:
    case tag::DefineEditText:
        out = r.rect();
        return r.ok();
    case tag::DefineShape4:
        out = r.rect();
        if (edges)
            out = r.rect();
        return r.ok();
    case tag::DefineMorphShape:
    case tag::DefineMorphShape2: {
        Rect from = r.rect(), to = r.rect();
        if (edges && t.code == tag::DefineMorphShape2)
            from = r.rect(), to = r.rect();
        if (!r.ok())
            return false;
        const double k = ratio / 65535.0;
        auto mix = [k](int32_t a, int32_t b) { return roundTwips(a + (double(b) - a) * k); };
        out = {mix(from.xMin, to.xMin), mix(from.xMax, to.xMax), mix(from.yMin, to.yMin),
               mix(from.yMax, to.yMax)};
        return true;
    }
    case tag::DefineVideoStream: {
        r.u16(); // frames
        const int32_t w = r.u16(), h = r.u16();
        out = {0, w * 20, 0, h * 20};
        return r.ok();
    }
    default:
        return false;
    }
}

} // namespace

bool StageClip::contentBounds(const Affine& m, bool edges, Rect& out) const {
    bool any = false;
    Rect r;
    if (field)
        unite(out, any, mapRect(field->bounds(), m));
    else if (!timeline && !button && drawnId != 0 && characterRect(*movie, drawnId, ratio, edges, r))
        unite(out, any, mapRect(r, m));
    if (drawing_ && drawing_->bounds(edges, r))
        unite(out, any, mapRect(r, m));
    for (const auto& [d, c] : children)
        if (c->contentBounds(m * c->local(), edges, r))
            unite(out, any, r);
    return any;
}

bool StageClip::bounds(Clip* space, bool edges, Rect& out) {
    // The clip's own box, mapped as a box into the other space (so a rotation there
    // grows it, as the reference player reports it).
    Rect own;
    if (!contentBounds(Affine{}, edges, own))
        return false;
    // Every clip of this player is a StageClip.
    const auto* to = static_cast<StageClip*>(space);
    out = to == this ? own : mapRect(own, (to ? to->world().inverse() : Affine{}) * world());
    return true;
}

void StageClip::mapToStage(double& px, double& py, bool back) {
    const Affine w = world();
    const Affine m = back ? w.inverse() : w;
    const double tx = px * 20, ty = py * 20;
    // Whole twips, as the stage places things.
    px = roundTwips(m.a * tx + m.c * ty + m.tx) / 20.0;
    py = roundTwips(m.b * tx + m.d * ty + m.ty) / 20.0;
}

bool StageClip::hitsPoint(double px, double py, bool shape) {
    // The point is in the coordinates of the clip's level: moving or scaling _root does
    // not move what the point meets.
    StageClip* level = this;
    while (level->parent_)
        level = level->parent_;
    if (shape) {
        const Affine w = level->local();
        const double tx = px * 20, ty = py * 20;
        return player.hitsShape(this, (w.a * tx + w.c * ty + w.tx) / 20, (w.b * tx + w.d * ty + w.ty) / 20);
    }
    Rect b;
    if (!bounds(level, false, b))
        return false;
    const double tx = px * 20, ty = py * 20;
    return tx >= b.xMin && tx <= b.xMax && ty >= b.yMin && ty <= b.yMax;
}

void StageClip::startDrag(bool lockCenter, const double* limits) {
    player.beginDrag(this, lockCenter, limits);
}

void StageClip::stopDrag() {
    player.endDrag();
}

namespace {

// A character as it shows on its own first frame, for button records: sprites become
// containers of their first frame's placements (static: a button's states do not play).
void staticNode(const Movie& m, uint16_t id, const Movie* main, runtime::SceneNode& n, int nesting) {
    n.movie = &m == main ? nullptr : &m;
    auto sprite = m.sprites.find(id);
    if (sprite == m.sprites.end()) {
        n.characterId = id;
        auto def = m.dictionary.find(id);
        if (def == m.dictionary.end() || buttonVersion(def->second.tag.code) == 0 || nesting >= 8)
            return;
        // A button among a hit state's records takes the pointer where its own hit state does.
        n.characterId = 0;
        ButtonDef button;
        parseButton(def->second.tag.body, buttonVersion(def->second.tag.code), button);
        for (const ButtonRecord& rec : button.records) {
            if (!(rec.states & kButtonHit))
                continue;
            runtime::SceneNode& child = n.children.emplace_back();
            staticNode(m, rec.characterId, main, child, nesting + 1);
            child.depth = rec.depth;
            child.matrix = rec.matrix;
        }
        return;
    }
    n.characterId = 0;
    const Timeline& tl = sprite->second.timeline;
    if (tl.frames.empty() || nesting >= 8)
        return;
    std::map<int, runtime::SceneNode> placed;
    for (const ControlTag& ct : tl.frames[0].tags) {
        const auto* po = std::get_if<PlaceObject>(&ct.parsed);
        if (!po)
            continue;
        if (!po->move && po->characterId) {
            runtime::SceneNode child;
            child.depth = po->depth;
            staticNode(m, *po->characterId, main, child, nesting + 1);
            placed[po->depth] = std::move(child);
        }
        auto it = placed.find(po->depth);
        if (it == placed.end())
            continue;
        if (po->matrix)
            it->second.matrix = *po->matrix;
        if (po->colorTransform)
            it->second.colorTransform = *po->colorTransform;
        if (po->ratio)
            it->second.ratio = *po->ratio;
        if (po->clipDepth)
            it->second.clipDepth = *po->clipDepth;
    }
    for (auto& [d, child] : placed)
        n.children.push_back(std::move(child));
}

void recordNode(const Movie& m, const ButtonRecord& rec, const Movie* main, runtime::SceneNode& n) {
    staticNode(m, rec.characterId, main, n, 0);
    n.depth = rec.depth;
    n.matrix = rec.matrix;
    n.colorTransform = rec.colorTransform;
    n.filters = rec.filters;
    n.blendMode = rec.blendMode;
}

} // namespace

void StageClip::becomeButton() {
    auto def = movie->dictionary.find(drawnId);
    if (def == movie->dictionary.end() || buttonVersion(def->second.tag.code) == 0)
        return;
    // A button among its own records would nest without end.
    for (const StageClip* p = parent_; p; p = p->parent_)
        if (p->button && p->movie == movie && p->drawnId == drawnId)
            return;
    button = player.buttonDef(movie, drawnId);
    if (!button)
        return;
    buttonState = runtime::ButtonStateMachine(button->trackAsMenu, player.mouseIsDown());
    showButtonState();
}

void StageClip::showButtonState() {
    const uint8_t shown = buttonState.shownState();
    std::map<int, const ButtonRecord*> wanted;
    for (const ButtonRecord& rec : button->records)
        if (rec.states & shown)
            wanted.emplace(rec.depth, &rec);
    std::vector<int> gone;
    for (auto& [d, c] : children) {
        auto it = wanted.find(d);
        if (it == wanted.end() || it->second->characterId != c->characterId)
            gone.push_back(d);
    }
    for (int d : gone)
        removeChild(d);
    for (const auto& [d, rec] : wanted) {
        PlaceObject po;
        po.version = 3;
        po.depth = uint16_t(d);
        po.move = children.count(d) != 0;
        if (!po.move)
            po.characterId = rec->characterId;
        po.matrix = rec->matrix;
        po.colorTransform = rec->colorTransform;
        if (rec->blendMode)
            po.blendMode = rec->blendMode;
        po.filters = rec->filters;
        place(po);
        if (auto it = children.find(d); it != children.end())
            it->second->placedByTimeline = false;
    }
}

void StageClip::makeField(const text::EditText& def) {
    const text::FontCatalog* fonts = player.fontCatalog();
    std::string base;
    if (def.fontId && fonts && movie == &player.movie())
        if (const text::Font* f = fonts->byId(*def.fontId))
            base = f->name;
    field = std::make_unique<TextField>(def, fonts, base);
    Vm& vm = player.vm();
    if (Object* proto = vm.get(vm.get(vm.global, "TextField"), "prototype").asObject())
        obj->proto = proto;
    obj->put("_listeners", Value::object(vm.newArray()), DontEnum);
    // A placed field binds its variable at once: the frame's scripts already see it.
    if (!field->variable.empty())
        syncFieldVariable(vm, this, true);
}

Clip* StageClip::createTextField(std::string_view name, int d, double fx, double fy, double w, double h) {
    StageClip* c = addScriptChild(name, d, movie, nullptr, 0);
    if (!c)
        return nullptr;
    auto twips = [](double v) {
        return std::isfinite(v) ? int32_t(std::clamp(std::round(v * 20), -1e9, 1e9)) : 0;
    };
    text::EditText def;
    def.bounds = {0, std::max(0, twips(w)), 0, std::max(0, twips(h))};
    def.readOnly = true;
    c->makeField(def);
    c->x = std::isfinite(fx) ? fx : 0;
    c->y = std::isfinite(fy) ? fy : 0;
    return c;
}

bool StageClip::buttonEnabled() const {
    // Scripts disable a button by setting its `enabled` to false.
    const Property* p = obj ? obj->own("enabled", false) : nullptr;
    return !(p && p->value.isBoolean() && !p->value.asBool());
}

void StageClip::setMask(Clip* mask) {
    // setMask ends a clip layer's clipping for good, on either side.
    clipDepth = 0;
    if (StageClip* old = player.clipByKey(maskKey))
        old->maskeeKey = 0;
    maskKey = 0;
    // Every clip of this player is a StageClip.
    auto* m = static_cast<StageClip*>(mask);
    if (!m || m == this)
        return;
    if (StageClip* previous = player.clipByKey(m->maskeeKey))
        previous->maskKey = 0;
    m->clipDepth = 0;
    m->maskeeKey = key;
    maskKey = m->key;
}

void StageClip::snapshot(runtime::SceneNode& n, const Affine& parentWorld, bool inMask) const {
    // A clip masked by setMask is drawn inside a container of its own, after its mask,
    // which is placed there where it lies on the stage and clips the next depth only.
    const StageClip* mask = inMask ? nullptr : player.clipByKey(maskKey);
    if (mask && mask->onStage()) {
        for (const StageClip* p = parent_; p; p = p->parent_)
            if (p == mask)
                mask = nullptr; // a mask holding its maskee cannot be drawn apart from it
    }
    if (!mask || !mask->onStage()) {
        snapshotLook(n, parentWorld, inMask);
        return;
    }
    n.movie = nullptr;
    n.characterId = 0;
    n.definedBy = 0;
    n.depth = depthKey;
    n.matrix = Matrix{};
    n.colorTransform = ColorTransform{};
    n.ratio = 0;
    n.clipDepth = 0;
    n.visible = true;
    n.blendMode = 0;
    n.cacheAsBitmap = false;
    n.filters.clear();
    n.key = 0;
    n.drawing.reset();
    n.hitArea.clear();
    n.children.resize(2);
    runtime::SceneNode& m = n.children[0];
    const Affine maskParent = mask->parent_ ? mask->parent_->world() : Affine{};
    mask->snapshotLook(m, maskParent, true);
    const Affine placed = parentWorld.inverse() * mask->world();
    m.depth = 0;
    m.clipDepth = 1;
    m.visible = true;
    m.colorTransform = ColorTransform{};
    m.matrix = toMatrix(placed);
    snapshotLook(n.children[1], parentWorld, inMask);
    n.children[1].depth = 1;
}

void StageClip::snapshotLook(runtime::SceneNode& n, const Affine& parentWorld, bool inMask) const {
    const Movie* main = &player.movie();
    n.movie = movie == main ? nullptr : movie;
    // Sprites and clips scripts made draw only their children.
    n.characterId = timeline || drawnId == 0 ? 0 : drawnId;
    n.definedBy = timeline || button ? drawnId : 0;
    n.depth = depthKey;
    n.matrix = drawnMatrix();
    n.colorTransform = cxform;
    n.ratio = ratio;
    n.clipDepth = clipDepth;
    // A mask set by setMask is drawn only where it masks.
    const StageClip* maskee = player.clipByKey(maskeeKey);
    n.visible = visible && !(maskee && maskee->onStage()) && maskKey != kUndrawnMask;
    n.blendMode = blendMode;
    n.cacheAsBitmap = cacheAsBitmap;
    n.filters = filters;
    n.key = key;
    n.drawing = drawing_ && n.characterId == 0 ? drawing_->shape() : nullptr;
    n.text.reset();
    if (field) {
        n.characterId = 0;
        n.text = field->sceneText();
        n.visible = n.visible && !field->maskOnly;
    }
    n.hitArea.clear();
    if (button) {
        // A button's children are the records of the state it shows; it takes the pointer
        // where the records of its hit state are (only while enabled).
        n.characterId = 0;
        for (const ButtonRecord& rec : button->records)
            if ((rec.states & kButtonHit) && buttonEnabled())
                recordNode(*movie, rec, main, n.hitArea.emplace_back());
    }
    const Affine here = parentWorld * local();
    // Resized, not cleared: the nodes of the last frame keep their storage.
    n.children.resize(children.size());
    size_t i = 0;
    for (const auto& [d, c] : children)
        c->snapshot(n.children[i++], here, inMask);
}

// ---- the player ----

ScriptPlayer::ScriptPlayer(Movie movie, RunOptions options) : movie_(std::move(movie)), options_(options) {
    int version = movie_.header.version;
    int playerVersion = options_.playerVersion > 0 ? options_.playerVersion : std::max(version, 6);
    vm_ = std::make_unique<Vm>(*this, version, playerVersion);
    double timeout = options_.timeoutSeconds;
    if (movie_.scriptLimits) {
        if (movie_.scriptLimits->maxRecursionDepth)
            vm_->limits.maxRecursion = movie_.scriptLimits->maxRecursionDepth;
        if (movie_.scriptLimits->scriptTimeoutSeconds)
            timeout = std::min<double>(timeout, movie_.scriptLimits->scriptTimeoutSeconds);
    }
    vm_->limits.maxActions = uint64_t(std::max(timeout, 0.0) * kActionsPerSecond);
    loadImports(movie_, options_.moviePath, 0);
    root_ = std::make_unique<StageClip>(*this, nullptr, &movie_, &movie_.timeline, version);
    root_->levelNumber = 0;
    if (Object* stage = vm_->get(vm_->global, "Stage").asObject()) {
        stage->put("width", Value::number(std::round(movie_.header.stage.width() / 20.0)), DontEnum);
        stage->put("height", Value::number(std::round(movie_.header.stage.height() / 20.0)), DontEnum);
    }
    root_->obj->put("$version", vm_->str("WIN " + std::to_string(playerVersion) + ",0,0,0"));
    double rate = movie_.header.frameRate > 0 ? movie_.header.frameRate : 12;
    frameMs_ = 1000.0 / rate;
}

void ScriptPlayer::snapshot(runtime::Scene& out) const {
    out.movie = &movie_;
    out.objectsCapped = objectsCapped_;
    // The root is one node: scripts move, scale and colour _root like any clip.
    out.nodes.resize(1 + levels_.size());
    root_->snapshot(out.nodes[0], Affine{}, false);
    size_t i = 1;
    for (const auto& [n, level] : levels_) {
        level->snapshot(out.nodes[i], Affine{}, false);
        out.nodes[i++].depth = n; // the levels above the main movie, in their order
    }
}

bool ScriptPlayer::admitClip() {
    if (clipCount_ < runtime::kMaxDisplayObjects)
        return true;
    if (!objectsCapped_)
        diagnostic("clips past " + std::to_string(runtime::kMaxDisplayObjects) + " are not made");
    objectsCapped_ = true;
    return false;
}

ScriptPlayer::~ScriptPlayer() {
    for (auto& q : queue_)
        q.clear();
    levels_.clear();
    root_.reset();
    retired_.clear();
    vm_.reset();
}

void ScriptPlayer::output(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            line += '\n'; // the log shows a carriage return as a line break
        else if (c != '\0')
            line += c;
    }
    if (onOutput) {
        onOutput(line);
        return;
    }
    output_ += line;
    output_ += '\n';
}

void ScriptPlayer::diagnostic(std::string_view text) {
    if (onDiagnostic)
        onDiagnostic(text);
}

void ScriptPlayer::fscommand(std::string_view command, std::string_view) {
    if (equalsNoCase(command, "quit"))
        quit_ = true;
}

void ScriptPlayer::traceRoots(Tracer& t) {
    if (root_)
        root_->markTree(t);
    for (auto& [n, level] : levels_)
        level->markTree(t);
    for (const PendingLoad& l : loads_) {
        t.mark(l.loader);
        t.mark(l.receiver);
    }
    for (const InitWait& w : initWaits_)
        t.mark(w.loader);
    for (auto& r : retired_)
        r->markTree(t);
    for (const SoundLoad& l : soundLoads_)
        t.mark(l.sound);
    for (const auto& w : watchedSounds_)
        t.mark(w.second);
}

// The library answers these, so scripts read the same with sound or without.
uint16_t ScriptPlayer::soundByName(std::string_view name) {
    for (const TagRecord& t : movie_.tags) {
        if (t.code != tag::ExportAssets)
            continue;
        for (const ExportedName& e : readExportedNames(t.body)) {
            auto c = movie_.dictionary.find(e.id);
            if (equalsNoCase(e.name, name) && c != movie_.dictionary.end() &&
                c->second.tag.code == tag::DefineSound)
                return e.id;
        }
    }
    return 0;
}

double ScriptPlayer::soundDurationMs(uint16_t id) {
    auto c = movie_.dictionary.find(id);
    if (c == movie_.dictionary.end() || c->second.tag.code != tag::DefineSound)
        return 0;
    // UI16 id, the format byte (rate in bits 2-3), UI32 sample count.
    Reader r(c->second.tag.body);
    r.u16();
    uint8_t format = r.u8();
    uint32_t samples = r.u32();
    if (!r.ok())
        return 0;
    static constexpr double kRates[] = {5512.5, 11025, 22050, 44100};
    return std::floor(samples * 1000.0 / kRates[(format >> 2) & 3]);
}

// Every clip here is a StageClip; its address is the key the sound side knows it by.
uint64_t ScriptPlayer::startSound(Clip* owner, uint16_t id, double offsetSeconds, int loops) {
    return sound_ ? sound_->start(static_cast<StageClip*>(owner), id, offsetSeconds, loops) : 0;
}

void ScriptPlayer::stopSound(uint16_t id) {
    if (sound_)
        sound_->stop(id);
}

double ScriptPlayer::soundPositionMs(uint64_t voice) {
    return sound_ ? sound_->positionMs(voice) : 0;
}

void ScriptPlayer::setSoundTransform(Clip* owner, double volume, double ll, double lr, double rr, double rl) {
    if (sound_)
        sound_->setTransform(static_cast<StageClip*>(owner), volume, ll, lr, rr, rl);
}

uint64_t ScriptPlayer::startLoadedSound(Clip* owner, uint64_t handle, double offsetSeconds, int loops) {
    return sound_ ? sound_->startLoaded(static_cast<StageClip*>(owner), handle, offsetSeconds, loops) : 0;
}

void ScriptPlayer::watchSound(Object* sound, uint64_t voice) {
    if (voice == 0 || !sound_)
        return;
    // Every voice of the mixer at most; stopped ones are dropped each step.
    if (watchedSounds_.size() < 256)
        watchedSounds_.emplace_back(voice, sound);
}

namespace {
std::string soundFilePath(const std::string& url, const std::string& moviePath) {
    std::string path = url.rfind("file:///", 0) == 0 ? url.substr(7) : url;
    bool absolute =
        !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    if (absolute)
        return path;
    size_t slash = moviePath.find_last_of("/\\");
    return (slash == std::string::npos ? std::string() : moviePath.substr(0, slash + 1)) + path;
}

FetchResult readSoundFile(const std::string& path) {
    FetchResult r;
    std::FILE* f = openFile(path);
    if (!f) {
        r.error = "cannot open " + path;
        r.failure = FetchFailure::Other;
        return r;
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (r.bytes.size() + n > ScriptPlayer::kMaxSoundFileBytes) {
            r.bytes.clear();
            r.error = path + " is larger than a sound file may be";
            r.failure = FetchFailure::TooLarge;
            break;
        }
        r.bytes.insert(r.bytes.end(), buffer, buffer + n);
    }
    std::fclose(f);
    return r;
}
} // namespace

// The answer comes after the step's scripts (deliverSoundLoads), never inside loadSound.
void ScriptPlayer::loadSound(Object* sound, std::string_view url) {
    // A newer load of the same Sound replaces one still under way.
    std::erase_if(soundLoads_, [&](const SoundLoad& l) { return l.sound == sound; });
    if (soundLoads_.size() >= 64) {
        diagnostic("loadSound ignored: too many loads under way");
        return;
    }
    SoundLoad load;
    load.id = ++soundLoadIds_;
    load.sound = sound;
    load.url = std::string(url.substr(0, 4096));
    std::string address = load.url;
    const uint64_t id = load.id;
    if (isNetworkAddress(address)) {
        soundLoads_.push_back(std::move(load));
        if (!fetch) {
            soundLoads_.back().done = true;
            soundLoads_.back().result.error = "network addresses are not loaded here";
            return;
        }
        std::weak_ptr<int> alive = alive_;
        fetch(address, [this, alive, id](FetchResult r) {
            if (alive.expired())
                return;
            for (SoundLoad& l : soundLoads_)
                if (l.id == id && !l.done) {
                    l.done = true;
                    l.result = std::move(r);
                }
        });
        return;
    }
    if (address.find("://") != std::string::npos && address.rfind("file:///", 0) != 0) {
        load.result.error = "only local files and http or https addresses are loaded";
    } else {
        load.result = readSoundFile(soundFilePath(address, options_.moviePath));
    }
    load.done = true;
    soundLoads_.push_back(std::move(load));
}

// Loads that arrived, in the order they were asked for; their handlers may
// start further loads, which local files answer within the same step.
void ScriptPlayer::deliverSoundLoads() {
    for (int round = 0; round < 64 && !quit_; ++round) {
        auto it =
            std::find_if(soundLoads_.begin(), soundLoads_.end(), [](const SoundLoad& l) { return l.done; });
        if (it == soundLoads_.end())
            break;
        SoundLoad load = std::move(*it);
        soundLoads_.erase(it);
        LoadedSound loaded;
        bool ok = load.result.error.empty() && !load.result.bytes.empty();
        if (!load.result.error.empty()) {
            diagnostic("loadSound " + load.url + ": " + load.result.error);
        } else if (sound_) {
            loaded = sound_->load(load.result.bytes);
            ok = loaded.handle != 0;
        }
        // Handlers run as the movie's own code: paths resolve from the root.
        Clip* saved = vm_->currentClip;
        vm_->currentClip = root_.get();
        soundLoaded(*vm_, load.sound, ok, loaded);
        vm_->currentClip = saved;
        runQueuedActions();
    }
}

// Voices that ended by themselves during the last step's sound: their Sound
// objects hear of it. Those stopped are forgotten.
void ScriptPlayer::finishSounds() {
    if (!sound_ || watchedSounds_.empty())
        return;
    std::vector<uint64_t> finished = sound_->takeFinished();
    std::vector<Object*> complete;
    std::erase_if(watchedSounds_, [&](const std::pair<uint64_t, Object*>& w) {
        if (std::find(finished.begin(), finished.end(), w.first) != finished.end()) {
            complete.push_back(w.second);
            return true;
        }
        return !sound_->playing(w.first);
    });
    Clip* saved = vm_->currentClip;
    vm_->currentClip = root_.get();
    for (Object* o : complete)
        soundCompleted(*vm_, o);
    vm_->currentClip = saved;
    runQueuedActions();
}

void ScriptPlayer::queueActions(StageClip* clip, std::span<const uint8_t> code, int priority, bool unload) {
    Queued q;
    q.key = clip->key;
    q.code = code;
    q.unload = unload;
    queue_[std::clamp(priority, 0, kPriorities - 1)].push_back(q);
}

void ScriptPlayer::queueMethod(StageClip* clip, const char* name, bool unload) {
    Queued q;
    q.key = clip->key;
    q.method = name;
    q.unload = unload;
    queue_[kNormal].push_back(q);
}

void ScriptPlayer::queueConstruct(StageClip* clip, bool withClass) {
    Queued q;
    q.key = clip->key;
    q.construct = true;
    q.withClass = withClass;
    queue_[kConstruct].push_back(q);
}

Value ScriptPlayer::registeredClass(const Movie* m, uint16_t id, std::string_view symbol) {
    Value table = vm_->get(vm_->global, "__registeredClasses");
    if (!table.isObject())
        return Value();
    if (!symbol.empty())
        return vm_->get(table, symbol);
    if (!m || id == 0)
        return Value();
    auto [from, to] = exportNames(m).equal_range(id);
    for (auto e = from; e != to; ++e)
        if (Value ctor = vm_->get(table, e->second); ctor.isObject())
            return ctor;
    return Value();
}

const std::multimap<uint16_t, std::string>& ScriptPlayer::exportNames(const Movie* m) {
    auto [it, fresh] = exportNames_.try_emplace(m);
    if (fresh)
        for (const TagRecord& t : m->tags)
            if (t.code == tag::ExportAssets)
                for (ExportedName& e : readExportedNames(t.body))
                    it->second.emplace(e.id, std::move(e.name));
    return it->second;
}

void ScriptPlayer::execLink(StageClip* c) {
    c->execPrev = nullptr;
    c->execNext = execHead_;
    if (execHead_)
        execHead_->execPrev = c;
    execHead_ = c;
}

void ScriptPlayer::execUnlink(StageClip* c) {
    if (c->execPrev)
        c->execPrev->execNext = c->execNext;
    else if (execHead_ == c)
        execHead_ = c->execNext;
    if (c->execNext)
        c->execNext->execPrev = c->execPrev;
    c->execPrev = c->execNext = nullptr;
}

namespace {
std::string dirOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
} // namespace

void ScriptPlayer::loadImports(const Movie& m, const std::string& path, int depth) {
    if (depth > 4)
        return;
    for (const TagRecord& t : m.tags) {
        if (t.code != tag::ImportAssets && t.code != tag::ImportAssets2)
            continue;
        Reader r(t.body);
        std::string url = r.string();
        if (t.code == tag::ImportAssets2) {
            r.u8();
            r.u8();
        }
        uint16_t count = r.u16();
        // Only plain relative file names: no schemes, no absolute paths, no parent folders.
        if (url.empty() || url.find(':') != std::string::npos || url[0] == '/' || url[0] == '\\' ||
            url.find("..") != std::string::npos) {
            diagnostic("import skipped: " + url);
            continue;
        }
        std::string file = dirOf(path) + url;
        auto loaded = std::make_unique<Movie>(loadFile(file));
        if (!loaded->valid) {
            diagnostic("import failed: " + file);
            continue;
        }
        // Exported names of that movie.
        std::map<std::string, uint16_t> exports;
        for (const TagRecord& et : loaded->tags) {
            if (et.code != tag::ExportAssets)
                continue;
            for (ExportedName& e : readExportedNames(et.body))
                exports[std::move(e.name)] = e.id;
        }
        const Movie* lm = loaded.get();
        imported_.push_back(std::move(loaded));
        loadImports(*lm, file, depth + 1);
        for (uint16_t i = 0; i < count && r.ok(); ++i) {
            uint16_t localId = r.u16();
            std::string name = r.string();
            if (auto it = exports.find(name); it != exports.end())
                imports_.push_back({&m, localId, {lm, it->second}});
        }
    }
}

ScriptPlayer::CharacterRef ScriptPlayer::resolveCharacter(const Movie* from, uint16_t id) const {
    for (int hop = 0; hop < 8; ++hop) {
        bool found = false;
        for (const Import& im : imports_) {
            if (im.into == from && im.localId == id) {
                from = im.target.movie;
                id = im.target.id;
                found = true;
                break;
            }
        }
        if (!found)
            break;
    }
    return {from, id};
}

bool ScriptPlayer::initActionDone(const Movie* m, uint16_t spriteId) {
    for (const auto& [mm, id] : initDone_)
        if (mm == m && id == spriteId)
            return true;
    initDone_.push_back({m, spriteId});
    return false;
}

void ScriptPlayer::retire(std::unique_ptr<StageClip> c) {
    // Scripts holding the clip's object see a removed clip from now on.
    std::vector<StageClip*> todo{c.get()};
    for (size_t i = 0; i < todo.size(); ++i) {
        if (todo[i]->obj)
            todo[i]->obj->clip = nullptr;
        for (auto& [d, k] : todo[i]->children)
            todo.push_back(k.get());
    }
    retired_.push_back(std::move(c));
}

void ScriptPlayer::runQueuedActions() {
    // Blocks that queue each other (a goto in a frame script back to that
    // frame) end here: at most this many blocks, and the actions of one
    // script's time-out between them all.
    size_t budget = 1u << 16;
    const uint64_t actionsAtStart = vm_->actionCount;
    while (budget > 0) {
        int level = kPriorities - 1;
        while (level >= 0 && queue_[level].empty())
            --level;
        if (level < 0)
            break;
        if (vm_->actionCount - actionsAtStart > vm_->limits.maxActions) {
            diagnostic("frame scripts stopped: time-out");
            break;
        }
        --budget;
        Queued q = queue_[level].front();
        queue_[level].pop_front();
        StageClip* clip = clipByKey(q.key);
        // A clip that left the stage runs nothing more but its unload events.
        // A clip that left the stage runs nothing more but its unload events; method calls
        // still reach the children of a removed clip that were queued before it went.
        if (!clip || !clip->obj || (!clip->onStage() && !q.unload && !(q.method && !clip->removedItself)))
            continue;
        // Unload events see their clip as it was, though it has left the stage.
        const bool relinked = !clip->obj->clip;
        if (relinked)
            clip->obj->clip = clip;
        Clip* saved = vm_->currentClip;
        if (q.method) {
            Value handler = vm_->get(clip->obj, q.method);
            if (handler.isObject()) {
                vm_->currentClip = clip;
                vm_->callFromHost(handler, Value::object(clip->obj), {});
                vm_->currentClip = saved;
            }
        } else if (q.construct) {
            Value ctor = q.withClass ? registeredClass(clip->movie, clip->drawnId, {}) : Value();
            if (ctor.isObject())
                if (Object* proto = vm_->get(ctor, "prototype").asObject())
                    clip->obj->proto = proto;
            for (const StageClip::ClipAction& a : clip->clipActions)
                if (a.events & StageClip::kConstruct & clip->allEvents)
                    vm_->runBlock(a.code, clip, clip->version_);
            if (ctor.isObject() && clip->onStage()) {
                clip->obj->put("__constructor__", ctor, DontEnum);
                if (clip->version_ < 7)
                    clip->obj->put("constructor", ctor, DontEnum);
                vm_->currentClip = clip;
                vm_->callFromHost(ctor, Value::object(clip->obj), {});
                vm_->currentClip = saved;
            }
        } else {
            vm_->runBlock(q.code, clip, clip->version_);
        }
        if (relinked && clip->obj && clip->obj->clip == clip)
            clip->obj->clip = nullptr;
        if (quit_)
            break;
    }
    for (auto& q : queue_)
        q.clear();
}

void ScriptPlayer::runFrame() {
    started_ = true;
    // Every clip runs its part of the frame, newest first; clips made on the way ran theirs
    // as they were made.
    std::vector<uint64_t> order;
    for (StageClip* c = execHead_; c; c = c->execNext)
        order.push_back(c->key);
    for (uint64_t k : order)
        if (StageClip* c = clipByKey(k); c && c->onStage())
            c->runFrame();
    runQueuedActions();
    loadInits();
}

bool ScriptPlayer::step() {
    if (quit_)
        return false;
    finishSounds();
    double interval = options_.tickMs > 0 ? options_.tickMs : frameMs_;
    if (!options_.ticks) {
        runFrame();
        clockMs_ += interval;
        vm_->runTimers(clockMs_);
    } else {
        if (!started_) {
            runFrame();
        } else {
            pendingMs_ += interval;
            while (pendingMs_ + 1e-9 >= frameMs_ && !quit_) {
                pendingMs_ -= frameMs_;
                runFrame();
            }
        }
        clockMs_ += interval;
        vm_->runTimers(clockMs_);
    }
    runQueuedActions();
    deliverLoads();
    deliverSoundLoads();
    syncFields();
    retired_.clear();
    vm_->stack.clear();
    vm_->maybeCollect();
    return !quit_;
}

int ScriptPlayer::rootFrame() const {
    return root_ ? root_->frame : 0;
}

bool ScriptPlayer::rootPlaying() const {
    return root_ && root_->playing;
}

namespace {

// A property of `o` or of its prototypes, found without running getters (nullptr: none).
const Property* inheritedProperty(Object* o, std::string_view name, bool cs) {
    for (int i = 0; o && i < 256; ++i, o = o->proto)
        if (const Property* p = o->own(name, cs))
            return p;
    return nullptr;
}

// The clip event flags of the button transitions (press 0x400 ... dragOut 0x10000).
constexpr uint32_t kClipButtonEvents = 0x1fc00;

constexpr const char* kButtonHandlers[] = {"onPress",   "onRelease",  "onReleaseOutside", "onRollOver",
                                           "onRollOut", "onDragOver", "onDragOut"};

} // namespace

void ScriptPlayer::stageClips(std::vector<StageClip*>& out) const {
    // Newest first, as the reference delivers mouse events: a clip's children follow it
    // only where they were made after it.
    std::vector<StageClip*> todo{root_.get()};
    for (const auto& [n, level] : levels_)
        todo.push_back(level.get());
    for (size_t i = 0; i < todo.size(); ++i)
        for (auto& [d, c] : todo[i]->children)
            todo.push_back(c.get());
    std::sort(todo.begin(), todo.end(), [](StageClip* x, StageClip* y) { return x->key > y->key; });
    out = std::move(todo);
}

// Every clip on the stage gets the clip event, then the object's listeners the message.
void ScriptPlayer::inputEvent(uint32_t clipEvent, const char* object, const char* message) {
    std::vector<StageClip*> todo;
    stageClips(todo);
    const bool mouse = clipEvent & 0x38;
    for (StageClip* c : todo) {
        if (!c->onStage())
            continue; // taken off by an earlier handler
        c->runClipEvent(clipEvent);
        // Movie clips also have the event's method called (mouse events only: keys go to
        // the clip that has the focus).
        if (mouse && c->isMovieClip() && !c->button)
            callEventMethod(c, message, c);
    }
    runQueuedActions();
    Value target = vm_->get(vm_->global, object);
    Value send = target.isObject() ? vm_->get(target, "broadcastMessage") : Value();
    if (send.isObject()) {
        const Value name = vm_->str(message);
        vm_->callFromHost(send, target, std::span<const Value>(&name, 1));
    }
    runQueuedActions();
}

bool ScriptPlayer::clipIsButton(StageClip* c) const {
    // Levels never are; text fields and buttons are not movie clips.
    if (!c->parent_ || c->button || c->field || !c->isMovieClip() || !c->onStage())
        return false;
    for (const StageClip::ClipAction& a : c->clipActions)
        if (a.events & kClipButtonEvents)
            return true;
    const bool cs = c->version_ >= 7;
    for (const char* name : kButtonHandlers)
        if (inheritedProperty(c->obj, name, cs))
            return true;
    return false;
}

bool ScriptPlayer::clipFlag(StageClip* c, const char* name, bool otherwise) const {
    const Property* p = inheritedProperty(c->obj, name, c->version_ >= 7);
    if (!p || p->accessor || p->value.isUndefined())
        return otherwise;
    return vm_->toBoolean(p->value);
}

void ScriptPlayer::beginDrag(StageClip* clip, bool lockCenter, const double* limits) {
    drag_ = Drag{};
    if (!clip || !clip->onStage())
        return;
    drag_.key = clip->key;
    if (!lockCenter) {
        // The clip keeps its place relative to the pointer.
        double px = mouseX_, py = mouseY_;
        if (clip->parent_)
            clip->parent_->mapToStage(px, py, true);
        drag_.offsetX = clip->x - px;
        drag_.offsetY = clip->y - py;
    }
    if (limits) {
        drag_.limited = true;
        drag_.left = std::min(limits[0], limits[2]);
        drag_.right = std::max(limits[0], limits[2]);
        drag_.top = std::min(limits[1], limits[3]);
        drag_.bottom = std::max(limits[1], limits[3]);
    }
    followPointer();
}

void ScriptPlayer::endDrag() {
    drag_ = Drag{};
}

void ScriptPlayer::followPointer() {
    StageClip* c = clipByKey(drag_.key);
    if (!c || !c->onStage()) {
        drag_ = Drag{};
        return;
    }
    double px = mouseX_, py = mouseY_;
    if (c->parent_)
        c->parent_->mapToStage(px, py, true);
    double nx = px + drag_.offsetX, ny = py + drag_.offsetY;
    if (drag_.limited) {
        nx = std::clamp(nx, drag_.left, drag_.right);
        ny = std::clamp(ny, drag_.top, drag_.bottom);
    }
    if (std::isfinite(nx) && std::isfinite(ny)) {
        c->x = nx;
        c->y = ny;
        c->scriptTransformed = true;
    }
    // What it lies over: the innermost movie clip under the pointer, the clip itself left out.
    c->dropTarget.clear();
    if (!picker_)
        return;
    runtime::Scene scene;
    snapshot(scene);
    std::vector<std::vector<runtime::SceneNode>*> lists{&scene.nodes};
    for (size_t i = 0; i < lists.size(); ++i)
        for (runtime::SceneNode& n : *lists[i]) {
            if (n.key == c->key)
                n.visible = false;
            lists.push_back(&n.children);
        }
    StageClip* over = clipByKey(picker_(scene, mouseX_, mouseY_));
    while (over && !over->isMovieClip())
        over = over->parent_;
    if (over && over->parent_)
        c->dropTarget = slashPath(over);
}

bool ScriptPlayer::hitsShape(StageClip* clip, double stageX, double stageY) {
    // A clip masking another through setMask is met nowhere.
    if (StageClip* maskee = clipByKey(clip->maskeeKey); maskee && maskee->onStage())
        return false;
    if (!picker_) {
        Rect b;
        const double tx = stageX * 20, ty = stageY * 20;
        return clip->bounds(nullptr, false, b) && tx >= b.xMin && tx <= b.xMax && ty >= b.yMin &&
               ty <= b.yMax;
    }
    // The clip alone on a stage, placed where it lies.
    runtime::Scene scene;
    scene.movie = &movie_;
    runtime::SceneNode& top = scene.nodes.emplace_back();
    top.key = clip->key;
    top.matrix = StageClip::toMatrix(clip->parent_ ? clip->parent_->world() : Affine{});
    runtime::SceneNode& n = top.children.emplace_back();
    clip->snapshot(n, clip->parent_ ? clip->parent_->world() : Affine{}, false);
    n.visible = true;
    n.clipDepth = 0;
    return picker_(scene, stageX, stageY) != 0;
}

void ScriptPlayer::pointer(double stageX, double stageY, bool down) {
    if (!root_ || !started_ || quit_)
        return;
    if (stageX != mouseX_ || stageY != mouseY_) {
        mouseX_ = stageX;
        mouseY_ = stageY;
        if (drag_.key)
            followPointer();
        inputEvent(0x08, "Mouse", "onMouseMove");
    }
    if (down != mouseDown_) {
        mouseDown_ = down;
        inputEvent(down ? 0x10 : 0x20, "Mouse", down ? "onMouseDown" : "onMouseUp");
        if (down) {
            // The press gives the keyboard to the input field under it (or takes it away).
            const uint64_t before = focusKey_;
            focusFieldAt(stageX, stageY);
            focusChanged(before);
        }
    }
    updateButtons();
}

void ScriptPlayer::focusChanged(uint64_t before) {
    if (focusKey_ == before || !root_)
        return;
    auto asValue = [](StageClip* c) { return c && c->onStage() ? Value::object(c->obj) : Value::null(); };
    Value selection = vm_->get(vm_->global, "Selection");
    Value send = selection.isObject() ? vm_->get(selection, "broadcastMessage") : Value();
    if (send.isObject()) {
        const Value args[] = {vm_->str("onSetFocus"), asValue(clipByKey(before)),
                              asValue(clipByKey(focusKey_))};
        vm_->callFromHost(send, selection, args);
    }
    runQueuedActions();
}

namespace {

// The handler a Button object has for each transition.
const char* buttonHandler(uint16_t event) {
    switch (event) {
    case kIdleToOverUp:
        return "onRollOver";
    case kOverUpToIdle:
        return "onRollOut";
    case kOverUpToOverDown:
        return "onPress";
    case kOverDownToOverUp:
        return "onRelease";
    case kOverDownToOutDown:
    case kOverDownToIdle:
        return "onDragOut";
    case kOutDownToOverDown:
    case kIdleToOverDown:
        return "onDragOver";
    case kOutDownToIdle:
        return "onReleaseOutside";
    default:
        return nullptr;
    }
}

// The key code of a button's key condition for a key: the special keys by their own
// numbers, others by the character they type.
int buttonKeyCode(int code, int ascii) {
    switch (code) {
    case 37:
        return 1; // left
    case 39:
        return 2; // right
    case 36:
        return 3; // home
    case 35:
        return 4; // end
    case 45:
        return 5; // insert
    case 46:
        return 6; // delete
    case 8:
        return 8; // backspace
    case 13:
        return 13; // enter
    case 38:
        return 14; // up
    case 40:
        return 15; // down
    case 33:
        return 16; // page up
    case 34:
        return 17; // page down
    case 9:
        return 18; // tab
    case 27:
        return 19; // escape
    default:
        return ascii >= 32 && ascii <= 126 ? ascii : 0;
    }
}

} // namespace

std::shared_ptr<const ButtonDef> ScriptPlayer::buttonDef(const Movie* m, uint16_t id) {
    auto key = std::make_pair(m, id);
    auto it = buttons_.find(key);
    if (it != buttons_.end())
        return it->second;
    std::string problem;
    std::optional<ButtonDef> def = loadButton(*m, id, &problem);
    if (!problem.empty())
        diagnostic(problem);
    std::shared_ptr<const ButtonDef> out;
    if (def)
        out = std::make_shared<const ButtonDef>(std::move(*def));
    buttons_.emplace(key, out);
    return out;
}

void ScriptPlayer::buttonClips(std::vector<StageClip*>& out) {
    // In drawing order: a clip, then its children bottom first; the levels above the root.
    std::vector<StageClip*> todo;
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it)
        todo.push_back(it->second.get());
    todo.push_back(root_.get());
    while (!todo.empty()) {
        StageClip* c = todo.back();
        todo.pop_back();
        const bool wasButton = c->clipButton;
        c->clipButton = clipIsButton(c);
        if (c->clipButton && !wasButton)
            c->buttonState.reset(buttonsSawDown_); // as if it had been a button all along
        if (c->button || c->clipButton)
            out.push_back(c);
        for (auto it = c->children.rbegin(); it != c->children.rend(); ++it)
            todo.push_back(it->second.get());
    }
}

bool ScriptPlayer::buttonLive(StageClip* b) const {
    return b->clipButton ? clipFlag(b, "enabled", true) : b->buttonEnabled();
}

void ScriptPlayer::updateButtons() {
    std::vector<StageClip*> buttons;
    buttonClips(buttons);
    if (buttons.empty()) {
        overButton_ = false;
        buttonsSawDown_ = mouseDown_;
        return;
    }
    uint64_t picked = 0;
    if (picker_) {
        runtime::Scene scene;
        snapshot(scene);
        // Only buttons take the pointer: other content neither answers nor hides them. A
        // clip acting as a button takes it for everything it draws (or for its hitArea
        // clip), children included: buttons inside it do not.
        struct Walk {
            std::vector<runtime::SceneNode>* list;
            bool inButton;
        };
        std::vector<Walk> lists{{&scene.nodes, false}};
        for (size_t i = 0; i < lists.size(); ++i) {
            for (runtime::SceneNode& n : *lists[i].list) {
                StageClip* c = clipByKey(n.key);
                bool taking = false;
                if (c && !lists[i].inButton && c->clipButton && buttonLive(c)) {
                    taking = true;
                    clipHitArea(c, n);
                } else if (c && !lists[i].inButton && c->button) {
                    taking = !n.hitArea.empty();
                }
                if (!taking)
                    n.key = 0;
                lists.push_back({&n.children, lists[i].inButton || (taking && c->clipButton)});
            }
        }
        picked = picker_(scene, mouseX_, mouseY_);
    }
    overButton_ = false;
    // Every button sees the event; the one under the pointer is over.
    std::vector<std::pair<StageClip*, runtime::ButtonChange>> fired;
    for (StageClip* b : buttons) {
        if (!b->onStage())
            continue; // taken off the stage by another button's change of state
        const bool live = buttonLive(b);
        const bool over = b->key == picked && live;
        if (over)
            overButton_ = overButton_ || clipFlag(b, "useHandCursor", true);
        const ButtonStateBit before = b->buttonState.shownState();
        runtime::ButtonChange change;
        if (b->clipButton) {
            b->buttonState.setTrackAsMenu(clipFlag(b, "trackAsMenu", false));
            if (!live)
                b->buttonState.reset(mouseDown_); // a disabled clip lets the pointer go silently
            else
                change = b->buttonState.update(over, mouseDown_);
        } else {
            change = b->buttonState.update(over, mouseDown_);
        }
        if (b->buttonState.shownState() != before)
            showPointerState(b);
        if (change.any())
            fired.emplace_back(b, change);
    }
    buttonsSawDown_ = mouseDown_;
    for (auto& [b, change] : fired)
        buttonEvents(b, change);
    runQueuedActions();
}

void ScriptPlayer::clipHitArea(StageClip* c, runtime::SceneNode& n) {
    // hitArea: another clip whose drawing, where it lies, is where this one takes the pointer.
    n.hitArea.clear();
    const Property* p = inheritedProperty(c->obj, "hitArea", c->version_ >= 7);
    Object* o = p && !p->accessor ? p->value.asObject() : nullptr;
    auto* area = o && o->clip ? static_cast<StageClip*>(o->clip) : nullptr;
    if (!area || !area->onStage())
        return;
    runtime::SceneNode& h = n.hitArea.emplace_back();
    area->snapshot(h, area->parent_ ? area->parent_->world() : Affine{}, false);
    h.matrix = StageClip::toMatrix(c->world().inverse() * area->world());
    h.visible = true; // an unseen hit area still takes the pointer
    h.clipDepth = 0;
    h.depth = 0;
}

void ScriptPlayer::showPointerState(StageClip* b) {
    if (b->button) {
        b->showButtonState();
        return;
    }
    // A clip with frames labelled _up, _over and _down shows the one of its state.
    const ButtonStateBit s = b->buttonState.shownState();
    const char* label = s == kButtonDown ? "_down" : s == kButtonOver ? "_over" : "_up";
    b->gotoLabel(label, false);
}

void ScriptPlayer::buttonEvents(StageClip* b, const runtime::ButtonChange& change) {
    // A button's actions run on the timeline that holds it; a clip's on the clip.
    StageClip* target = b->button && b->parent_ ? b->parent_ : b;
    const uint16_t mask = change.mask();
    if (b->clipButton) {
        uint32_t flags = 0;
        if (mask & kOverUpToOverDown)
            flags |= 0x400;
        if (mask & kOverDownToOverUp)
            flags |= 0x800;
        if (mask & kOutDownToIdle)
            flags |= 0x1000;
        if (mask & kIdleToOverUp)
            flags |= 0x2000;
        if (mask & kOverUpToIdle)
            flags |= 0x4000;
        if (mask & (kOutDownToOverDown | kIdleToOverDown))
            flags |= 0x8000;
        if (mask & (kOverDownToOutDown | kOverDownToIdle))
            flags |= 0x10000;
        if (flags)
            b->runClipEvent(flags);
    } else if (b->button->version == 1) {
        if (mask & kOverDownToOverUp)
            queueActions(target, b->button->actions);
    } else {
        for (const ButtonCondAction& c : b->button->conditions)
            if (c.conditions & mask)
                queueActions(target, c.actions);
    }
    if (b->button && change.sound >= 0 && onButtonSound)
        onButtonSound(b->drawnId, change.sound, b);
    for (int i = 0; i < change.count; ++i) {
        const char* name = buttonHandler(change.events[size_t(i)]);
        if (name && b->onStage())
            callEventMethod(b, name, target);
    }
}

void ScriptPlayer::callEventMethod(StageClip* clip, const char* name, Clip* scope) {
    Value handler = vm_->get(clip->obj, name);
    if (!handler.isObject())
        return;
    runQueuedActions();
    if (!clip->onStage())
        return;
    Clip* saved = vm_->currentClip;
    vm_->currentClip = scope;
    vm_->callFromHost(handler, Value::object(clip->obj), {});
    vm_->currentClip = saved;
}

void ScriptPlayer::key(int code, bool down, int ascii) {
    if (!root_ || !started_ || quit_)
        return;
    if (code >= 0 && code < int(keysDown_.size()))
        keysDown_[size_t(code)] = down;
    lastKey_ = code;
    lastAscii_ = ascii;
    if (down && code == 9) {
        const uint64_t before = focusKey_;
        focusNextField();
        focusChanged(before);
    } else if (down)
        editKey(code);
    inputEvent(down ? 0x40 : 0x80, "Key", down ? "onKeyDown" : "onKeyUp");
    const int buttonKey = down ? buttonKeyCode(code, ascii) : 0;
    if (buttonKey == 0)
        return;
    // The first button in drawing order with a condition for the key takes it.
    std::vector<StageClip*> buttons;
    buttonClips(buttons);
    for (auto b = buttons.begin(); b != buttons.end(); ++b) {
        if (!(*b)->button)
            continue;
        bool taken = false;
        for (const ButtonCondAction& c : (*b)->button->conditions) {
            if (c.keyCode == buttonKey) {
                queueActions((*b)->parent_ ? (*b)->parent_ : *b, c.actions);
                taken = true;
            }
        }
        if (taken)
            break;
    }
    runQueuedActions();
}

// ---- text fields ----

void ScriptPlayer::setDeviceFonts(std::shared_ptr<text::DeviceFonts> fonts) {
    // Fields keep the catalog they were made with: once there is one, it stays.
    if (!fontCatalog_)
        deviceFonts_ = std::move(fonts);
}

const text::FontCatalog* ScriptPlayer::fontCatalog() {
    if (!fontCatalog_) {
        if (!deviceFonts_)
            deviceFonts_ = text::DeviceFonts::system();
        fontCatalog_ = std::make_unique<text::FontCatalog>(
            &movie_, [this](uint16_t id) { return font(id); }, deviceFonts_.get());
    }
    return fontCatalog_.get();
}

// The movie's fonts as the renderer reads them, for measuring fields.
const text::Font* ScriptPlayer::font(uint16_t id) {
    auto it = fonts_.find(id);
    if (it != fonts_.end())
        return it->second.get();
    std::unique_ptr<text::Font> f;
    auto def = movie_.dictionary.find(id);
    const int version = def == movie_.dictionary.end() ? 0 : text::fontVersion(def->second.tag.code);
    if (version > 0) {
        f = std::make_unique<text::Font>();
        if (!text::parseFont(def->second.tag.body, version, *f, nullptr))
            f.reset();
        for (const TagRecord& tag : movie_.tags) {
            if (!f || text::referencedFontId(tag.body) != id)
                continue;
            if (tag.code == tag::DefineFontInfo || tag.code == tag::DefineFontInfo2)
                text::applyFontInfo(tag.body, tag.code == tag::DefineFontInfo ? 1 : 2, *f);
            else if (tag.code == tag::DefineFontName)
                text::applyFontName(tag.body, *f);
        }
    }
    const text::Font* out = f.get();
    fonts_.emplace(id, std::move(f));
    return out;
}

void ScriptPlayer::syncFields() {
    if (!root_)
        return;
    std::vector<StageClip*> todo{root_.get()};
    for (size_t i = 0; i < todo.size(); ++i) {
        StageClip* c = todo[i];
        for (auto& [d, k] : c->children)
            todo.push_back(k.get());
        if (c->field && !c->field->variable.empty())
            syncFieldVariable(*vm_, c, !c->field->text().empty());
    }
}

void ScriptPlayer::focusFieldAt(double stageX, double stageY) {
    StageClip* hit = nullptr;
    std::vector<StageClip*> todo{root_.get()};
    for (size_t i = 0; i < todo.size(); ++i) {
        StageClip* c = todo[i];
        if (!c->visible)
            continue;
        for (auto& [d, k] : c->children)
            todo.push_back(k.get());
        if (!c->field || !(c->field->input || c->field->selectable))
            continue;
        const Affine inv = c->world().inverse();
        const double px = stageX * 20, py = stageY * 20;
        const double lx = inv.a * px + inv.c * py + inv.tx, ly = inv.b * px + inv.d * py + inv.ty;
        const Rect b = c->field->bounds();
        if (lx >= b.xMin && lx <= b.xMax && ly >= b.yMin && ly <= b.yMax)
            hit = c; // the last one found is drawn on top
    }
    focusField(hit && hit->field->input ? hit : nullptr);
}

void ScriptPlayer::focusField(StageClip* field) {
    moveFocus(field, false);
    if (field && field->field)
        field->field->select(field->field->text().size(), field->field->text().size());
}

bool ScriptPlayer::focusable(StageClip* c) {
    if (c->level() >= 0)
        return false; // a movie's root never has the focus
    if (c->field || c->button)
        return true;
    const Value v = vm_->get(c->obj, "focusEnabled");
    return !v.isUndefined() && vm_->toBoolean(v);
}

void ScriptPlayer::moveFocus(StageClip* next, bool tell) {
    StageClip* old = clipByKey(focusKey_);
    if (old && !old->onStage())
        old = nullptr;
    if (old == next) {
        if (next && next->field) {
            next->field->select(0, next->field->text().size());
            next->field->changed();
        }
        return;
    }
    focusKey_ = next ? next->key : 0;
    if (old && old->field) {
        old->field->focused = false;
        old->field->changed();
    }
    // The field takes its selection once everyone heard: listeners see none yet.
    const Value was = old ? Value::object(old->obj) : Value::null();
    const Value now = next ? Value::object(next->obj) : Value::null();
    auto call = [&](Value on, const char* name, std::span<const Value> args) {
        Value handler = vm_->get(on, name);
        if (handler.isObject())
            vm_->callFromHost(handler, on, args);
    };
    if (old && tell)
        call(was, "onKillFocus", std::span<const Value>(&now, 1));
    if (next && next->onStage() && tell)
        call(now, "onSetFocus", std::span<const Value>(&was, 1));
    if (Object* selection = vm_->get(vm_->global, "Selection").asObject(); selection && tell) {
        const Value args[] = {vm_->str("onSetFocus"), was, now};
        call(Value::object(selection), "broadcastMessage", args);
    }
    if (next && next->field && focusKey_ == next->key) {
        next->field->focused = true;
        next->field->select(0, next->field->text().size());
        next->field->changed();
    }
}

void ScriptPlayer::clipHidden(StageClip* c) {
    if (c && focusKey_ == c->key)
        moveFocus(nullptr);
}

void ScriptPlayer::editKey(int code) {
    StageClip* fc = clipByKey(focusKey_);
    if (!fc || !fc->field || !fc->onStage() || quit_)
        return;
    // The editing keys of the focused field; a selection is what they delete.
    TextField& f = *fc->field;
    const size_t len = f.text().size();
    size_t b = f.selectionBegin(), e = f.selectionEnd();
    const size_t at = size_t(std::clamp(f.caret, 0, int(len)));
    bool edited = false;
    switch (code) {
    case 8:  // backspace
    case 46: // delete
        if (b == e) {
            if (code == 8 && b > 0)
                --b;
            else if (code == 46 && e < len)
                ++e;
        }
        if (f.input && b < e) {
            f.replace(b, e, u"", f.styleAt(b));
            edited = true;
        }
        if (f.input)
            f.select(b, b);
        break;
    case 37:
        f.select(b == e ? (at > 0 ? at - 1 : 0) : b, b == e ? (at > 0 ? at - 1 : 0) : b);
        break;
    case 39:
        f.select(b == e ? std::min(len, at + 1) : e, b == e ? std::min(len, at + 1) : e);
        break;
    case 36:
        f.select(0, 0);
        break;
    case 35:
        f.select(len, len);
        break;
    default:
        return;
    }
    f.changed();
    if (edited)
        typed(fc);
}

Clip* ScriptPlayer::focusedField() {
    StageClip* c = clipByKey(focusKey_);
    return c && c->onStage() ? c : nullptr;
}

bool ScriptPlayer::setFocusedField(Clip* field) {
    // Every clip of this player is a StageClip.
    auto* c = static_cast<StageClip*>(field);
    if (c && (!c->onStage() || !focusable(c)))
        return false;
    moveFocus(c);
    return true;
}

void ScriptPlayer::focusNextField() {
    // Input fields in reading order: by their top, then their left edge on the stage.
    struct Place {
        double y, x;
        StageClip* clip;
    };
    std::vector<Place> fields;
    std::vector<StageClip*> todo{root_.get()};
    for (size_t i = 0; i < todo.size(); ++i) {
        StageClip* c = todo[i];
        if (!c->visible)
            continue;
        for (auto& [d, k] : c->children)
            todo.push_back(k.get());
        if (!c->field || !c->field->input)
            continue;
        const Affine w = c->world();
        const Rect b = c->field->bounds();
        fields.push_back({w.b * b.xMin + w.d * b.yMin + w.ty, w.a * b.xMin + w.c * b.yMin + w.tx, c});
    }
    if (fields.empty())
        return;
    std::stable_sort(fields.begin(), fields.end(),
                     [](const Place& l, const Place& r) { return l.y != r.y ? l.y < r.y : l.x < r.x; });
    size_t next = 0;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].clip->key == focusKey_)
            next = (i + 1) % fields.size();
    moveFocus(fields[next].clip, false); // tabbing in selects all
}

void ScriptPlayer::textInput(char32_t ch) {
    StageClip* c = clipByKey(focusKey_);
    if (!c || !c->field || !c->onStage() || quit_)
        return;
    TextField& f = *c->field;
    if (!f.input || (ch < 32 && ch != U'\r') || ch == 127)
        return;
    if (ch == U'\r' && !f.def.multiline)
        return;
    const size_t b = f.selectionBegin(), e = f.selectionEnd();
    if (f.maxChars > 0 && int(f.text().size() - (e - b)) >= f.maxChars)
        return;
    if (!f.restrict.empty() && ch != U'\r' && !restrictAllows(f.restrict, ch))
        return;
    std::u16string unit;
    if (ch < 0x10000) {
        unit += char16_t(ch);
    } else {
        unit += char16_t(0xD800 + ((ch - 0x10000) >> 10));
        unit += char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF));
    }
    f.replace(b, e, unit, f.newFormat);
    f.select(b + unit.size(), b + unit.size());
    typed(c);
}

void ScriptPlayer::typed(StageClip* c) {
    writeFieldVariable(*vm_, c);
    // onChanged goes to the field's listeners; the field itself is one unless it left.
    const Value field = Value::object(c->obj);
    Value handler = vm_->get(c->obj, "onChanged");
    if (handler.isObject())
        vm_->callFromHost(handler, field, std::span<const Value>(&field, 1));
    Value listeners = vm_->get(c->obj, "_listeners");
    if (Object* list = listeners.asObject()) {
        std::vector<Value> each;
        for (int32_t i = 0; i < list->arrayLength && i < 1024; ++i)
            each.push_back(vm_->get(list, indexName(uint32_t(i))));
        for (const Value& l : each) {
            if (l.asObject() == c->obj)
                continue;
            Value h = vm_->get(l, "onChanged");
            if (h.isObject())
                vm_->callFromHost(h, l, std::span<const Value>(&field, 1));
        }
    }
    runQueuedActions();
}

} // namespace vexlo::swf::avm1

// ---- loading: movies into clips and levels, variables, LoadVars ----

namespace vexlo::swf::avm1 {

namespace {

// An address a script gave, as the player reads it: local paths resolve beside the movie.
bool isLocalAddress(const std::string& address) {
    return address.find("://") == std::string::npos || address.rfind("file:///", 0) == 0;
}

void logLine(ScriptPlayer& p, std::string_view line) {
    p.output(line);
}

// The window a page opens in: "_blank" in any case, with or without its underscore,
// is the new window; every other name passes as it is.
std::string windowName(std::string_view target) {
    std::string_view t = target;
    if (!t.empty() && t[0] == '_')
        t.remove_prefix(1);
    return equalsNoCase(t, "blank") ? std::string("_blank") : std::string(target);
}

// "_levelN" (N digits only) gives N; -1 for anything else.
int levelNumber(std::string_view target) {
    if (target.size() <= 6 || !equalsNoCase(target.substr(0, 6), "_level"))
        return -1;
    int n = 0;
    for (char c : target.substr(6)) {
        if (c < '0' || c > '9' || n > 1000000)
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Empties a clip for what is loaded into it: its children go, its script object
// loses what scripts set on it, and its timeline becomes `m`'s (none: an empty clip).
void emptyClip(StageClip& c, const Movie* m) {
    std::vector<int> depths;
    for (auto& [d, k] : c.children)
        depths.push_back(d);
    for (int d : depths)
        c.removeChild(d);
    c.drawing_.reset();
    c.button.reset();
    if (c.obj) {
        c.obj->slots.clear();
        c.obj->watchers.clear();
        c.obj->proto = c.player.vm().protos.movieClip;
    }
    c.frame = 0;
    c.playing = true;
    c.enteredThisStep = false;
    if (m) {
        c.movie = m;
        c.timeline = &m->timeline;
        c.version_ = m->header.version;
        c.characterId = 0;
        c.drawnId = 0;
    } else {
        c.timeline = nullptr;
        c.drawnId = 0;
    }
}

// Text that SWF 5 and older movies load is in the system's code page (Windows-1252),
// not UTF-8; its bytes become the characters that page gives them.
std::string windows1252ToUtf8(std::string_view text) {
    static constexpr char16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::u16string units;
    units.reserve(text.size());
    for (unsigned char b : text)
        units += b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : char16_t(b);
    return toUtf8(units);
}

Value clipValue(StageClip* c) {
    return c && c->obj ? Value::object(c->obj) : Value();
}

} // namespace

StageClip* ScriptPlayer::levelOrNull(int level) const {
    if (level == 0)
        return root_.get();
    auto it = levels_.find(level);
    return it == levels_.end() ? nullptr : it->second.get();
}

Clip* ScriptPlayer::levelClip(int level) {
    return levelOrNull(level);
}

void ScriptPlayer::getUrl(std::string_view url, std::string_view target, int method) {
    LoadRequest r;
    r.url = std::string(url.substr(0, 4096));
    const int how = method & 3;
    r.method = how == 1 ? 1 : how == 2 ? 2 : 0;
    Clip* from = vm_->currentClip;
    if (r.method && from)
        r.form = encodeVariables(*vm_, from->object());
    const bool variables = (method & 0x80) != 0;
    if (method & 0x40) {
        // The target is a clip, by its path.
        Clip* c = vm_->clipByPath(target);
        if (!c) {
            int n = levelNumber(target);
            if (n < 0) {
                diagnostic("load into \"" + std::string(target.substr(0, 100)) + "\": no such clip");
                return;
            }
            r.level = n;
        }
        r.target = c;
    } else {
        int n = levelNumber(target);
        if (n < 0) {
            r.kind = LoadRequest::Kind::Navigate;
            r.window = std::string(target.substr(0, 4096));
            startLoad(r);
            return;
        }
        r.level = n;
    }
    r.kind = variables     ? LoadRequest::Kind::Variables
             : url.empty() ? LoadRequest::Kind::Unload
                           : LoadRequest::Kind::Movie;
    startLoad(r);
}

bool ScriptPlayer::startLoad(const LoadRequest& r) {
    using Kind = LoadRequest::Kind;
    if (r.kind == Kind::Navigate) {
        if (options_.logFetch) {
            logLine(*this, "Navigator::navigate_to_url:");
            logLine(*this, "  URL: " + r.url);
            logLine(*this, "  Target: " + windowName(r.window));
            if (r.method) {
                logLine(*this, r.method == 2 ? "  Method: POST" : "  Method: GET");
                for (auto& [k, v] : decodeForm(r.form))
                    logLine(*this, "  Param: " + k + "=" + v);
            }
        } else {
            diagnostic("getURL not opened: " + r.url);
        }
        return true;
    }
    if (loads_.size() >= 256) {
        diagnostic("load ignored: too many loads under way");
        return false;
    }
    PendingLoad load;
    load.id = ++loadIds_;
    load.kind = int(r.kind);
    load.url = r.url.substr(0, 4096);
    load.targetKey = r.target ? static_cast<StageClip*>(r.target)->key : 0;
    load.level = r.target ? -1 : r.level;
    load.loader = r.loader;
    load.receiver = r.receiver;
    if (!r.target && r.level < 0)
        return false;
    if (r.kind == Kind::Unload) {
        load.done = true;
        loads_.push_back(std::move(load));
        return true;
    }
    // Variables go in the query of a GET and as the body of a POST.
    std::string address = load.url;
    if (r.method == 1 && !r.form.empty())
        address += (address.find('?') == std::string::npos ? "?" : "&") + r.form;
    if (options_.logFetch) {
        logLine(*this, "Navigator::fetch:");
        logLine(*this, "  URL: " + address);
        logLine(*this, r.method == 2 ? "  Method: POST" : "  Method: GET");
        if (r.method == 2) {
            logLine(*this, "  Mime-Type: " +
                               (r.contentType.empty() ? "application/x-www-form-urlencoded" : r.contentType));
            logLine(*this, "  Body: " + formForLog(r.form));
        }
    }
    const uint64_t id = load.id;
    if (isNetworkAddress(address)) {
        loads_.push_back(std::move(load));
        if (!fetch) {
            loads_.back().done = true;
            loads_.back().result.error = "network addresses are not loaded here";
            loads_.back().result.failure = FetchFailure::Unsupported;
            return true;
        }
        std::weak_ptr<int> alive = alive_;
        fetch(address, [this, alive, id](FetchResult res) {
            if (alive.expired())
                return;
            for (PendingLoad& l : loads_)
                if (l.id == id && !l.done) {
                    l.done = true;
                    l.result = std::move(res);
                }
        });
        return true;
    }
    if (!isLocalAddress(address)) {
        load.result.error = "only local files and http or https addresses are loaded";
        load.result.failure = FetchFailure::Unsupported;
    } else {
        // A query names no part of a local file.
        std::string path = soundFilePath(address.substr(0, address.find('?')), options_.moviePath);
        std::string error;
        if (!readFile(path, load.result.bytes, error, kMaxLoadBytes)) {
            load.result.bytes.clear();
            load.result.error = error.empty() ? "cannot open " + path : error;
            load.result.failure = FetchFailure::Other;
        }
    }
    load.done = true;
    loads_.push_back(std::move(load));
    return true;
}

void ScriptPlayer::deliverLoads() {
    using Kind = LoadRequest::Kind;
    Vm& vm = *vm_;
    for (int round = 0; round < 256 && !quit_; ++round) {
        auto it = std::find_if(loads_.begin(), loads_.end(), [](const PendingLoad& l) { return l.done; });
        if (it == loads_.end())
            break;
        PendingLoad load = std::move(*it);
        loads_.erase(it);
        StageClip* target = nullptr;
        if (load.targetKey) {
            target = clipByKey(load.targetKey);
            if (!target || !target->onStage())
                continue; // the clip went before its load came: nothing happens
        } else if (load.level >= 0) {
            target = levelOrNull(load.level);
        }
        Clip* saved = vm.currentClip;
        vm.currentClip = root_.get();
        const bool ok = load.result.error.empty();
        if (!ok && !load.result.error.empty())
            diagnostic("load " + load.url + ": " + load.result.error);
        auto broadcast = [&](const char* event, std::vector<Value> args) {
            if (!load.loader)
                return;
            args.insert(args.begin(), vm.str(event));
            Value fn = vm.get(load.loader, "broadcastMessage");
            if (fn.isObject())
                vm.callFromHost(fn, Value::object(load.loader), args);
            runQueuedActions();
        };
        switch (Kind(load.kind)) {
        case Kind::Unload:
            if (target) // what was loaded there is gone before its first frame told anyone
                std::erase_if(initWaits_, [&](const InitWait& w) { return w.clipKey == target->key; });
            if (target && load.level != 0) { // the main movie stays
                if (Object* o = target->obj) {
                    Value handler = vm.get(o, "onUnload");
                    if (handler.isObject())
                        vm.callFromHost(handler, Value::object(o), {});
                }
                target->runClipEvent(0x04);
                runQueuedActions();
                if (load.level > 0) {
                    auto lv = levels_.find(load.level);
                    if (lv != levels_.end()) {
                        std::unique_ptr<StageClip> gone = std::move(lv->second);
                        levels_.erase(lv);
                        if (onClipRemoved)
                            onClipRemoved(gone.get());
                        retire(std::move(gone));
                    }
                } else {
                    emptyClip(*target, nullptr);
                }
            }
            break;
        case Kind::Movie: {
            if (!ok) {
                broadcast("onLoadError",
                          {clipValue(target), vm.str("URLNotFound"), Value::number(0)}); // no HTTP status
                break;
            }
            Movie m = swf::load(load.result.bytes);
            const Movie* mv = nullptr;
            bool image = false;
            if (!m.valid) {
                // An image stands as a one-frame movie of its own version-less kind; it
                // takes the version of what it is loaded into, so scripts there run alike.
                const StageClip* into = target ? target : root_.get();
                std::string why;
                m = imageMovie(load.result.bytes, uint8_t(std::clamp(into->version_, 1, 255)), why);
                image = m.valid;
                if (!image)
                    diagnostic("load " + load.url + ": " + why);
            }
            if (m.valid) {
                loadedMovies_.push_back(std::make_unique<Movie>(std::move(m)));
                mv = loadedMovies_.back().get();
                loadedFrom_[mv] = {load.url, image, uint64_t(load.result.bytes.size())};
                if (!image)
                    loadImports(*mv, soundFilePath(load.url, options_.moviePath), 1);
            }
            if (load.level == 0) {
                // The new movie takes over the stage: _level0 becomes its root, and what the
                // old one placed or set goes with it.
                if (!mv)
                    break;
                target = root_.get();
                Value version = vm.get(target->obj, "$version");
                emptyClip(*target, mv);
                target->obj->put("$version", version);
            } else if (load.level > 0) {
                if (!mv)
                    break;
                if (!admitClip())
                    break;
                auto lv = levels_.find(load.level);
                if (lv != levels_.end()) {
                    std::unique_ptr<StageClip> gone = std::move(lv->second);
                    levels_.erase(lv);
                    if (onClipRemoved)
                        onClipRemoved(gone.get());
                    retire(std::move(gone));
                }
                auto level =
                    std::make_unique<StageClip>(*this, nullptr, mv, &mv->timeline, mv->header.version);
                level->levelNumber = load.level;
                target = level.get();
                levels_[load.level] = std::move(level);
            } else if (target) {
                emptyClip(*target, mv);
            }
            if (!target)
                break;
            // The query of the address gives the loaded movie's first variables.
            if (size_t q = load.url.find('?'); q != std::string::npos && target->obj && mv)
                for (auto& [k, v] : decodeForm(std::string_view(load.url).substr(q + 1)))
                    vm.set(target->obj, k, vm.str(v));
            const double bytes = mv ? double(load.result.bytes.size()) : 0;
            broadcast("onLoadStart", {clipValue(target)});
            broadcast("onLoadProgress", {clipValue(target), Value::number(bytes), Value::number(bytes)});
            broadcast("onLoadComplete", {clipValue(target), Value::number(0)});
            if (load.loader && initWaits_.size() < 256)
                initWaits_.push_back({target->key, load.loader});
            break;
        }
        case Kind::Variables:
            if (ok && target && target->obj) {
                std::string text(load.result.bytes.begin(), load.result.bytes.end());
                const bool codePage = target->version_ <= 5; // escaped bytes too
                for (auto& [k, v] : decodeForm(text))
                    vm.set(target->obj, codePage ? windows1252ToUtf8(k) : k,
                           vm.str(codePage ? windows1252ToUtf8(v) : v));
                target->runClipEvent(0x80000); // data
                runQueuedActions();
            }
            break;
        case Kind::Vars:
            if (load.receiver) {
                std::string text(load.result.bytes.begin(), load.result.bytes.end());
                // An empty answer counts as none: onData gets undefined.
                loadVarsDone(vm, load.receiver, ok && !text.empty(), text);
                runQueuedActions();
            }
            break;
        case Kind::Navigate:
            break;
        }
        vm.currentClip = saved;
    }
}

const ScriptPlayer::LoadedFrom* ScriptPlayer::loadedFrom(const Movie* m) const {
    auto it = loadedFrom_.find(m);
    return it == loadedFrom_.end() ? nullptr : &it->second;
}

std::string ScriptPlayer::clipUrl(const StageClip* c) const {
    static const std::string kMain = "file:///test.swf";
    const LoadedFrom* from = c && c->movie ? loadedFrom(c->movie) : nullptr;
    if (!from)
        return kMain;
    if (!isLocalAddress(from->url) || from->url.rfind("file:///", 0) == 0)
        return from->url;
    // Beside the main movie, as the load read it.
    return kMain.substr(0, kMain.rfind('/') + 1) + from->url;
}

bool ScriptPlayer::clipBytes(Clip* clip, double& loaded, double& total) {
    auto* c = static_cast<StageClip*>(clip);
    if (!c || !c->movie || c->field)
        return false;
    if (const LoadedFrom* from = loadedFrom(c->movie);
        from && from->image && c->timeline == &c->movie->timeline) {
        total = loaded = double(from->fileBytes); // the image file, not the movie it stands as
        return true;
    }
    if (c->timeline == &c->movie->timeline) {
        // A movie's root: what its header declares, and what the file held.
        total = c->movie->header.declaredLength;
        loaded = std::min(total, double(c->movie->tagDataSize() + c->movie->header.tagsOffset));
        return true;
    }
    auto it = c->movie->dictionary.find(c->drawnId);
    if (!c->timeline || it == c->movie->dictionary.end() || it->second.tag.code != tag::DefineSprite)
        return false;
    // A sprite counts its tags, after its id and frame count.
    total = loaded = double(it->second.tag.body.size() >= 4 ? it->second.tag.body.size() - 4 : 0);
    return true;
}

bool ScriptPlayer::clipFileBytes(Clip* clip, double& loaded, double& total) {
    auto* c = static_cast<StageClip*>(clip);
    if (!clipBytes(clip, loaded, total))
        return false;
    if (c->timeline != &c->movie->timeline)
        return true; // a sprite: its tags, as for getBytesTotal
    uint64_t size = 0;
    if (const LoadedFrom* from = loadedFrom(c->movie)) {
        size = from->fileBytes;
    } else if (c->movie == &movie_) {
        if (mainFileBytes_ < 0) {
            mainFileBytes_ = 0;
            if (std::FILE* f = openFile(options_.moviePath)) {
                if (std::fseek(f, 0, SEEK_END) == 0)
                    mainFileBytes_ = std::max<int64_t>(0, std::ftell(f));
                std::fclose(f);
            }
        }
        size = uint64_t(mainFileBytes_);
    }
    if (size) // a whole file: every byte of it came
        loaded = total = double(size);
    return true;
}

// Loads arrive after a step's scripts, so by the next frame every loaded clip ran
// its first one: its loader hears onLoadInit then, the newest load first.
void ScriptPlayer::loadInits() {
    if (initWaits_.empty())
        return;
    std::vector<InitWait> ready(initWaits_.rbegin(), initWaits_.rend());
    initWaits_.clear();
    Vm& vm = *vm_;
    Clip* saved = vm.currentClip;
    vm.currentClip = root_.get();
    for (const InitWait& w : ready) {
        StageClip* c = clipByKey(w.clipKey);
        if (!c || !c->onStage())
            continue;
        Value fn = vm.get(w.loader, "broadcastMessage");
        Value args[] = {vm.str("onLoadInit"), clipValue(c)};
        if (fn.isObject())
            vm.callFromHost(fn, Value::object(w.loader), args);
        runQueuedActions();
    }
    vm.currentClip = saved;
}

} // namespace vexlo::swf::avm1
