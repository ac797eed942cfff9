// Design values of the main window and its controls: plain data that every
// toolkit reads to build the real window. Pixels; the layout moves the movie
// view, the toolbar and the seek bar at run time.
#pragma once

#include <cstdint>

#include "platform/design.h"
#include "platform/ids.h"
#include "platform/toolkit.h"

namespace vexlo::player::design {

using platform::Control;
using platform::ControlDesign;
using platform::Font;
using platform::kDefaultColor;
using platform::StatusPanelDesign;
using platform::ToolbarButtonDesign;
using platform::WindowDesign;

// The movie control's design-time player settings.
struct MovieSettingsDesign {
    const char* windowMode;
    const char* quality;
    const char* scale;
    const char* backgroundColor; // RRGGBB
    const char* networkAccess;
    const char* allowFullScreen;
};

inline constexpr WindowDesign kMainWindow{"Vexlo V1.0", 50, 50, 664, 482, 1, kDefaultColor};

inline constexpr Font kTimeLabelFont{-12, 700, 134, "宋体"};

inline constexpr ControlDesign kMainControls[] = {
    {Control::MainWindow, "", 50, 50, 664, 482, true, true, "Vexlo V1.0", nullptr},
    {Control::MovieView, "Flash1", 8, 8, 640, 360, true, true, "", nullptr},
    {Control::StatusBar, "状态条1", 0, 337, 760, 20, true, true, "", nullptr},
    {Control::Toolbar, "工具条", 8, 381, 184, 22, true, true, "", nullptr},
    {Control::SeekBar, "进度条", 200, 389, 432, 14, true, true, "", nullptr},
    {Control::TimeLabel, "标签_时间", 244, 56, 100, 18, true, false, "", &kTimeLabelFont, true},
    {Control::Timer, "时钟", 0, 0, 0, 0, false, false, "", nullptr},
    {Control::FileDialog, "通用对话框1", 0, 0, 0, 0, false, false, "", nullptr},
};

inline constexpr ToolbarButtonDesign kToolbarButtons[] = {
    {"播放", "播放"}, {"暂停", "暂停"}, {"后退", "后退"}, {"前进", "前进"}, {"定位", "定位播放"},
};

inline constexpr StatusPanelDesign kStatusPanels[] = {
    {50, " 当前帧"}, {70, ""}, {50, " 总帧数"}, {70, ""}, {-1, ""},
};

inline constexpr MovieSettingsDesign kMovieSettings{"Window", "High", "ExactFit", "F5F5F5", "all", "true"};

// Timer interval at start (stopped) and seek bar range before the first local load.
inline constexpr int32_t kTimerInterval = 0;
inline constexpr int32_t kSeekBarMaximum = 100;
inline constexpr int32_t kSeekBarPosition = 0;

// The smallest client area the local layout holds at: the toolbar with a seek
// bar of 120 pixels beside it (the layout leaves 10 pixels), and a movie view
// of 120 pixels above the toolbar and the status bar (the layout takes 45).
inline constexpr int32_t kMinClientWidth = 184 + 10 + 120;
inline constexpr int32_t kMinClientHeight = 120 + 45;

// The executable's version record.
inline constexpr uint16_t kVersionLanguage = 2052;
inline constexpr const char* kVersionText = "1.0.0.0";
inline constexpr const char* kProductName = "Vexlo";

static_assert(sizeof kMainControls / sizeof kMainControls[0] == 8);
static_assert([] {
    for (int i = 0; i < 8; ++i) {
        if (static_cast<int>(kMainControls[i].control) != i) {
            return false;
        }
    }
    return true;
}());

} // namespace vexlo::player::design
