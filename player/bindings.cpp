#include "player/bindings.h"

#include <iterator>

#include "modes/modes.h"
#include "player/player.h"
#include "resources/about_window.h"
#include "resources/menus.h"
#include "shell/shell.h"

namespace vexlo {
namespace {

using design::Event;
using design::EventSource;
using design::Handler;

struct CommandRow {
    Command command;
    CommandRoutine routine;
};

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

std::optional<bool> runMenuCommand(PlayerContext& context, const EventArgs& args) {
    const int index = static_cast<int>(args.item);
    if (index < 0 || index >= design::kMenuCount) {
        return std::nullopt;
    }
    if (const CommandRoutine routine = commandRoutine(design::menuEntry(args.item).command)) {
        routine(context);
    }
    return std::nullopt;
}

// Adapters from each handler's own shape to the table's one.
template <void (*Routine)(PlayerContext&)>
std::optional<bool> plain(PlayerContext& context, const EventArgs&) {
    Routine(context);
    return std::nullopt;
}

template <std::optional<bool> (*Routine)(PlayerContext&)>
std::optional<bool> answering(PlayerContext& context, const EventArgs&) {
    return Routine(context);
}

std::optional<bool> queryClose(PlayerContext& context, const EventArgs&) {
    return onMainWindowQueryClose(context);
}

std::optional<bool> toolbarClicked(PlayerContext& context, const EventArgs& args) {
    runToolbarCommand(context, args.index);
    return std::nullopt;
}

std::optional<bool> keyDown(PlayerContext& context, const EventArgs& args) {
    onMovieKeyDown(context, args.key);
    return std::nullopt;
}

struct HandlerRow {
    Handler handler;
    HandlerRoutine routine;
};

constexpr HandlerRow kHandlerRoutines[] = {
    {Handler::OnMainWindowCreated, plain<onMainWindowCreated>},
    {Handler::OnMainWindowQueryClose, queryClose},
    {Handler::ApplyPlayerLayout, plain<applyPlayerLayout>},
    {Handler::RunToolbarCommand, toolbarClicked},
    {Handler::OnSeekBarChanged, plain<onSeekBarChanged>},
    {Handler::OnProgressTimer, plain<onProgressTimer>},
    {Handler::RunMenuCommand, runMenuCommand},
    {Handler::OnMovieKeyDown, keyDown},
    {Handler::OnMovieLeftButtonDown, answering<onMovieLeftButtonDown>},
    {Handler::OnMovieRightButtonDown, answering<onMovieRightButtonDown>},
    {Handler::OnMovieRightButtonUp, answering<onMovieRightButtonUp>},
};

// Each row sits at its enum's index, so a lookup is one subscript.
template <class Row, size_t N, class Key> constexpr bool rowsInOrder(const Row (&rows)[N], Key Row::*key) {
    for (size_t i = 0; i < N; ++i) {
        if (static_cast<size_t>(rows[i].*key) != i) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(kCommandRoutines) == static_cast<size_t>(Command::Count));
static_assert(rowsInOrder(kCommandRoutines, &CommandRow::command));
static_assert(std::size(kHandlerRoutines) == static_cast<size_t>(Handler::Count));
static_assert(rowsInOrder(kHandlerRoutines, &HandlerRow::handler));

} // namespace

CommandRoutine commandRoutine(Command command) {
    const auto index = static_cast<size_t>(command);
    return index < std::size(kCommandRoutines) ? kCommandRoutines[index].routine : nullptr;
}

HandlerRoutine handlerRoutine(Handler handler) {
    const auto index = static_cast<size_t>(handler);
    return index < std::size(kHandlerRoutines) ? kHandlerRoutines[index].routine : nullptr;
}

std::optional<bool> dispatchEvent(PlayerContext& context, EventSource source, Event event,
                                  const EventArgs& args) {
    for (const design::EventBinding& binding : design::kEventBindings) {
        if (binding.source == source && binding.event == event) {
            if (const HandlerRoutine routine = handlerRoutine(binding.handler)) {
                return routine(context, args);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void PlayerEvents::onMainWindowCreated() {
    dispatchEvent(context_, EventSource::MainWindow, Event::Created);
}

bool PlayerEvents::onMainWindowQueryClose() {
    return dispatchEvent(context_, EventSource::MainWindow, Event::QueryClose).value_or(true);
}

void PlayerEvents::onMainWindowResized() {
    dispatchEvent(context_, EventSource::MainWindow, Event::Resized);
}

void PlayerEvents::onToolbarButtonClicked(int32_t index) {
    EventArgs args;
    args.index = index;
    dispatchEvent(context_, EventSource::Toolbar, Event::ButtonClicked, args);
}

void PlayerEvents::onSeekBarChanged() {
    dispatchEvent(context_, EventSource::SeekBar, Event::PositionChanged);
}

void PlayerEvents::onTimerTick() {
    dispatchEvent(context_, EventSource::Timer, Event::Tick);
}

void PlayerEvents::onMenuItemChosen(MenuItem item) {
    EventArgs args;
    args.item = item;
    dispatchEvent(context_, EventSource::MenuItems, Event::Chosen, args);
}

std::optional<bool> PlayerEvents::onMovieLeftButtonDown() {
    return dispatchEvent(context_, EventSource::MovieView, Event::LeftButtonDown);
}

std::optional<bool> PlayerEvents::onMovieRightButtonDown() {
    return dispatchEvent(context_, EventSource::MovieView, Event::RightButtonDown);
}

std::optional<bool> PlayerEvents::onMovieRightButtonUp() {
    return dispatchEvent(context_, EventSource::MovieView, Event::RightButtonUp);
}

void PlayerEvents::onMovieKeyDown(int32_t virtualKey) {
    EventArgs args;
    args.key = virtualKey;
    dispatchEvent(context_, EventSource::MovieView, Event::KeyDown, args);
}

} // namespace vexlo
