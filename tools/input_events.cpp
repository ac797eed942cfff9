#include "tools/input_events.h"

#include "tools/json.h"

#include "swf/avm1/script_player.h"
#include "swf/render/renderer.h"
#include "swf/text/html.h"
#include "swf/viewport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace vexlo::tools {

namespace {

constexpr size_t kMaxFileBytes = size_t{16} << 20;

const std::map<std::string, InputEvent::Type, std::less<>> kTypes = {
    {"MouseMove", InputEvent::Type::MouseMove},
    {"MouseDown", InputEvent::Type::MouseDown},
    {"MouseUp", InputEvent::Type::MouseUp},
    {"MouseWheel", InputEvent::Type::MouseWheel},
    {"KeyDown", InputEvent::Type::KeyDown},
    {"KeyUp", InputEvent::Type::KeyUp},
    {"TextInput", InputEvent::Type::TextInput},
    {"TextControl", InputEvent::Type::TextControl},
    {"SetClipboardText", InputEvent::Type::SetClipboardText},
    {"FocusGained", InputEvent::Type::FocusGained},
    {"FocusLost", InputEvent::Type::FocusLost},
    {"ImePreedit", InputEvent::Type::ImePreedit},
    {"ImeCommit", InputEvent::Type::ImeCommit},
};

// Key names of input.json and the key codes scripts see for them.
const std::map<std::string, int, std::less<>> kKeyCodes = {
    {"Backspace", 8},  {"Tab", 9},          {"Enter", 13},        {"LeftShift", 16}, {"RightShift", 16},
    {"Shift", 16},     {"LeftControl", 17}, {"RightControl", 17}, {"Control", 17},   {"LeftAlt", 18},
    {"RightAlt", 18},  {"Alt", 18},         {"Pause", 19},        {"CapsLock", 20},  {"Escape", 27},
    {"Space", 32},     {"PageUp", 33},      {"PageDown", 34},     {"End", 35},       {"Home", 36},
    {"ArrowLeft", 37}, {"ArrowUp", 38},     {"ArrowRight", 39},   {"ArrowDown", 40}, {"Insert", 45},
    {"Delete", 46},    {"F1", 112},         {"F2", 113},          {"F3", 114},       {"F4", 115},
    {"F5", 116},       {"F6", 117},         {"F7", 118},          {"F8", 119},       {"F9", 120},
    {"F10", 121},      {"F11", 122},        {"F12", 123},
};

} // namespace

bool parseInputEvents(std::string_view json, std::vector<InputStep>& steps, std::string& error) {
    steps.assign(1, {});
    Json root;
    if (!parseJson(json, root, error))
        return false;
    if (root.kind != Json::Array) {
        error = "the events are not a list";
        return false;
    }
    for (size_t i = 0; i < root.array.size(); ++i) {
        const Json& o = root.array[i];
        const std::string where = "event " + std::to_string(i + 1);
        if (o.kind != Json::Object) {
            error = where + " is not an object";
            return false;
        }
        const std::string type = o.text("type");
        if (type == "Wait") {
            steps.emplace_back();
            continue;
        }
        auto t = kTypes.find(type);
        if (t == kTypes.end()) {
            error = where + " has the unknown type '" + type + "'";
            return false;
        }
        InputEvent e;
        e.type = t->second;
        if (const Json* pos = o.get("pos")) {
            if (pos->kind != Json::Array || pos->array.size() != 2 || pos->array[0].kind != Json::Number ||
                pos->array[1].kind != Json::Number) {
                error = where + ": pos is not [x, y]";
                return false;
            }
            e.x = pos->array[0].number;
            e.y = pos->array[1].number;
        }
        e.button = o.text("btn");
        e.wheelLines = o.num("lines");
        e.wheelPixels = o.num("pixels");
        e.code = o.text("code");
        if (const Json* key = o.get("key")) {
            if (key->kind == Json::String) {
                e.key = key->string;
            } else if (key->kind == Json::Object && key->object.size() == 1 &&
                       key->object.begin()->second.kind == Json::String) {
                e.key = key->object.begin()->first; // "Char" or "Numpad"
                e.text = key->object.begin()->second.string;
            }
        }
        if (e.type == InputEvent::Type::TextInput)
            e.text = o.text("codepoint");
        else if (o.get("text"))
            e.text = o.text("text");
        steps.back().push_back(std::move(e));
    }
    return true;
}

