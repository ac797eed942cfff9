// Input for headless runs: the corpus's input.json, a list of mouse, key and text events
// in which {"type": "Wait"} ends the events of one step. Step n's events are delivered
// after step n has run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::swf::avm1 {
class ScriptPlayer;
}
namespace vexlo::swf::render {
class FrameRenderer;
}

namespace vexlo::tools {

struct InputEvent {
    enum class Type {
        MouseMove,
        MouseDown,
        MouseUp,
        MouseWheel,
        KeyDown,
        KeyUp,
        TextInput,
        TextControl,
        SetClipboardText,
        FocusGained,
        FocusLost,
        ImePreedit,
        ImeCommit,
    };
    Type type = Type::MouseMove;
    double x = 0, y = 0;    // pos, stage pixels
    std::string button;     // "Left", "Middle", "Right"; "" when not given
    double wheelLines = 0;  // MouseWheel
    double wheelPixels = 0; // MouseWheel
    std::string key;        // KeyDown/KeyUp: a name ("Enter", "ArrowLeft"), or "Char" / "Numpad"
    std::string text;       // the key's character (Char, Numpad), TextInput's code point,
                            // SetClipboardText's and the IME events' text (UTF-8)
    std::string code;       // TextControl ("Backspace", "SelectAll", ...)
};

using InputStep = std::vector<InputEvent>;

// Parses input.json text into steps (the last one may be empty). False with `error`
// naming what is wrong (bad JSON, an event that is no object, an unknown type).
bool parseInputEvents(std::string_view json, std::vector<InputStep>& steps, std::string& error);
// Reads and parses a file (at most 16 MB).
bool loadInputEvents(const std::string& path, std::vector<InputStep>& steps, std::string& error);

// The key code scripts see for a key event (Key.getCode()): 13 Enter, 37 ArrowLeft, 65 for
// the A key, 96..105 the number pad's digits; 0 for a key it does not know.
int keyCodeOf(const InputEvent& e);
// The character a key event types where it types one (Key.getAscii()): 'a' for the A key,
// 13 for Enter, 8 for Backspace; 0 otherwise.
int asciiOf(const InputEvent& e);

// Hands a run's input to a script player step by step: the pointer and its left button
// (buttons found under it by a renderer's hit test), and keys. Other events (text, the clipboard, focus, the
// wheel) are not delivered yet.
class InputFeed {
public:
    InputFeed() = default;
    explicit InputFeed(std::vector<InputStep> steps) : steps_(std::move(steps)) {}
    // Gives the player its renderer's hit test (buttons, hitTest with the shape flag, drop
    // targets), before its first step; afterStep does it when not done.
    void attach(swf::avm1::ScriptPlayer& player);
    // After step `step` (1 = the first) has run: delivers that step's events.
    void afterStep(long long step, swf::avm1::ScriptPlayer& player);
    bool empty() const { return steps_.empty(); }
    // The events' positions are in a window of this size showing the whole stage (scaled to
    // fit, centred), not in stage pixels.
    void setView(int width, int height) {
        viewWidth_ = width;
        viewHeight_ = height;
    }

private:
    std::vector<InputStep> steps_;
    std::shared_ptr<swf::render::FrameRenderer> picker_; // finds the button under the pointer
    bool leftDown_ = false;
    double x_ = 0, y_ = 0;
    int viewWidth_ = 0, viewHeight_ = 0; // 0: positions are stage pixels
};

} // namespace vexlo::tools
