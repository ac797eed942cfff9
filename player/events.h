// The player's EventSink: each toolkit event runs its routine; a chosen menu
// item runs the command the menu table names for it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/toolkit.h"
#include "player/design/commands.h"

namespace vexlo::player {

struct PlayerContext;

using CommandRoutine = void (*)(PlayerContext& context);

// The routine a menu command runs; nullptr for Command::None.
CommandRoutine commandRoutine(design::Command command);

class PlayerEvents final : public platform::EventSink {
public:
    explicit PlayerEvents(PlayerContext& context) : context_(context) {}

    void onMainWindowCreated() override;
    bool onMainWindowQueryClose() override;
    void onMainWindowResized() override;
    void onToolbarButtonClicked(int32_t index) override;
    void onSeekBarChanged() override;
    void onTimerTick() override;
    void onMenuItemChosen(platform::MenuItem item) override;
    std::optional<bool> onMovieLeftButtonDown() override;
    std::optional<bool> onMovieRightButtonDown() override;
    std::optional<bool> onMovieRightButtonUp() override;
    void onMovieKeyDown(int32_t virtualKey) override;

private:
    PlayerContext& context_;
};

} // namespace vexlo::player
