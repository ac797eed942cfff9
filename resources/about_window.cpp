#include "resources/about_window.h"

#include "player/context.h"

namespace vexlo {

void showAboutWindow(PlayerContext& context) {
    context.toolkit.loadWindow(Window::About, true);
}

} // namespace vexlo
