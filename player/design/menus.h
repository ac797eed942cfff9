// The main window's menu list: the five menus of the bar, then the hidden
// context root "综合" and its items, in design order, one entry per MenuItem.
#pragma once

#include <array>
#include <cstdint>

#include "platform/design.h"
#include "platform/ids.h"
#include "player/design/commands.h"

namespace vexlo::player::design {

using platform::MenuItem;

struct MenuEntry {
    MenuItem item;
    int32_t level;       // 0 top-level menu, 1 item of the menu above
    bool hidden;         // only the context root
    const char* caption; // "&" marks the mnemonic, "-" is a separator
    Command command;     // None for top-level menus and separators
};

inline constexpr MenuEntry kMenus[] = {
    {MenuItem::FileMenu, 0, false, "&F.文件", Command::None},
    {MenuItem::FileOpenLocal, 1, false, "打开本地文件", Command::OpenLocalFile},
    {MenuItem::FileOpenNetwork, 1, false, "打开网络文件URL", Command::OpenNetworkFile},
    {MenuItem::FileExit, 1, false, "退出", Command::ConfirmExit},
    {MenuItem::ViewMenu, 0, false, "&V.查看", Command::None},
    {MenuItem::ViewShowAll, 1, false, "全部显示(&A)", Command::ScaleShowAll},
    {MenuItem::ViewHundredPercent, 1, false, "百分百显示(&B)", Command::ScaleHundredPercent},
    {MenuItem::ControlMenu, 0, false, "&R.控制", Command::None},
    {MenuItem::ControlPlay, 1, false, "播放 空格键", Command::TogglePlayPause},
    {MenuItem::ControlForward, 1, false, "前进 →", Command::StepForward},
    {MenuItem::ControlBackward, 1, false, "后退 ←", Command::StepBackward},
    {MenuItem::ControlChangeStep, 1, false, "更改 前进和后退的歩长", Command::ChangeStepLength},
    {MenuItem::WindowMenu, 0, false, "&W.窗口", Command::None},
    {MenuItem::WindowFullMode, 1, false, "完整模式    C", Command::ToggleFullMode},
    {MenuItem::WindowFullScreen, 1, false, "全屏模式    F", Command::ToggleFullScreen},
    {MenuItem::WindowAlwaysOnTop, 1, false, "总在最前    T", Command::ToggleAlwaysOnTop},
    {MenuItem::HelpMenu, 0, false, "&H.帮助", Command::None},
    {MenuItem::HelpAbout, 1, false, "&A.关于", Command::ShowAboutWindow},
    {MenuItem::ContextRoot, 0, true, "综合", Command::None},
    {MenuItem::ContextPlay, 1, false, "播放 空格键", Command::OnContextPlayItem},
    {MenuItem::ContextForward, 1, false, "前进 →", Command::StepForward},
    {MenuItem::ContextBackward, 1, false, "后退 ←", Command::StepBackward},
    {MenuItem::ContextSeparator1, 1, false, "-", Command::None},
    {MenuItem::ContextFullMode, 1, false, "完整模式    C", Command::ToggleFullMode},
    {MenuItem::ContextFullScreen, 1, false, "全屏模式    F", Command::ToggleFullScreen},
    {MenuItem::ContextAlwaysOnTop, 1, false, "总在最前    T", Command::ToggleAlwaysOnTop},
    {MenuItem::ContextSeparator2, 1, false, "-", Command::None},
    {MenuItem::ContextShowAll, 1, false, "全部显示(&A)", Command::ScaleShowAll},
    {MenuItem::ContextHundredPercent, 1, false, "百分百显示(&B)", Command::ScaleHundredPercent},
    {MenuItem::ContextChangeStep, 1, false, "更改 前进和后退的歩长", Command::ChangeStepLength},
    {MenuItem::ContextSeparator3, 1, false, "-", Command::None},
    {MenuItem::ContextAbout, 1, false, "&A.关于", Command::ShowAboutWindow},
};

inline constexpr int kMenuCount = static_cast<int>(MenuItem::Count);
static_assert(sizeof kMenus / sizeof kMenus[0] == kMenuCount);
static_assert([] {
    for (int i = 0; i < kMenuCount; ++i) {
        if (static_cast<int>(kMenus[i].item) != i) {
            return false;
        }
    }
    return true;
}());

inline constexpr const MenuEntry& menuEntry(MenuItem item) {
    return kMenus[static_cast<int>(item)];
}

// What a toolkit builds the menus from: the table without its commands.
inline constexpr std::array<platform::MenuDesign, kMenuCount> kMenuDesigns = [] {
    std::array<platform::MenuDesign, kMenuCount> out{};
    for (int i = 0; i < kMenuCount; ++i) {
        out[static_cast<size_t>(i)] = {kMenus[i].item, kMenus[i].level, kMenus[i].hidden, kMenus[i].caption};
    }
    return out;
}();

// The five menus of the bar, in the order the window modes hide and show them.
inline constexpr MenuItem kBarMenus[] = {MenuItem::FileMenu, MenuItem::ViewMenu, MenuItem::ControlMenu,
                                         MenuItem::WindowMenu, MenuItem::HelpMenu};

// The top-level menu an item belongs to (itself for a top-level menu).
inline constexpr MenuItem parentMenu(MenuItem item) {
    for (int i = static_cast<int>(item); i >= 0; --i) {
        if (kMenus[i].level == 0) {
            return kMenus[i].item;
        }
    }
    return item;
}

} // namespace vexlo::player::design