bool loadInputEvents(const std::string& path, std::vector<InputStep>& steps, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        error = path + ": cannot be opened";
        return false;
    }
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        text.append(buf, n);
        if (text.size() > kMaxFileBytes) {
            error = path + ": larger than 16 MB";
            return false;
        }
    }
    if (!parseInputEvents(text, steps, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

int keyCodeOf(const InputEvent& e) {
    if (e.key == "Char" && e.text.size() == 1) {
        const char c = e.text[0];
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 'A';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return c;
        // The punctuation keys of a US keyboard.
        static const std::map<char, int> punctuation = {
            {';', 186}, {':', 186}, {'=', 187},  {'+', 187}, {',', 188}, {'<', 188}, {'-', 189},
            {'_', 189}, {'.', 190}, {'>', 190},  {'/', 191}, {'?', 191}, {'`', 192}, {'~', 192},
            {'[', 219}, {'{', 219}, {'\\', 220}, {'|', 220}, {']', 221}, {'}', 221}, {'\'', 222},
            {'"', 222}, {' ', 32},  {'!', 49},   {'@', 50},  {'#', 51},  {'$', 52},  {'%', 53},
            {'^', 54},  {'&', 55},  {'*', 56},   {'(', 57},  {')', 48},
        };
        auto it = punctuation.find(c);
        return it == punctuation.end() ? 0 : it->second;
    }
    if (e.key == "Numpad" && e.text.size() == 1 && e.text[0] >= '0' && e.text[0] <= '9')
        return 96 + (e.text[0] - '0');
    auto it = kKeyCodes.find(e.key);
    return it == kKeyCodes.end() ? 0 : it->second;
}

int asciiOf(const InputEvent& e) {
    if ((e.key == "Char" || e.key == "Numpad") && e.text.size() == 1 && uint8_t(e.text[0]) < 0x80)
        return e.text[0];
    static const std::map<std::string, int, std::less<>> typed = {
        {"Backspace", 8}, {"Tab", 9}, {"Enter", 13}, {"Escape", 27}, {"Space", 32}, {"Delete", 127},
    };
    auto it = typed.find(e.key);
    return it == typed.end() ? 0 : it->second;
}

void InputFeed::attach(swf::avm1::ScriptPlayer& player) {
    // The stage at one pixel a twip: stage pixels map onto it exactly.
    picker_ = std::make_shared<swf::render::FrameRenderer>();
    player.setPicker([r = picker_](const swf::runtime::Scene& scene, double x, double y) -> uint64_t {
        if (!scene.movie)
            return 0;
        const swf::Rect& stage = scene.movie->header.stage;
        const int64_t w = stage.width(), h = stage.height();
        if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
            return 0;
        return r->pick(scene, int(w), int(h), 2, "", float(x * 20), float(y * 20));
    });
}

void InputFeed::afterStep(long long step, swf::avm1::ScriptPlayer& player) {
    if (step < 1 || step > (long long)steps_.size())
        return;
    if (!picker_)
        attach(player);
    for (const InputEvent& e : steps_[size_t(step - 1)]) {
        switch (e.type) {
        case InputEvent::Type::MouseMove:
        case InputEvent::Type::MouseDown:
        case InputEvent::Type::MouseUp:
            x_ = e.x;
            y_ = e.y;
            if (viewWidth_ > 0 && viewHeight_ > 0) {
                const swf::ViewTransform vt =
                    swf::viewportTransform(player.movie().header.stage, viewWidth_, viewHeight_, 0, "");
                if (vt.scaleX > 0 && vt.scaleY > 0) {
                    x_ = (e.x - vt.translateX) / vt.scaleX / 20;
                    y_ = (e.y - vt.translateY) / vt.scaleY / 20;
                }
            }
            // Only the left button presses buttons; the others move the pointer.
            if (e.type != InputEvent::Type::MouseMove && (e.button.empty() || e.button == "Left"))
                leftDown_ = e.type == InputEvent::Type::MouseDown;
            player.pointer(x_, y_, leftDown_);
            break;
        case InputEvent::Type::KeyDown:
        case InputEvent::Type::KeyUp:
            player.key(keyCodeOf(e), e.type == InputEvent::Type::KeyDown, asciiOf(e));
            break;
        case InputEvent::Type::TextInput:
            for (size_t i = 0; i < e.text.size();)
                player.textInput(swf::text::nextCodePoint(e.text, i));
            break;
        case InputEvent::Type::TextControl:
            // The editing commands a focused field takes, as the keys that give them.
            if (e.code == "Enter")
                player.textInput(U'\r');
            else if (e.code == "Backspace" || e.code == "Delete")
                player.editKey(e.code == "Backspace" ? 8 : 46);
            break;
        default:
            break;
        }
    }
}

} // namespace vexlo::tools
