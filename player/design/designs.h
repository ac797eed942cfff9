// Every design the toolkit is given, in the shape platform/design.h sets.
#pragma once

#include "platform/design.h"
#include "player/design/about.h"
#include "player/design/main_window.h"
#include "player/design/menus.h"

namespace vexlo::player::design {

inline constexpr platform::Designs kDesigns{
    {kMainWindow, kMainControls, kMenuDesigns, kToolbarButtons, kStatusPanels, kTimerInterval,
     kSeekBarMaximum, kSeekBarPosition, kMinClientWidth, kMinClientHeight},
    {kAboutWindow, kAboutControls, kAboutEditBoxStyle},
};

} // namespace vexlo::player::design
