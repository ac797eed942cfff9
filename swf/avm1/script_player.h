// A headless player for scripted movies: the main timeline and the sprites
// its timelines place, with their scripts, timers and clip properties. It draws
// nothing itself: snapshot() gives what a frame shows, for the renderer. It runs
// the corpus's trace and image tests, `vexlo-swf run` and `render`.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "swf/avm1/loading.h"
#include "swf/avm1/sound_object.h"
#include "swf/avm1/vm.h"
#include "swf/button.h"
#include "swf/fetch.h"
#include "swf/movie.h"
#include "swf/runtime/button_state.h"
#include "swf/runtime/scene.h"

namespace vexlo::swf::text {
class DeviceFonts;
struct Font;
class FontCatalog;
} // namespace vexlo::swf::text

namespace vexlo::swf::avm1 {

class StageClip;

struct RunOptions {
    int playerVersion = 0;      // 0: the movie's SWF version (at least 6)
    double tickMs = 0;          // step interval; 0: one frame interval
    bool ticks = false;         // steps advance the clock (true) or run one frame each (false)
    double timeoutSeconds = 15; // the script time-out, counted in actions (kActionsPerSecond)
    // The movie's own path: ImportAssets and relative loads resolve beside it.
    std::string moviePath;
    // Each request the movie makes (pages opened, data and movies loaded) is also
    // printed to the output, as "Navigator::..." lines.
    bool logFetch = false;
};

// Where a player's scripted sound goes (the mixer, in a host that has one).
// Clips are named by the same keys onFrameTag and onClipRemoved give.
class SoundControl {
public:
    virtual ~SoundControl() = default;
    virtual uint64_t start(const void* clip, uint16_t id, double offsetSeconds, int loops) = 0;
    // That sound wherever it plays; id 0: every sound.
    virtual void stop(uint16_t id) = 0;
    virtual double positionMs(uint64_t voice) = 0;
    // Percent, as scripts set them; clip nullptr: the whole movie.
    virtual void setTransform(const void* clip, double volume, double ll, double lr, double rr,
                              double rl) = 0;
    // A sound file a script loaded (MP3): decoded and kept (handle 0: not a sound).
    virtual LoadedSound load(std::span<const uint8_t> /*file*/) { return {}; }
    virtual uint64_t startLoaded(const void* /*clip*/, uint64_t /*handle*/, double /*offsetSeconds*/,
                                 int /*loops*/) {
        return 0;
    }
    // Voices that ended by themselves since the last call, and whether one still plays.
    virtual std::vector<uint64_t> takeFinished() { return {}; }
    virtual bool playing(uint64_t /*voice*/) { return false; }
};

class ScriptPlayer : public Host {
public:
    ScriptPlayer(Movie movie, RunOptions options);
    ~ScriptPlayer() override;

    // Runs one step; false once the movie asked to quit.
    bool step();
    // What the stage shows now, every clip with its whole look (the root is the one
    // top node). Overwrites `out` in place, so a scene kept between frames reuses its
    // storage. Nothing of this player is referenced but the movies.
    void snapshot(runtime::Scene& out) const;
    bool quit() const { return quit_; }
    Vm& vm() { return *vm_; }

    // Every trace line goes here (default: appended to output()).
    std::function<void(std::string_view)> onOutput;
    std::function<void(std::string_view)> onDiagnostic;
    // Tags this player does not act on itself (sound), as a clip reaches them
    // by playing (not in the replay of a goto): the clip and its 0-based frame.
    std::function<void(const TagRecord& tag, const void* clip, int frame)> onFrameTag;
    // A clip left the stage.
    std::function<void(const void* clip)> onClipRemoved;
    const std::string& output() const { return output_; }

