#include "player/bindings.h"

#include <array>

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

constexpr std::array<CommandRoutine, static_cast<size_t>(Command::Count)> kCommandRoutines = {
    nullptr,             // None
    openLocalFile,       // OpenLocalFile
    openNetworkFile,     // OpenNetworkFile
    confirmExit,         // ConfirmExit
    scaleShowAll,        // ScaleShowAll
    scaleHundredPercent, // ScaleHundredPercent
    togglePlayPause,     // TogglePlayPause
    onContextPlayItem,   // OnContextPlayItem
    stepForward,         // StepForward
    stepBackward,        // StepBackward
    changeStepLength,    // ChangeStepLength
    toggleFullMode,      // ToggleFullMode
    toggleFullScreen,    // ToggleFullScreen
    toggleAlwaysOnTop,   // ToggleAlwaysOnTop
    showAboutWindow,     // ShowAboutWindow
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

template <void (*Routine)(PlayerContext&)>
std::optional<bool> plain(PlayerContext& context, const EventArgs&) {
    Routine(context);
    return std::nullopt;
}

template <std::optional<bool> (*Routine)(PlayerContext&)>
std::optional<bool> answering(PlayerContext& context, const EventArgs&) {
    return Routine(context);
}

constexpr std::array<HandlerRoutine, static_cast<size_t>(Handler::Count)> kHandlerRoutines = {
    plain<onMainWindowCreated>, // OnMainWindowCreated
    [](PlayerContext& c, const EventArgs&) -> std::optional<bool> { return onMainWindowQueryClose(c); },
    plain<applyPlayerLayout>,                                         // ApplyPlayerLayout
    [](PlayerContext& c, const EventArgs& a) -> std::optional<bool> { // RunToolbarCommand
        runToolbarCommand(c, a.index);
        return std::nullopt;
    },
    plain<onSeekBarChanged>,                                          // OnSeekBarChanged
    plain<onProgressTimer>,                                           // OnProgressTimer
    runMenuCommand,                                                   // RunMenuCommand
    [](PlayerContext& c, const EventArgs& a) -> std::optional<bool> { // OnMovieKeyDown
        onMovieKeyDown(c, a.key);
        return std::nullopt;
    },
    answering<onMovieLeftButtonDown>,  // OnMovieLeftButtonDown
    answering<onMovieRightButtonDown>, // OnMovieRightButtonDown
    answering<onMovieRightButtonUp>,   // OnMovieRightButtonUp
};

} // namespace

CommandRoutine commandRoutine(Command command) {
    const auto index = static_cast<size_t>(command);
    return index < kCommandRoutines.size() ? kCommandRoutines[index] : nullptr;
}

HandlerRoutine handlerRoutine(Handler handler) {
    const auto index = static_cast<size_t>(handler);
    return index < kHandlerRoutines.size() ? kHandlerRoutines[index] : nullptr;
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
