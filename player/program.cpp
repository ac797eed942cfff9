#include "player/program.h"

#include "player/context.h"
#include "player/controller.h"
#include "player/shell.h"

namespace vexlo::player {
namespace {

// The one global: window procedures get no user pointer of ours.
PlayerContext* gActiveContext = nullptr;

} // namespace

PlayerContext* activeContext() {
    return gActiveContext;
}

void setActiveContext(PlayerContext* context) {
    gActiveContext = context;
}

void startProgram(PlayerContext& context) {
    setActiveContext(&context);
    initPlayerState(context);
    context.toolkit.registerCleanup([&context] {
        // A window still registered gets its own procedure back, so that its
        // last messages (destruction) never reach a player that is gone.
        DropTarget target(context);
        while (!context.state.dropRegistrations.empty()) {
            target.unregisterWindow(context.state.dropRegistrations.front().window);
        }
        releasePlayerState(context);
    });
    context.toolkit.loadMainWindow(context.events);
}

int runProgram(Toolkit& toolkit, Native& native, MovieView& movie) {
    PlayerContext context(toolkit, native, movie);
    startProgram(context);
    const int exitCode = toolkit.runMessageLoop();
    setActiveContext(nullptr);
    return exitCode;
}

} // namespace vexlo::player
