// Opens the about window, created afresh from its design (resources/about.h).
#pragma once

namespace vexlo {

struct PlayerContext;

// Modal: returns when the user closes the window.
void showAboutWindow(PlayerContext& context);

} // namespace vexlo
