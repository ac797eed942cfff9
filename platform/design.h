// The shape of the designs a toolkit builds its windows from: geometry,
// captions, fonts, menu order. The values are the program's own; a toolkit is
// given them when it is made and knows nothing else of the program.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ids.h"

namespace vexlo::platform {

struct Font {
    int32_t height; // negative: character height in pixels
    int32_t weight; // 700 bold
    int32_t charset;
    const char* face;
};

struct WindowDesign {
    const char* title;
    int32_t left, top, width, height;
    int32_t border;          // 0 none, 1 normal sizable
    int64_t backgroundColor; // kDefaultColor (toolkit.h) = the toolkit's default
};

struct ControlDesign {
    Control control;
    const char* name; // the design name the program's code uses
    int32_t left, top, width, height;
    bool visual; // timer and file dialog have no window
    bool visible;
    const char* text;
    const Font* font; // nullptr: the toolkit's default
    // No box of its own: the text is drawn over whatever lies beneath (the
    // movie, or the window's background).
    bool transparent = false;
};

struct ToolbarButtonDesign {
    const char* caption;
    const char* hint; // the toolbar command is chosen by the hint
};

struct StatusPanelDesign {
    int32_t width; // -1: up to the right edge of the bar
    const char* text;
};

// One entry of the main window's menu list.
struct MenuDesign {
    MenuItem item;
    int32_t level;       // 0 top-level menu, 1 item of the menu above
    bool hidden;         // only the context root
    const char* caption; // "&" marks the mnemonic, "-" is a separator
};

struct MainWindowDesign {
    WindowDesign window;
    std::span<const ControlDesign> controls; // one per Control, in its order
    std::span<const MenuDesign> menus;       // one per MenuItem, in its order
    std::span<const ToolbarButtonDesign> toolbarButtons;
    std::span<const StatusPanelDesign> statusPanels;
    int32_t timerInterval;   // at start
    int32_t seekBarMaximum;  // before the first local load
    int32_t seekBarPosition; // before the first local load
    // The smallest client area at which the layout still holds; the window
    // cannot be made smaller by the user.
    int32_t minClientWidth = 0;
    int32_t minClientHeight = 0;
};

enum class AboutControlKind { Label, Hyperlink, EditBox };

struct AboutControlDesign {
    const char* name;
    AboutControlKind kind;
    int32_t left, top, width, height;
    const char* text;   // caption of a label or link, content of the edit box
    const char* target; // link target; nullptr for the others
};

struct EditBoxStyle {
    bool multiLine;
    bool scrollBars;
    bool readOnly;
    int64_t textColor;       // 0x00BBGGRR
    int64_t backgroundColor; // 0x00BBGGRR
};

// The about window has no handler of the program; its links open their targets by themselves.
struct AboutWindowDesign {
    WindowDesign window;
    std::span<const AboutControlDesign> controls;
    EditBoxStyle editBox;
};

struct Designs {
    MainWindowDesign main;
    AboutWindowDesign about;
};

inline constexpr const ControlDesign& controlDesign(const MainWindowDesign& design, Control control) {
    return design.controls[static_cast<size_t>(control)];
}

inline constexpr const MenuDesign& menuDesign(const MainWindowDesign& design, MenuItem item) {
    return design.menus[static_cast<size_t>(item)];
}

// The top-level menu an item belongs to (itself for a top-level menu).
inline constexpr MenuItem parentMenu(const MainWindowDesign& design, MenuItem item) {
    for (size_t i = static_cast<size_t>(item) + 1; i-- > 0;) {
        if (design.menus[i].level == 0) {
            return design.menus[i].item;
        }
    }
    return item;
}

} // namespace vexlo::platform
