// Opens the about window, created afresh from its design (design/about.h).
#pragma once

namespace vexlo::player {

struct PlayerContext;

// Modal: returns when the user closes the window.
void showAboutWindow(PlayerContext& context);

} // namespace vexlo::player
