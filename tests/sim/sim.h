// A simulated toolkit, native layer and movie view for native tests. They
// behave like the real ones where the player depends on it: size changes run
// the resized handler inside the call, modal boxes take scripted answers and
// can run events while open, window procedures form a real chain, dropped
// files come as a real list, and endProgram runs the clean-up once and
// unwinds to the event that called it.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/design.h"
#include "platform/ids.h"
#include "platform/movie_view.h"
#include "platform/native.h"
#include "platform/toolkit.h"

namespace vexlo::sim {

using namespace vexlo::platform;

// Thrown by endProgram; caught where the event that ended the program began.
struct ProgramEnded {
    int exitCode;
};

// ---------------------------------------------------------------- movie view

class SimMovieView final : public MovieView {
public:
    std::string Movie() const override { return movie_; }
    void setMovie(const std::string& pathOrAddress) override;
    int32_t FrameNum() const override { return frame_; }
    void setFrameNum(int32_t frame) override;
    int32_t TotalFrames() const override { return total_; }
    int32_t ScaleMode() const override { return scaleMode_; }
    void setScaleMode(int32_t mode) override;
    std::string SAlign() const override { return align_; }
    void setSAlign(const std::string& align) override;
    void Play() override;
    void StopPlay() override;
    bool IsPlaying() const override { return playing_; }

    // Test side: the movie moves only when a test says so.
    void advance(int32_t frames);
    void stopByItself(); // e.g. a stop() at the last frame
    void setTotalFramesOf(const std::string& movie, int32_t total) { totals_[movie] = total; }

    std::vector<std::string> calls; // "Movie=a.swf", "FrameNum=-15", "Play", ...

private:
    std::map<std::string, int32_t> totals_;
    std::string movie_;
    std::string align_;
    int32_t frame_ = 0;
    int32_t total_ = 0;
    int32_t scaleMode_ = 2; // design time: exact fit
    bool playing_ = false;
};

// ---------------------------------------------------------------- native layer

struct ModalAnswer {
    int32_t button = 0; // IDYES 6, IDNO 7, 0 = the box failed
    std::function<void()> whileOpen;
};

struct MessageBoxCall {
    WindowHandle owner;
    std::string text;
    std::string title;
    uint32_t flags;
};

struct ProcCall {
    const char* proc; // "own" or "other": which original procedure got it
    WindowHandle window;
    uint32_t message;
};

class SimNative final : public Native {
public:
    static constexpr uint32_t kProcessId = 4242;

    SimNative();
    ~SimNative() override;
    SimNative(const SimNative&) = delete;
    SimNative& operator=(const SimNative&) = delete;

    // Windows. Top-level windows are listed from the top of the Z order down.
    void addWindow(WindowHandle window, bool topLevel, bool visible, uint32_t processId,
                   bool otherProc = false);
    void removeWindow(WindowHandle window);
    void setVisible(WindowHandle window, bool visible);
    void setResult(WindowHandle window, intptr_t result);
    WindowProc windowProc(WindowHandle window) const;
    WindowProc originalProc(WindowHandle window) const;
    bool acceptsFiles(WindowHandle window) const;

