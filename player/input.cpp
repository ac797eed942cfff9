#include "player/controller.h"
#include "player/modes.h"

namespace vexlo::player {

void onMovieKeyDown(PlayerContext& context, int32_t virtualKey) {
    switch (virtualKey) {
    case kKeySpace:
        togglePlayPause(context);
        break;
    case kKeyLeft:
        stepBackward(context);
        break;
    case kKeyRight:
        stepForward(context);
        break;
    case kKeyC:
        toggleFullMode(context);
        break;
    case kKeyF:
        toggleFullScreen(context);
        break;
    case kKeyT:
        toggleAlwaysOnTop(context);
        break;
    case kKeyEscape:
        if (!hasBorder(context)) {
            toggleFullScreen(context);
        }
        break;
    default:
        break;
    }
}

std::optional<bool> onMovieLeftButtonDown(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    if (hasBorder(context)) {
        return std::nullopt;
    }
    if (toolkit.getProperty(Control::MainWindow, IntProperty::Width) == toolkit.screenWidth()) {
        return std::nullopt;
    }
    // The press counts as one on the caption: the system moves the window.
    toolkit.sendWindowMessage(Control::MainWindow, kWmNcLButtonDown, kHtCaption, 0);
    return std::nullopt;
}

std::optional<bool> onMovieRightButtonDown(PlayerContext& context) {
    if (context.state.sourceKind == SourceKind::network) {
        return std::nullopt;
    }
    return false;
}

std::optional<bool> onMovieRightButtonUp(PlayerContext& context) {
    if (context.state.sourceKind == SourceKind::network) {
        return std::nullopt;
    }
    context.toolkit.popupMenu(Control::MainWindow, MenuItem::ContextRoot);
    return false;
}

void toggleAlwaysOnTop(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    if (toolkit.menuFlag(MenuItem::WindowAlwaysOnTop, MenuFlag::Checked)) {
        toolkit.setProperty(Control::MainWindow, IntProperty::AlwaysOnTop, 0);
        toolkit.setMenuFlag(MenuItem::WindowAlwaysOnTop, MenuFlag::Checked, false);
    } else {
        toolkit.setProperty(Control::MainWindow, IntProperty::AlwaysOnTop, 1);
        toolkit.setMenuFlag(MenuItem::WindowAlwaysOnTop, MenuFlag::Checked, true);
    }
}

void scaleShowAll(PlayerContext& context) {
    context.movie.setScaleMode(0);
}

void scaleHundredPercent(PlayerContext& context) {
    context.movie.setScaleMode(1);
}

} // namespace vexlo::player
