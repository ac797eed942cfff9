#include <optional>

#include "player/controller.h"
#include "player/design/menus.h"
#include "player/modes.h"

namespace vexlo::player {
namespace {

void setVisible(Toolkit& toolkit, Control control, bool visible) {
    toolkit.setProperty(control, IntProperty::Visible, visible ? 1 : 0);
}

void setBarMenusVisible(Toolkit& toolkit, bool visible) {
    for (const MenuItem menu : design::kBarMenus) {
        toolkit.setMenuFlag(menu, MenuFlag::Visible, visible);
    }
}

void setBarsVisible(Toolkit& toolkit, bool visible) {
    setVisible(toolkit, Control::StatusBar, visible);
    setVisible(toolkit, Control::SeekBar, visible);
    setVisible(toolkit, Control::Toolbar, visible);
}

void showBarsForLocalMovie(PlayerContext& context) {
    if (context.state.sourceKind == SourceKind::local) {
        setBarsVisible(context.toolkit, true);
    }
}

// The frame counter sits near the movie's top-right corner.
void placeTimeLabel(Toolkit& toolkit, int64_t fromRight) {
    setVisible(toolkit, Control::TimeLabel, true);
    const int64_t movieWidth = toolkit.getProperty(Control::MovieView, IntProperty::Width);
    const int64_t movieTop = toolkit.getProperty(Control::MovieView, IntProperty::Top);
    toolkit.setBounds(Control::TimeLabel, static_cast<int32_t>(movieWidth - fromRight),
                      static_cast<int32_t>(movieTop + 10), std::nullopt, std::nullopt);
}

void enterFullMode(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    toolkit.setProperty(Control::MainWindow, IntProperty::Border, 0);
    toolkit.setProperty(Control::MainWindow, IntProperty::BackgroundColor, kFullModeColor);
    saveWindowRect(context);
    setBarMenusVisible(toolkit, false);
    setBarsVisible(toolkit, false);
    toolkit.setBounds(Control::MovieView, 2, 2, toolkit.clientWidth() - 4, toolkit.clientHeight() - 4);
    placeTimeLabel(toolkit, 150);
}

void leaveFullMode(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    // A window as wide as the screen's height first gets a height that clears
    // the taskbar; the restore below sets all four values again.
    const int32_t screenHeight = toolkit.screenHeight();
    if (toolkit.getProperty(Control::MainWindow, IntProperty::Width) >
        static_cast<int64_t>(screenHeight) - 20) {
        const int32_t taskbarHeight = context.native.displayHeight() - context.native.taskbarRect().top;
        toolkit.setBounds(Control::MainWindow, std::nullopt, std::nullopt, std::nullopt,
                          screenHeight - taskbarHeight);
    }
    toolkit.setProperty(Control::MainWindow, IntProperty::Border, 1);
    toolkit.setProperty(Control::MainWindow, IntProperty::BackgroundColor, kDefaultColor);
    setVisible(toolkit, Control::TimeLabel, false);
    showBarsForLocalMovie(context);
    setBarMenusVisible(toolkit, true);
    restoreWindowRect(context);
}

void enterFullScreen(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    toolkit.setProperty(Control::MainWindow, IntProperty::Border, 0);
    setBarMenusVisible(toolkit, false);
    setBarsVisible(toolkit, false);
    saveWindowRect(context);
    toolkit.setBounds(Control::MainWindow, 0, 0, toolkit.screenWidth(), toolkit.screenHeight());
    toolkit.setBounds(Control::MovieView, 0, 0, toolkit.clientWidth(), toolkit.clientHeight());
    placeTimeLabel(toolkit, 100);
}

void leaveFullScreen(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    toolkit.setProperty(Control::MainWindow, IntProperty::Border, 1);
    toolkit.setProperty(Control::MainWindow, IntProperty::BackgroundColor, kDefaultColor);
    setBarMenusVisible(toolkit, true);
    toolkit.setProperty(Control::MainWindow, IntProperty::Placement, 1);
    setVisible(toolkit, Control::TimeLabel, false);
    showBarsForLocalMovie(context);
    restoreWindowRect(context);
}

int32_t windowValue(const Toolkit& toolkit, IntProperty property) {
    return static_cast<int32_t>(toolkit.getProperty(Control::MainWindow, property));
}

} // namespace

void toggleFullMode(PlayerContext& context) {
    if (hasBorder(context)) {
        enterFullMode(context);
    } else {
        leaveFullMode(context);
    }
}

void toggleFullScreen(PlayerContext& context) {
    if (hasBorder(context)) {
        enterFullScreen(context);
    } else {
        leaveFullScreen(context);
    }
}

void saveWindowRect(PlayerContext& context) {
    WindowRect& rect = context.state.savedWindowRect;
    rect.width = windowValue(context.toolkit, IntProperty::Width);
    rect.height = windowValue(context.toolkit, IntProperty::Height);
    rect.left = windowValue(context.toolkit, IntProperty::Left);
    rect.top = windowValue(context.toolkit, IntProperty::Top);
}

void restoreWindowRect(PlayerContext& context) {
    const WindowRect rect = context.state.savedWindowRect;
    context.toolkit.setBounds(Control::MainWindow, rect.left, rect.top, rect.width, rect.height);
}

} // namespace vexlo::player
