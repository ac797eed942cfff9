// Which handler each event of the main window and its controls runs. The
// toolkit raises events through EventSink; the player's sink looks the
// handler up here (player/bindings.h maps each Handler to its routine).
#pragma once

#include "platform/ids.h"

namespace vexlo::design {

enum class EventSource { MainWindow, Toolbar, SeekBar, Timer, MenuItems, MovieView };

enum class Event {
    Created,
    QueryClose,
    Resized,
    ButtonClicked,   // 0-based button index
    PositionChanged, // seek bar
    Tick,
    Chosen, // the item's command from the menu table
    KeyDown,
    LeftButtonDown,
    RightButtonDown,
    RightButtonUp
};

enum class Handler {
    OnMainWindowCreated,
    OnMainWindowQueryClose,
    ApplyPlayerLayout,
    RunToolbarCommand,
    OnSeekBarChanged,
    OnProgressTimer,
    RunMenuCommand,
    OnMovieKeyDown,
    OnMovieLeftButtonDown,
    OnMovieRightButtonDown,
    OnMovieRightButtonUp,
    Count
};

struct EventBinding {
    EventSource source;
    Event event;
    Handler handler;
};

inline constexpr EventBinding kEventBindings[] = {
    {EventSource::MainWindow, Event::Created, Handler::OnMainWindowCreated},
    {EventSource::MainWindow, Event::QueryClose, Handler::OnMainWindowQueryClose},
    {EventSource::MainWindow, Event::Resized, Handler::ApplyPlayerLayout},
    {EventSource::Toolbar, Event::ButtonClicked, Handler::RunToolbarCommand},
    {EventSource::SeekBar, Event::PositionChanged, Handler::OnSeekBarChanged},
    {EventSource::Timer, Event::Tick, Handler::OnProgressTimer},
    {EventSource::MenuItems, Event::Chosen, Handler::RunMenuCommand},
    {EventSource::MovieView, Event::KeyDown, Handler::OnMovieKeyDown},
    {EventSource::MovieView, Event::LeftButtonDown, Handler::OnMovieLeftButtonDown},
    {EventSource::MovieView, Event::RightButtonDown, Handler::OnMovieRightButtonDown},
    {EventSource::MovieView, Event::RightButtonUp, Handler::OnMovieRightButtonUp},
};

} // namespace vexlo::design
