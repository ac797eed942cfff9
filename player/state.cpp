#include "player/controller.h"
#include "player/shell.h"
#include "player/text.h"

namespace vexlo::player {

const char* sourceKindLabel(SourceKind kind) {
    switch (kind) {
    case SourceKind::local:
        return "本地";
    case SourceKind::network:
        return "网络";
    case SourceKind::none:
        break;
    }
    return "";
}

void initPlayerState(PlayerContext& context) {
    context.state = PlayerState{};
}

void releasePlayerState(PlayerContext& context) {
    PlayerState& state = context.state;
    state.savedWindowRect = WindowRect{};
    std::vector<WindowEntry>().swap(state.visibleWindows);
    std::vector<DropRegistration>().swap(state.dropRegistrations);
}

void onMainWindowCreated(PlayerContext& context) {
    const std::vector<std::string> args = context.toolkit.commandLineArgs();
    if (args.size() == 1 && rightText(args[0], 4) == ".swf") {
        loadMovie(context, args[0]);
    }
    context.state.stepFrames = 20;
    {
        DropTarget target(context);
        target.registerWindow(context.toolkit.nativeHandle(Control::MovieView), handleDroppedFile);
    }
    registerFileType(context, {}, "swf", {}, "Flash文件", "Flash文件");
}

bool hasBorder(const PlayerContext& context) {
    return context.toolkit.getProperty(Control::MainWindow, IntProperty::Border) != 0;
}

void clearAlwaysOnTop(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    if (toolkit.menuFlag(MenuItem::WindowAlwaysOnTop, MenuFlag::Checked)) {
        toolkit.setMenuFlag(MenuItem::WindowAlwaysOnTop, MenuFlag::Checked, false);
        toolkit.setProperty(Control::MainWindow, IntProperty::AlwaysOnTop, 0);
    }
}

} // namespace vexlo::player