    // Host
    void output(std::string_view text) override;
    void diagnostic(std::string_view text) override;
    double timerMs() override { return clockMs_; }
    Clip* levelClip(int level) override;
    void fscommand(std::string_view command, std::string_view args) override;
    void getUrl(std::string_view url, std::string_view target, int method) override;
    void traceRoots(Tracer& t) override;
    uint16_t soundByName(std::string_view name) override;
    double soundDurationMs(uint16_t id) override;
    uint64_t startSound(Clip* owner, uint16_t id, double offsetSeconds, int loops) override;
    void stopSound(uint16_t id) override;
    double soundPositionMs(uint64_t voice) override;
    void setSoundTransform(Clip* owner, double volume, double ll, double lr, double rr, double rl) override;
    Clip* focusedField() override;
    bool setFocusedField(Clip* field) override;
    // Scripted sound plays here; none (the default): scripts play nothing.
    void setSoundControl(SoundControl* sound) { sound_ = sound; }
    void loadSound(Object* sound, std::string_view url) override;
    uint64_t startLoadedSound(Clip* owner, uint64_t handle, double offsetSeconds, int loops) override;
    void watchSound(Object* sound, uint64_t voice) override;
    bool startLoad(const LoadRequest& request) override;
    bool clipBytes(Clip* clip, double& loaded, double& total) override;
    bool clipFileBytes(Clip* clip, double& loaded, double& total) override;
    // A movie that scripts loaded: the address it came from and, when it was an image
    // standing as a movie, the image file's size (null for the main movie and imports).
    struct LoadedFrom {
        std::string url;
        bool image = false;
        uint64_t fileBytes = 0;
    };
    const LoadedFrom* loadedFrom(const Movie* m) const;
    // A clip's _url: the address of the movie it is the root of, else of its movie.
    std::string clipUrl(const StageClip* c) const;
    // Files that scripts load (movies, variables) larger than this are refused.
    static constexpr size_t kMaxLoadBytes = size_t{64} << 20;
    // Sound.loadSound of an http or https address goes here (unset: such
    // loads fail). `done` must be called on the player's thread, between
    // steps; it does nothing once the player is gone. Local paths (beside the
    // movie, or absolute) are read by the player itself.
    std::function<void(const std::string& address, std::function<void(FetchResult)> done)> fetch;
    // Larger sound files are refused.
    static constexpr size_t kMaxSoundFileBytes = size_t{64} << 20;

    // For a view: the root timeline's frame (1-based, 0 before the first
    // step) and whether it plays; the pointer (stage pixels; down: the
    // primary button) and keys, as clip events and Mouse and Key messages.
    int rootFrame() const;
    bool rootPlaying() const;
    void pointer(double stageX, double stageY, bool down);
    // A key by its code (Key.getCode()) and, when it types one, its character: buttons'
    // key conditions match the special keys by code and the others by character.
    void key(int code, bool down, int ascii = 0);
    // The keyboard as Key reports it: whether a key (by code) is held, the last key that
    // went down or up and the character it typed.
    bool keyIsDown(int code) const {
        return code >= 0 && code < int(keysDown_.size()) && keysDown_[size_t(code)];
    }
    int lastKeyCode() const { return lastKey_; }
    int lastKeyAscii() const { return lastAscii_; }
    // Which keyed node of a scene lies under a stage point (a renderer's pick, the stage
    // drawn at its own size): the pointer reaches buttons only through it.
    using Picker = std::function<uint64_t(const runtime::Scene& scene, double stageX, double stageY)>;
    void setPicker(Picker picker) { picker_ = std::move(picker); }
    // startDrag and stopDrag: one clip at a time follows the pointer.
    void beginDrag(StageClip* clip, bool lockCenter, const double* limits);
    void endDrag();
    // Whether what `clip` draws (children included) covers a stage point; its bounds
    // answer when no picker is set.
    bool hitsShape(StageClip* clip, double stageX, double stageY);
    // A character typed (after its key went down): the focused input field takes it.
    void textInput(char32_t c);
    // An editing key for the focused field (8 backspace, 46 delete, 37 and 39 the arrows,
    // 36 home, 35 end); key() passes its keys here too.
    void editKey(int code);
    // The fonts text fields are measured with: the movie's own, and these device fonts
    // (the system's unless set before the first step, after which they stay; the renderer
    // should draw with the same).
    void setDeviceFonts(std::shared_ptr<text::DeviceFonts> fonts);
    const text::FontCatalog* fontCatalog();
    // Whether a text field has the keyboard (typing goes there, not to the view's keys).
    bool textFocused() const { return focusKey_ != 0; }
    // Whether the pointer is over an enabled button (the cursor becomes a hand).
    bool overButton() const { return overButton_; }
    bool mouseIsDown() const { return mouseDown_; }
    double mouseX() const { return mouseX_; } // stage pixels
    double mouseY() const { return mouseY_; }
    // A button's transition that plays a sound: the button character, its DefineButtonSound
    // slot (0 over-up to idle ... 3 over-down to over-up) and the button clip.
    std::function<void(uint16_t buttonId, int slot, const void* clip)> onButtonSound;
    // The button character `id` of `m`, read once (null when it is none).
    std::shared_ptr<const ButtonDef> buttonDef(const Movie* m, uint16_t id);

