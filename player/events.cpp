#include "player/events.h"

#include <iterator>

#include "player/about_window.h"
#include "player/controller.h"
#include "player/design/menus.h"
#include "player/modes.h"
#include "player/shell.h"

namespace vexlo::player {
namespace {

using design::Command;

struct CommandRow {
    Command command;
    CommandRoutine routine;
};

// Several menu items share a command, so items name commands and this table
// names their routines.
constexpr CommandRow kCommandRoutines[] = {
    {Command::None, nullptr},
    {Command::OpenLocalFile, openLocalFile},
    {Command::OpenNetworkFile, openNetworkFile},
    {Command::ConfirmExit, confirmExit},
    {Command::ScaleShowAll, scaleShowAll},
    {Command::ScaleHundredPercent, scaleHundredPercent},
    {Command::TogglePlayPause, togglePlayPause},
    {Command::OnContextPlayItem, onContextPlayItem},
    {Command::StepForward, stepForward},
    {Command::StepBackward, stepBackward},
    {Command::ChangeStepLength, changeStepLength},
    {Command::ToggleFullMode, toggleFullMode},
    {Command::ToggleFullScreen, toggleFullScreen},
    {Command::ToggleAlwaysOnTop, toggleAlwaysOnTop},
    {Command::ShowAboutWindow, showAboutWindow},
};

// Each row sits at its command's index, so a lookup is one subscript.
constexpr bool rowsInOrder() {
    for (size_t i = 0; i < std::size(kCommandRoutines); ++i) {
        if (static_cast<size_t>(kCommandRoutines[i].command) != i) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(kCommandRoutines) == static_cast<size_t>(Command::Count));
static_assert(rowsInOrder());

} // namespace

CommandRoutine commandRoutine(Command command) {
    const auto index = static_cast<size_t>(command);
    return index < std::size(kCommandRoutines) ? kCommandRoutines[index].routine : nullptr;
}

void PlayerEvents::onMainWindowCreated() {
    player::onMainWindowCreated(context_);
}

bool PlayerEvents::onMainWindowQueryClose() {
    return player::onMainWindowQueryClose(context_);
}

void PlayerEvents::onMainWindowResized() {
    applyPlayerLayout(context_);
}

void PlayerEvents::onToolbarButtonClicked(int32_t index) {
    runToolbarCommand(context_, index);
}

void PlayerEvents::onSeekBarChanged() {
    player::onSeekBarChanged(context_);
}

void PlayerEvents::onTimerTick() {
    onProgressTimer(context_);
}

void PlayerEvents::onMenuItemChosen(MenuItem item) {
    const int index = static_cast<int>(item);
    if (index < 0 || index >= design::kMenuCount) {
        return;
    }
    if (const CommandRoutine routine = commandRoutine(design::menuEntry(item).command)) {
        routine(context_);
    }
}

std::optional<bool> PlayerEvents::onMovieLeftButtonDown() {
    return player::onMovieLeftButtonDown(context_);
}

std::optional<bool> PlayerEvents::onMovieRightButtonDown() {
    return player::onMovieRightButtonDown(context_);
}

std::optional<bool> PlayerEvents::onMovieRightButtonUp() {
    return player::onMovieRightButtonUp(context_);
}

void PlayerEvents::onMovieKeyDown(int32_t virtualKey) {
    player::onMovieKeyDown(context_, virtualKey);
}

} // namespace vexlo::player
