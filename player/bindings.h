// The player's side of the binding tables: each Command and each Handler of
// resources/ mapped to its routine, and the EventSink that dispatches every
// toolkit event through those tables.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/toolkit.h"
#include "resources/bindings.h"
#include "resources/commands.h"

namespace vexlo {

struct PlayerContext;

using CommandRoutine = void (*)(PlayerContext& context);

// The routine a menu command runs; nullptr for Command::None.
CommandRoutine commandRoutine(Command command);

// What an event carries: a toolbar index, a menu item or a key code.
struct EventArgs {
    int32_t index = 0;
    MenuItem item = MenuItem::Count;
    int32_t key = 0;
};

using HandlerRoutine = std::optional<bool> (*)(PlayerContext& context, const EventArgs& args);

HandlerRoutine handlerRoutine(design::Handler handler);

// Runs the handler bound to the event; nullopt when none is bound or it returned nothing.
std::optional<bool> dispatchEvent(PlayerContext& context, design::EventSource source, design::Event event,
                                  const EventArgs& args = {});

class PlayerEvents final : public EventSink {
public:
    explicit PlayerEvents(PlayerContext& context) : context_(context) {}

    void onMainWindowCreated() override;
    bool onMainWindowQueryClose() override;
    void onMainWindowResized() override;
    void onToolbarButtonClicked(int32_t index) override;
    void onSeekBarChanged() override;
    void onTimerTick() override;
    void onMenuItemChosen(MenuItem item) override;
    std::optional<bool> onMovieLeftButtonDown() override;
    std::optional<bool> onMovieRightButtonDown() override;
    std::optional<bool> onMovieRightButtonUp() override;
    void onMovieKeyDown(int32_t virtualKey) override;

private:
    PlayerContext& context_;
};

} // namespace vexlo