    // ---- the frame loop and its action queue ----
    // Queued actions run highest priority first whenever the queue drains: init actions,
    // then initialize events, then constructions, then everything else in order.
    enum Priority { kNormal = 0, kConstruct = 1, kInitialize = 2, kInitAction = 3, kPriorities = 4 };
    // Queues an action block to run after the current one (frame scripts, goto).
    // `unload` blocks run even when the clip has left the stage by then.
    void queueActions(StageClip* clip, std::span<const uint8_t> code, int priority = kNormal,
                      bool unload = false);
    // Calls the clip object's method `name` (onLoad, onEnterFrame...), looked up when it runs.
    void queueMethod(StageClip* clip, const char* name, bool unload = false);
    // A placed clip is constructed: its registered class's prototype, its construct
    // handlers, then the class's constructor (`withClass`).
    void queueConstruct(StageClip* clip, bool withClass);
    void runQueuedActions();
    void queueEnterFrame(StageClip* clip) { queueMethod(clip, "onEnterFrame"); }
    // The class Object.registerClass gave the symbol `clip` shows (or `symbol` when given).
    Value registeredClass(const Movie* m, uint16_t id, std::string_view symbol);
    // Exported names by character id, read once per movie.
    const std::multimap<uint16_t, std::string>& exportNames(const Movie* m);
    bool exported(const Movie* m, uint16_t id) { return m && id && exportNames(m).count(id); }
    // The execution list: every clip, newest first; a frame runs them in that order.
    void execLink(StageClip* c);
    void execUnlink(StageClip* c);
    // Clips removed from the stage are kept until the step ends, as queued
    // actions may still point at them.
    void retire(std::unique_ptr<StageClip> c);
    int nextInstanceId() { return ++instanceCounter_; }
    const Movie& movie() const { return movie_; }
    // The sprite timeline and movie a character id of `from` stands for,
    // following ImportAssets into the movies it names.
    struct CharacterRef {
        const Movie* movie = nullptr;
        uint16_t id = 0;
    };
    CharacterRef resolveCharacter(const Movie* from, uint16_t id) const;
    bool initActionDone(const Movie* m, uint16_t spriteId);
    // Clips alive under this player (removed ones until the step ends): each new one
    // gets a key; past runtime::kMaxDisplayObjects admitClip() refuses new ones.
    uint64_t clipCreated(StageClip* clip) {
        ++clipCount_;
        clipsByKey_[++clipKeys_] = clip;
        return clipKeys_;
    }
    void clipDestroyed(uint64_t key) {
        --clipCount_;
        clipsByKey_.erase(key);
    }
    bool admitClip();
    // The clip with that key while it exists (removed ones until the step ends).
    StageClip* clipByKey(uint64_t key) const {
        auto it = key ? clipsByKey_.find(key) : clipsByKey_.end();
        return it == clipsByKey_.end() ? nullptr : it->second;
    }

private:
    void runFrame();
    void inputEvent(uint32_t clipEvent, const char* object, const char* message);
    // ---- pointer input ----
    // Buttons and clips acting as buttons, in drawing order (notes which clips act so).
    void buttonClips(std::vector<StageClip*>& out);
    void updateButtons();
    void buttonEvents(StageClip* button, const runtime::ButtonChange& change);
    // Calls clip's `name` method, if it has one, once the queued actions have run and only if
    // the clip is still on the stage; paths resolve from `scope`.
    void callEventMethod(StageClip* clip, const char* name, Clip* scope);
    // Every clip on the stage, newest first (the order mouse events reach them).
    void stageClips(std::vector<StageClip*>& out) const;
    bool clipIsButton(StageClip* c) const;
    // A clip's flag as scripts set it (own or inherited), `otherwise` when unset.
    bool clipFlag(StageClip* c, const char* name, bool otherwise) const;
    // Whether a button or button clip takes the pointer now (enabled).
    bool buttonLive(StageClip* b) const;
    void clipHitArea(StageClip* c, runtime::SceneNode& n);
    void showPointerState(StageClip* b);
    // Selection's listeners hear of a new focus (the field that had it before, by key).
    void focusChanged(uint64_t before);
    bool buttonsSawDown_ = false; // the left button at the last pointer event buttons saw
    std::array<bool, 256> keysDown_{};
    int lastKey_ = 0, lastAscii_ = 0;
    void loadImports(const Movie& m, const std::string& path, int depth);
    void finishSounds();
    void deliverSoundLoads();
    // Loads that arrived, in the order scripts asked for them (after a step's scripts).
    void deliverLoads();
    // MovieClipLoader's onLoadInit, once a loaded movie ran its first frame.
    void loadInits();
    StageClip* levelOrNull(int level) const;
    // Text fields bound to variables show their values; the step's scripts have run.
    void syncFields();
    void focusFieldAt(double stageX, double stageY);
    // Tab: the keyboard goes to the next input field.
    void focusNextField();
    // Gives `field` (an input field, or nullptr for none) the keyboard, caret at its end.
    void focusField(StageClip* field);
    // Moves the keyboard focus to `next` (nullptr: nobody), telling the clip that loses it,
    // the one that gains it and Selection's listeners (unless not `tell`: the pointer's and
    // Tab's paths tell them themselves); a field that gains it selects all.
    void moveFocus(StageClip* next, bool tell = true);
    // What a clip scripts may focus: text fields, buttons, clips with focusEnabled.
    bool focusable(StageClip* c);

public:
    // A clip was hidden: if it had the focus, the focus leaves it.
    void clipHidden(StageClip* c);

private:
    // A field's text changed by typing: its variable, then onChanged.
    void typed(StageClip* field);
    const text::Font* font(uint16_t id);