    // Sends a message down the window's procedure chain.
    intptr_t send(WindowHandle window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Drops files as the shell does; false when the window does not accept them.
    // nullopt stands for a file whose path cannot be read.
    bool dropFiles(WindowHandle window, std::vector<std::optional<std::string>> paths);

    void dragAcceptFiles(WindowHandle window, bool accept) override;
    WindowProc setWindowProc(WindowHandle window, WindowProc proc) override;
    intptr_t callWindowProc(WindowProc proc, WindowHandle window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) override;
    uint32_t dragFileCount(DropHandle drop) override;
    std::optional<std::string> dragQueryFile(DropHandle drop, uint32_t index) override;
    void dragFinish(DropHandle drop) override;
    int32_t messageBox(WindowHandle owner, const std::string& text, const std::string& title,
                       uint32_t flags) override;
    void enumWindows(const std::function<bool(WindowHandle)>& visit) override;
    bool isWindowVisible(WindowHandle window) override;
    uint32_t windowProcessId(WindowHandle window) override;
    uint32_t currentProcessId() override { return kProcessId; }
    ScreenRect taskbarRect() override { return taskbar; }
    int32_t displayHeight() override { return display; }

    std::deque<ModalAnswer> messageAnswers;
    std::vector<MessageBoxCall> messageBoxes;
    std::vector<ProcCall> procCalls;
    std::vector<DropHandle> finishedDrops;
    ScreenRect taskbar{0, 728, 1024, 768};
    int32_t display = 768;

private:
    struct SimWindow {
        WindowProc proc = nullptr;
        WindowProc original = nullptr;
        bool acceptsFiles = false;
        bool visible = true;
        bool topLevel = false;
        uint32_t processId = 0;
        intptr_t result = 0;
    };
    friend intptr_t ownProc(WindowHandle, uint32_t, uintptr_t, intptr_t);
    friend intptr_t otherProc(WindowHandle, uint32_t, uintptr_t, intptr_t);
    intptr_t record(const char* proc, WindowHandle window, uint32_t message);

    std::map<WindowHandle, SimWindow> windows_;
    std::vector<WindowHandle> zOrder_;
    std::map<DropHandle, std::vector<std::optional<std::string>>> drops_;
    DropHandle nextDrop_ = 0xD000;
};

// ---------------------------------------------------------------- toolkit

struct BoxAnswer {
    bool ok = false;
    std::string value; // input box entry, or the file dialog's chosen path
    std::function<void()> whileOpen;
};

struct InputBoxCall {
    std::string prompt;
    std::string title;
    std::string initial;
    InputKind kind;
};

struct RegistryWrite {
    RegistryRoot root;
    std::string keyPath;
    RegistryValue value;
};

struct SentMessage {
    Control window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

struct Notice {
    std::string text;
    int32_t milliseconds;
};

struct Bounds {
    int32_t left, top, width, height;
    bool operator==(const Bounds&) const = default;
};

class SimToolkit final : public Toolkit {
public:
    // Frame of a bordered window (each side), its caption, and the menu bar.
    static constexpr int32_t kFrame = 4;
    static constexpr int32_t kCaption = 23;
    static constexpr int32_t kMenuBar = 20;
    static constexpr WindowHandle kMainHandle = 0x1000;
    static constexpr WindowHandle kMovieHandle = 0x1010;
    static constexpr WindowHandle kAboutHandle = 0x2000;

    // The program's designs by default, as the real toolkit is given them.
    explicit SimToolkit(SimNative& native);
    SimToolkit(SimNative& native, const Designs& designs);

