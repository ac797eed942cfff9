#include <utility>

#include "player/shell.h"

namespace vexlo::player {

bool onMainWindowQueryClose(PlayerContext& context) {
    confirmExit(context);
    return false; // after Yes the program has already ended
}

void confirmExit(PlayerContext& context) {
    DropTarget target(context);
    const int32_t answer = showMessageBox(context, "确定要退出Vexlo吗?", kExitQuestionFlags);
    if (answer != kIdYes - 1) {
        return;
    }
    target.unregisterWindow(context.toolkit.nativeHandle(Control::MovieView));
    context.toolkit.endProgram(0);
}

int32_t showMessageBox(PlayerContext& context, const std::string& text, uint32_t flags,
                       std::optional<std::string> title, std::optional<WindowHandle> owner) {
    const WindowHandle ownerWindow =
        owner ? *owner : findProcessWindow(context, context.native.currentProcessId());
    const std::string titleText = title ? *title : std::string("友情提醒");
    return context.native.messageBox(ownerWindow, text, titleText, flags) - 1;
}

WindowHandle findProcessWindow(PlayerContext& context, uint32_t processId) {
    for (const WindowEntry& entry : listVisibleWindows(context)) {
        if (entry.processId == processId) {
            return entry.window;
        }
    }
    return 0;
}

std::vector<WindowEntry> listVisibleWindows(PlayerContext& context) {
    PlayerState& state = context.state;
    state.visibleWindows.clear();
    context.native.enumWindows([&context, &state](WindowHandle window) {
        if (context.native.isWindowVisible(window)) {
            state.visibleWindows.push_back(WindowEntry{window, context.native.windowProcessId(window)});
        }
        return true;
    });
    return std::exchange(state.visibleWindows, {});
}

} // namespace vexlo::player