    struct Import {
        const Movie* into = nullptr;
        uint16_t localId = 0;
        CharacterRef target;
    };
    std::vector<std::unique_ptr<Movie>> imported_;
    std::vector<Import> imports_;

    Movie movie_;
    RunOptions options_;
    SoundControl* sound_ = nullptr;
    struct SoundLoad {
        uint64_t id = 0;
        Object* sound = nullptr;
        std::string url;
        bool done = false;
        FetchResult result;
    };
    std::vector<SoundLoad> soundLoads_;
    uint64_t soundLoadIds_ = 0;
    std::vector<std::pair<uint64_t, Object*>> watchedSounds_; // voice, Sound object
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);   // fetches answering late check it
    std::unique_ptr<Vm> vm_;
    std::unique_ptr<StageClip> root_;
    std::map<int, std::unique_ptr<StageClip>> levels_; // _level1 and up
    std::vector<std::unique_ptr<Movie>> loadedMovies_; // kept while the player lives
    std::map<const Movie*, LoadedFrom> loadedFrom_;
    int64_t mainFileBytes_ = -1; // the main movie's file size, once asked (0: unknown)
    struct PendingLoad {
        uint64_t id = 0;
        int kind = 0; // LoadRequest::Kind
        std::string url;
        uint64_t targetKey = 0; // the clip loaded into; 0: `level`
        int level = -1;
        Object* loader = nullptr;
        Object* receiver = nullptr;
        bool done = false;
        FetchResult result;
    };
    std::vector<PendingLoad> loads_;
    uint64_t loadIds_ = 0;
    struct InitWait {
        uint64_t clipKey = 0;
        Object* loader = nullptr;
    };
    std::vector<InitWait> initWaits_;
    std::string output_;
    // ---- the frame loop ----
    struct Queued {
        uint64_t key = 0; // the clip (by key: it may be gone when the action runs)
        std::span<const uint8_t> code;
        const char* method = nullptr; // a method call instead of code
        bool construct = false;       // a construction (see queueConstruct)
        bool withClass = false;
        bool unload = false;
    };
    std::deque<Queued> queue_[kPriorities];
    StageClip* execHead_ = nullptr;
    // Exported names by character id, per movie, read once.
    std::map<const Movie*, std::multimap<uint16_t, std::string>> exportNames_;
    std::vector<std::unique_ptr<StageClip>> retired_;
    std::vector<std::pair<const Movie*, uint16_t>> initDone_;
    double clockMs_ = 0;
    double frameMs_ = 0;
    double pendingMs_ = 0;
    bool started_ = false;
    bool quit_ = false;
    int instanceCounter_ = 0;
    int64_t clipCount_ = 0;
    std::unordered_map<uint64_t, StageClip*> clipsByKey_;
    uint64_t clipKeys_ = 0;
    bool objectsCapped_ = false;
    double mouseX_ = 0, mouseY_ = 0;
    struct Drag {
        uint64_t key = 0;                // the clip dragged; 0: none
        double offsetX = 0, offsetY = 0; // from the pointer to its origin, parent pixels
        bool limited = false;
        double left = 0, top = 0, right = 0, bottom = 0;
    };
    Drag drag_;
    // Moves the dragged clip to the pointer and notes what it lies over.
    void followPointer();
    bool mouseDown_ = false;
    Picker picker_;
    bool overButton_ = false;
    std::map<std::pair<const Movie*, uint16_t>, std::shared_ptr<const ButtonDef>> buttons_;
    std::shared_ptr<text::DeviceFonts> deviceFonts_;
    std::unique_ptr<text::FontCatalog> fontCatalog_;
    std::map<uint16_t, std::unique_ptr<text::Font>> fonts_; // null: not a font
    uint64_t focusKey_ = 0;                                 // the input field that has the keyboard
};

} // namespace vexlo::swf::avm1
