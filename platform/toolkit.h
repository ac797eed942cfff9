// The window toolkit as the player sees it: windows and controls built from
// the designs it was given (design.h), menus, modal boxes, the registry and
// the process.
//
// Operations that change the main window's client size (border, move, menu
// visibility) run EventSink::onMainWindowResized inside themselves; modal
// boxes keep dispatching events (timer ticks) while they wait.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ids.h"

namespace vexlo::platform {

enum class IntProperty {
    Left,
    Top,
    Width,
    Height,
    Visible,         // 0 / 1
    Border,          // main window: 0 none, 1 normal (sizable)
    BackgroundColor, // main window: 0x00BBGGRR, or kDefaultColor
    Placement,       // main window
    AlwaysOnTop,     // main window: 0 / 1
    Enabled,         // seek bar
    Maximum,         // seek bar
    Position,        // seek bar
    Interval         // timer, ms; 0 stops
};

enum class TextProperty {
    Text,    // time label
    Filter,  // file dialog, "SWF(*.swf)|*.swf"
    FileName // file dialog: the chosen path
};

enum class MenuFlag { Checked, Visible };

enum class InputKind { Text = 1, Integer = 2 };

enum class RegistryRoot {
    ClassesRoot = 1,       // HKEY_CLASSES_ROOT
    CurrentUserClasses = 2 // HKEY_CURRENT_USER\Software\Classes
};

using RegistryValue = std::variant<std::string, uint32_t>;

constexpr int64_t kDefaultColor = 0xFF000000;

// The handlers the toolkit calls. std::nullopt = "returned nothing": the
// toolkit's and the control's own handling goes on; false cancels it.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void onMainWindowCreated() = 0;
    virtual bool onMainWindowQueryClose() = 0; // false keeps the window open
    virtual void onMainWindowResized() = 0;
    virtual void onToolbarButtonClicked(int32_t index) = 0;
    virtual void onSeekBarChanged() = 0;
    virtual void onTimerTick() = 0;
    virtual void onMenuItemChosen(MenuItem item) = 0;
    virtual std::optional<bool> onMovieLeftButtonDown() = 0;
    virtual std::optional<bool> onMovieRightButtonDown() = 0;
    virtual std::optional<bool> onMovieRightButtonUp() = 0;
    virtual void onMovieKeyDown(int32_t virtualKey) = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // Program life: clean-up registered once, runs once at program end.
    virtual void registerCleanup(std::function<void()> cleanup) = 0;
    // Creates the main window from its design, raises the created event.
    virtual void loadMainWindow(EventSink& sink) = 0;
    // Runs until endProgram; returns the exit code.
    virtual int runMessageLoop() = 0;
    // Ends the program: runs the clean-up, does not return to the caller.
    [[noreturn]] virtual void endProgram(int exitCode) = 0;

    virtual int64_t getProperty(Control control, IntProperty property) const = 0;
    virtual void setProperty(Control control, IntProperty property, int64_t value) = 0;
    virtual std::string getProperty(Control control, TextProperty property) const = 0;
    virtual void setProperty(Control control, TextProperty property, const std::string& value) = 0;

    virtual std::string menuCaption(MenuItem item) const = 0;
    virtual void setMenuCaption(MenuItem item, const std::string& caption) = 0;
    virtual bool menuFlag(MenuItem item, MenuFlag flag) const = 0;
    virtual void setMenuFlag(MenuItem item, MenuFlag flag, bool value) = 0;

    // Omitted values keep their current value.
    virtual void setBounds(Control control, std::optional<int32_t> left, std::optional<int32_t> top,
                           std::optional<int32_t> width, std::optional<int32_t> height) = 0;
    virtual int32_t clientWidth() const = 0;
    virtual int32_t clientHeight() const = 0;
    virtual int32_t screenWidth() const = 0;
    virtual int32_t screenHeight() const = 0;

    // Modal. True on OK with the entry in value.
    virtual bool inputBox(const std::string& prompt, const std::string& title, const std::string& initial,
                          std::string& value, InputKind kind) = 0;
    // Modal. True when a file was chosen; its path is then the FileName property.
    virtual bool openFileDialog() = 0;
    // Pops up the menu under root for the window at the toolkit's default place.
    virtual void popupMenu(Control window, MenuItem root) = 0;
    virtual intptr_t sendWindowMessage(Control window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) = 0;
    virtual WindowHandle nativeHandle(Control control) const = 0;
    // Creates the window afresh from its design; modal returns when it is closed.
    virtual void loadWindow(Window window, bool modal) = 0;

    // A key path ending in "\" names the key's default value; keys are created.
    virtual bool writeRegistryValue(RegistryRoot root, const std::string& keyPath,
                                    const RegistryValue& value) = 0;

    // Arguments after the program path, unquoted, split as the system splits them.
    virtual std::vector<std::string> commandLineArgs() const = 0;
    virtual std::string programDirectory() const = 0;
    virtual std::string executableName() const = 0;

    virtual void setPanelText(int32_t panel, const std::string& text) = 0;
    virtual std::string getPanelText(int32_t panel) const = 0;
    virtual std::string buttonHint(int32_t button) const = 0;

    // Shows text across the status bar for a while; the panels then come back unchanged.
    virtual void showStatusNotice(const std::string& text, int32_t milliseconds) = 0;
};

} // namespace vexlo::platform
