// The commands that menu items run. A toolkit reads them from the tables as
// plain values; the player maps each to its routine (player/bindings.h).
#pragma once

namespace vexlo {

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

} // namespace vexlo
