#include <optional>

#include "player/controller.h"
#include "player/design/content.h"
#include "player/text.h"

namespace vexlo::player {
namespace {

void setVisible(Toolkit& toolkit, Control control, bool visible) {
    toolkit.setProperty(control, IntProperty::Visible, visible ? 1 : 0);
}

void fillClientWithMovie(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    toolkit.setBounds(Control::MovieView, 0, 0, toolkit.clientWidth(), toolkit.clientHeight());
}

int32_t clampedSum(int64_t value) {
    return truncateToInt32(static_cast<double>(value));
}

} // namespace

void loadMovie(PlayerContext& context, std::string path) {
    Toolkit& toolkit = context.toolkit;
    MovieView& movie = context.movie;
    movie.setFrameNum(0);
    movie.setMovie(path);
    movie.setScaleMode(0);
    movie.setSAlign("");
    runToolbarCommand(context, 0);

    // Read after the play action, which may itself have opened another movie.
    switch (context.state.sourceKind) {
    case SourceKind::local: {
        const int32_t total = movie.TotalFrames();
        toolkit.setProperty(Control::SeekBar, IntProperty::Maximum, total);
        toolkit.setPanelText(4, path);
        toolkit.setPanelText(3, numberToText(static_cast<int64_t>(total)));
        toolkit.setProperty(Control::Timer, IntProperty::Interval, kPlayingInterval);
        toolkit.setProperty(Control::SeekBar, IntProperty::Enabled, 1);
        toolkit.setMenuCaption(MenuItem::ContextPlay, kPauseCaption);
        toolkit.setMenuCaption(MenuItem::ControlPlay, toolkit.menuCaption(MenuItem::ContextPlay));
        setVisible(toolkit, Control::StatusBar, true);
        setVisible(toolkit, Control::SeekBar, true);
        setVisible(toolkit, Control::Toolbar, true);
        toolkit.setMenuFlag(MenuItem::ControlMenu, MenuFlag::Visible, true);
        applyLocalLayout(context);
        break;
    }
    case SourceKind::network:
        setVisible(toolkit, Control::StatusBar, false);
        setVisible(toolkit, Control::Toolbar, false);
        setVisible(toolkit, Control::SeekBar, false);
        toolkit.setMenuFlag(MenuItem::ControlMenu, MenuFlag::Visible, false);
        fillClientWithMovie(context);
        break;
    case SourceKind::none:
        break;
    }
}

void openLocalFile(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    toolkit.setProperty(Control::FileDialog, TextProperty::Filter, "SWF(*.swf)|*.swf");
    if (!toolkit.openFileDialog()) {
        return;
    }
    context.state.sourceKind = SourceKind::local;
    loadMovie(context, toolkit.getProperty(Control::FileDialog, TextProperty::FileName));
}

void openNetworkFile(PlayerContext& context) {
    // Like goToFrame: clearing the mark with the flag keeps the mark truthful.
    clearAlwaysOnTop(context);
    std::string address;
    if (!context.toolkit.inputBox("请输入网上的Flash文件地址", "请输入网上的Flash文件地址",
                                  design::kDefaultNetworkMovie, address, InputKind::Text)) {
        return;
    }
    context.state.sourceKind = SourceKind::network;
    loadMovie(context, address);
}

void runToolbarCommand(PlayerContext& context, int32_t index) {
    Toolkit& toolkit = context.toolkit;
    const std::string hint = toolkit.buttonHint(index);
    if (hint == "播放") {
        if (context.movie.Movie().empty()) {
            openLocalFile(context);
        } else {
            context.movie.Play();
            toolkit.setProperty(Control::Timer, IntProperty::Interval, kPlayingInterval);
        }
    } else if (hint == "暂停") {
        context.movie.StopPlay();
        toolkit.setProperty(Control::Timer, IntProperty::Interval, 0);
    } else if (hint == "后退") {
        stepBackward(context);
    } else if (hint == "前进") {
        stepForward(context);
    } else if (hint == "定位播放") {
        goToFrame(context);
    }
}

void goToFrame(PlayerContext& context) {
    clearAlwaysOnTop(context);
    std::string entry;
    if (!context.toolkit.inputBox("请输入要跳转到的帧数,如：500", "播放定位", "500", entry,
                                  InputKind::Integer)) {
        return;
    }
    context.movie.setFrameNum(truncateToInt32(textToNumber(entry)));
    context.movie.Play();
}

void togglePlayPause(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    if (context.movie.Movie().empty()) {
        openLocalFile(context);
        return;
    }
    if (context.movie.IsPlaying()) {
        runToolbarCommand(context, 1);
        toolkit.setMenuCaption(MenuItem::ContextPlay, kPlayCaption);
    } else {
        runToolbarCommand(context, 0);
        toolkit.setMenuCaption(MenuItem::ContextPlay, kPauseCaption);
    }
    toolkit.setMenuCaption(MenuItem::ControlPlay, toolkit.menuCaption(MenuItem::ContextPlay));
}

void onContextPlayItem(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    const bool saysPlay = toolkit.menuCaption(MenuItem::ContextPlay) == kPlayCaption;
    toolkit.setMenuCaption(MenuItem::ContextPlay, saysPlay ? kPauseCaption : kPlayCaption);
    togglePlayPause(context);
}

namespace {

// Steps start from the frame shown in panel 1, not the control's own frame.
void stepBy(PlayerContext& context, int sign) {
    if (!context.movie.IsPlaying()) {
        return;
    }
    const double shown = textToNumber(context.toolkit.getPanelText(1));
    const double target = shown + sign * static_cast<double>(context.state.stepFrames);
    context.movie.setFrameNum(truncateToInt32(target));
    context.movie.Play();
}

} // namespace

void stepBackward(PlayerContext& context) {
    stepBy(context, -1);
}

void stepForward(PlayerContext& context) {
    stepBy(context, +1);
}

void applyPlayerLayout(PlayerContext& context) {
    if (context.state.sourceKind == SourceKind::network) {
        fillClientWithMovie(context);
    } else {
        applyLocalLayout(context);
    }
}

void applyLocalLayout(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    const int64_t cw = toolkit.clientWidth();
    const int64_t ch = toolkit.clientHeight();
    toolkit.setBounds(Control::MovieView, 0, 0, clampedSum(cw), clampedSum(ch - 45));

    const int64_t statusHeight = toolkit.getProperty(Control::StatusBar, IntProperty::Height);
    const int64_t toolbarHeight = toolkit.getProperty(Control::Toolbar, IntProperty::Height);
    toolkit.setBounds(Control::Toolbar, 2, clampedSum(ch - statusHeight - toolbarHeight), std::nullopt,
                      std::nullopt);

    const int64_t toolbarLeft = toolkit.getProperty(Control::Toolbar, IntProperty::Left);
    const int64_t toolbarTop = toolkit.getProperty(Control::Toolbar, IntProperty::Top);
    const int64_t toolbarWidth = toolkit.getProperty(Control::Toolbar, IntProperty::Width);
    toolkit.setBounds(Control::SeekBar, clampedSum(toolbarLeft + toolbarWidth), clampedSum(toolbarTop + 4),
                      clampedSum(cw - toolbarWidth - 10), std::nullopt);
}

} // namespace vexlo::player
