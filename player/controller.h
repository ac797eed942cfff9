// The player controller: state, start-up and end, loading, transport, layout,
// progress, seeking and the step length. Commands take only the context.
#pragma once

#include <cstdint>
#include <string>

#include "player/context.h"

namespace vexlo::player {

inline constexpr const char* kPlayCaption = "播放 空格键";  // the next use plays
inline constexpr const char* kPauseCaption = "暂停 空格键"; // the next use pauses
inline constexpr int32_t kPlayingInterval = 200;            // timer, ms
inline constexpr int32_t kSeekThreshold = 20;               // frames
inline constexpr int32_t kStatusNoticeMs = 3000;

// State, start-up and end.
void initPlayerState(PlayerContext& context);
void releasePlayerState(PlayerContext& context);
void onMainWindowCreated(PlayerContext& context);

// Loading and transport.
// The source a path or address given from outside names: an http or https
// address is a network source, anything else a local file.
SourceKind sourceKindOf(const std::string& pathOrAddress);
void loadMovie(PlayerContext& context, std::string path);
void openLocalFile(PlayerContext& context);
void openNetworkFile(PlayerContext& context);
void runToolbarCommand(PlayerContext& context, int32_t index);
void goToFrame(PlayerContext& context);
void togglePlayPause(PlayerContext& context);
void onContextPlayItem(PlayerContext& context);
void stepBackward(PlayerContext& context);
void stepForward(PlayerContext& context);
void applyPlayerLayout(PlayerContext& context);
// Movie view, toolbar and seek bar for a local movie (or none).
void applyLocalLayout(PlayerContext& context);

// Progress, seeking and step length.
void onProgressTimer(PlayerContext& context);
void onSeekBarChanged(PlayerContext& context);
void changeStepLength(PlayerContext& context);

// Clears the Window menu's always-on-top mark and the window's flag when the mark is set.
void clearAlwaysOnTop(PlayerContext& context);

// True while the main window has its border (neither frameless mode is on).
bool hasBorder(const PlayerContext& context);

} // namespace vexlo::player
