// Names of the windows, controls and menu items that the player talks about.
// Their design values come with the designs a toolkit is given (design.h).
#pragma once

#include <cstdint>

namespace vexlo::platform {

enum class Window { Main, About };

enum class Control {
    MainWindow,
    MovieView,
    StatusBar, // 状态条1
    Toolbar,   // 工具条
    SeekBar,   // 进度条
    TimeLabel, // 标签_时间
    Timer,     // 时钟
    FileDialog // 通用对话框1
};

// Every entry of the main window's menu list, in design order: the five
// menus of the bar, then the hidden context root and its items.
enum class MenuItem {
    FileMenu,
    FileOpenLocal,
    FileOpenNetwork,
    FileExit,
    ViewMenu,
    ViewShowAll,
    ViewHundredPercent,
    ControlMenu,
    ControlPlay,
    ControlForward,
    ControlBackward,
    ControlChangeStep,
    WindowMenu,
    WindowFullMode,
    WindowFullScreen,
    WindowAlwaysOnTop,
    HelpMenu,
    HelpAbout,
    ContextRoot,
    ContextPlay,
    ContextForward,
    ContextBackward,
    ContextSeparator1,
    ContextFullMode,
    ContextFullScreen,
    ContextAlwaysOnTop,
    ContextSeparator2,
    ContextShowAll,
    ContextHundredPercent,
    ContextChangeStep,
    ContextSeparator3,
    ContextAbout,
    Count
};

// Opaque native handles: HWND / HDROP / WNDPROC on Windows, tokens in the simulation.
using WindowHandle = std::uintptr_t;
using DropHandle = std::uintptr_t;

} // namespace vexlo::platform
