// Full mode and full screen, the movie view's keys and mouse buttons, and the
// view commands (always on top, scale modes).
#pragma once

#include <cstdint>
#include <optional>

#include "player/context.h"

namespace vexlo::player {

inline constexpr int64_t kFullModeColor = 0x008000; // green frame around the movie

enum VirtualKey : int32_t {
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyLeft = 37,
    kKeyRight = 39,
    kKeyC = 67,
    kKeyF = 70,
    kKeyT = 84,
};

void toggleFullMode(PlayerContext& context);
void toggleFullScreen(PlayerContext& context);
void saveWindowRect(PlayerContext& context);
void restoreWindowRect(PlayerContext& context);

// Movie view events: nullopt lets the control handle the event too, false cancels that.
void onMovieKeyDown(PlayerContext& context, int32_t virtualKey);
std::optional<bool> onMovieLeftButtonDown(PlayerContext& context);
std::optional<bool> onMovieRightButtonDown(PlayerContext& context);
std::optional<bool> onMovieRightButtonUp(PlayerContext& context);

void toggleAlwaysOnTop(PlayerContext& context);
void scaleShowAll(PlayerContext& context);
void scaleHundredPercent(PlayerContext& context);

} // namespace vexlo::player
