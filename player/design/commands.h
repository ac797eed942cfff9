// The commands that menu items run; items of the bar and of the context menu
// share them. The player maps each to its routine (player/events.cpp).
#pragma once

namespace vexlo::player::design {

enum class Command {
    None, // top-level menus and separators
    OpenLocalFile,
    OpenNetworkFile,
    ConfirmExit,
    ScaleShowAll,
    ScaleHundredPercent,
    TogglePlayPause,
    OnContextPlayItem,
    StepForward,
    StepBackward,
    ChangeStepLength,
    ToggleFullMode,
    ToggleFullScreen,
    ToggleAlwaysOnTop,
    ShowAboutWindow,
    Count
};

} // namespace vexlo::player::design
