// The portable program: what happens from start to end, on whatever platform
// objects the caller built. WinMain builds the real toolkit, native layer and
// movie view and returns runProgram's result.
#pragma once

#include "platform/movie_view.h"
#include "platform/native.h"
#include "platform/toolkit.h"

namespace vexlo::player {

struct PlayerContext;

// Initialises the player state, registers its release as the program's
// clean-up, loads the main window (the created handler runs inside) with an
// EventSink that runs each event's routine, runs the message loop
// and returns its exit code (0). The toolkit runs the clean-up once at program
// end, also when the loop ends without endProgram.
int runProgram(platform::Toolkit& toolkit, platform::Native& native, platform::MovieView& movie);

// The start steps without the loop, for hosts (and tests) that drive events
// themselves. Makes context the one that the window-procedure callbacks find.
void startProgram(PlayerContext& context);

// The context the native callbacks (dropWindowProc) reach; nullptr outside a run.
PlayerContext* activeContext();
void setActiveContext(PlayerContext* context);

} // namespace vexlo::player