    // Toolkit.
    void registerCleanup(std::function<void()> cleanup) override;
    void loadMainWindow(EventSink& sink) override;
    int runMessageLoop() override;
    [[noreturn]] void endProgram(int exitCode) override;
    int64_t getProperty(Control control, IntProperty property) const override;
    void setProperty(Control control, IntProperty property, int64_t value) override;
    std::string getProperty(Control control, TextProperty property) const override;
    void setProperty(Control control, TextProperty property, const std::string& value) override;
    std::string menuCaption(MenuItem item) const override;
    void setMenuCaption(MenuItem item, const std::string& caption) override;
    bool menuFlag(MenuItem item, MenuFlag flag) const override;
    void setMenuFlag(MenuItem item, MenuFlag flag, bool value) override;
    void setBounds(Control control, std::optional<int32_t> left, std::optional<int32_t> top,
                   std::optional<int32_t> width, std::optional<int32_t> height) override;
    int32_t clientWidth() const override;
    int32_t clientHeight() const override;
    int32_t screenWidth() const override { return screenW; }
    int32_t screenHeight() const override { return screenH; }
    bool inputBox(const std::string& prompt, const std::string& title, const std::string& initial,
                  std::string& value, InputKind kind) override;
    bool openFileDialog() override;
    void popupMenu(Control window, MenuItem root) override;
    intptr_t sendWindowMessage(Control window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    WindowHandle nativeHandle(Control control) const override;
    void loadWindow(Window window, bool modal) override;
    bool writeRegistryValue(RegistryRoot root, const std::string& keyPath,
                            const RegistryValue& value) override;
    std::vector<std::string> commandLineArgs() const override { return args; }
    std::string programDirectory() const override { return directory; }
    std::string executableName() const override { return executable; }
    void setPanelText(int32_t panel, const std::string& text) override;
    std::string getPanelText(int32_t panel) const override;
    std::string buttonHint(int32_t button) const override;
    void showStatusNotice(const std::string& text, int32_t milliseconds) override;

    // The user. Each call is one event from the message loop; after the
    // program has ended they do nothing.
    bool chooseMenu(MenuItem item); // false when the item cannot be reached
    void clickToolbar(int32_t index);
    void moveSeekBar(int32_t position);
    bool tick(); // a timer tick; false when the timer is stopped
    void pressKey(int32_t virtualKey);
    std::optional<bool> leftButtonDown();
    std::optional<bool> rightButtonDown();
    std::optional<bool> rightButtonUp();
    bool closeMainWindow(); // true when the window closed
    // Events run by runMessageLoop, in order, before it returns.
    std::deque<std::function<void()>> queued;

    Bounds bounds(Control control) const;
    bool visible(Control control) const { return getProperty(control, IntProperty::Visible) != 0; }
    bool popupOpen() const { return popup_.has_value(); }

    // Set up by the test before the start.
    std::vector<std::string> args;
    std::string directory = "C:\\P";
    std::string executable = "x.exe";
    int32_t screenW = 1024;
    int32_t screenH = 768;
    std::optional<std::pair<int32_t, int32_t>> dragOffset; // how the user drags on a caption press

    // Scripts for the modal boxes; an empty script cancels.
    std::deque<BoxAnswer> inputAnswers;
    std::deque<BoxAnswer> fileAnswers;
    std::function<void()> whileAboutOpen;

    // What happened.
    std::vector<InputBoxCall> inputBoxes;
    int fileDialogs = 0;
    std::vector<std::string> fileDialogFilters;
    std::vector<std::pair<Control, MenuItem>> popups;
    std::vector<SentMessage> sentMessages;
    std::vector<RegistryWrite> registry;
    std::vector<Notice> notices;
    std::vector<std::string> aboutTexts; // the edit box text at each opening
    std::vector<bool> aboutModal;        // the modal flag of each opening
    int resizedCount = 0;
    std::vector<Bounds> resizedWindows; // the main window's rectangle at each resize it raised
    int cleanupRuns = 0;
    bool ended = false;
    int exitCode = -1;
    bool mainWindowOpen = false;

private:
    struct ControlState {
        int32_t left = 0, top = 0, width = 0, height = 0;
        bool visible = false;
    };
    struct MenuState {
        std::string caption;
        bool checked = false;
        bool visible = true;
    };

    template <class Result, class F> Result userEvent(Result otherwise, F&& handler);
    template <class F> void nested(F&& handler);
    bool anyBarMenuVisible() const;
    // Runs the resized handler when the client size differs from before.
    void afterFrameChange(int32_t oldWidth, int32_t oldHeight);
    void placeStatusBar();

    SimNative& native_;
    EventSink* sink_ = nullptr;
    std::function<void()> cleanup_;
    int depth_ = 0;
    std::optional<MenuItem> popup_;
    std::array<ControlState, 8> controls_{};
    int64_t border_ = 1;
    int64_t background_ = kDefaultColor;
    int64_t placement_ = 0;
    int64_t alwaysOnTop_ = 0;
    int64_t seekEnabled_ = 1;
    int64_t seekMaximum_ = 0;
    int64_t seekPosition_ = 0;
    int64_t interval_ = 0;
    std::string timeText_;
    std::string filter_;
    std::string fileName_;
    const Designs& designs_;
    std::vector<MenuState> menus_;
    std::vector<std::string> panels_;
};

// The three together, wired as one platform.
struct SimPlatform {
    SimNative native;
    SimToolkit toolkit{native};
    SimMovieView movie;
};

} // namespace vexlo::sim
