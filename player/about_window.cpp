#include "player/about_window.h"

#include "player/context.h"

namespace vexlo::player {

void showAboutWindow(PlayerContext& context) {
    context.toolkit.loadWindow(Window::About, true);
}

} // namespace vexlo::player
