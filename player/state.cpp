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

SourceKind sourceKindOf(const std::string& pathOrAddress) {
    for (const char* scheme : {"http://", "https://"}) {
        const std::string_view prefix(scheme);
        if (pathOrAddress.size() >= prefix.size() &&
            sameTextIgnoringCase(std::string_view(pathOrAddress).substr(0, prefix.size()), prefix)) {
            return SourceKind::network;
        }
    }
    return SourceKind::local;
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
    // The shell passes the name as the file system spells it: "INTRO.SWF" is a movie too.
    if (args.size() == 1 && sameTextIgnoringCase(rightText(args[0], 4), ".swf")) {
        // Set before the load, so that the source's own steps (seek bar range,
        // panels, bars) run as for the file dialog.
        context.state.sourceKind = sourceKindOf(args[0]);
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
