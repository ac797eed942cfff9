#include "player/controller.h"
#include "player/text.h"

namespace vexlo::player {

void onProgressTimer(PlayerContext& context) {
    Toolkit& toolkit = context.toolkit;
    MovieView& movie = context.movie;
    if (!movie.IsPlaying()) {
        return;
    }
    if (!hasBorder(context)) {
        toolkit.setProperty(Control::TimeLabel, TextProperty::Text,
                            numberToText(static_cast<int64_t>(movie.FrameNum())) + "/" +
                                numberToText(static_cast<int64_t>(movie.TotalFrames())));
    }
    toolkit.setPanelText(1, numberToText(static_cast<int64_t>(movie.FrameNum())));
    toolkit.setProperty(Control::SeekBar, IntProperty::Position, movie.FrameNum());
}

void onSeekBarChanged(PlayerContext& context) {
    MovieView& movie = context.movie;
    if (!movie.IsPlaying()) {
        return;
    }
    constexpr double kTolerance = 0.0000001;
    const double position =
        static_cast<double>(context.toolkit.getProperty(Control::SeekBar, IntProperty::Position));
    const double frame = movie.FrameNum();
    if (position - frame - kSeekThreshold > kTolerance || frame - position - kSeekThreshold > kTolerance) {
        movie.setFrameNum(truncateToInt32(position));
        movie.Play();
    }
}

void changeStepLength(PlayerContext& context) {
    clearAlwaysOnTop(context);
    std::string entry;
    if (!context.toolkit.inputBox("请输入你要更改的步长，默认为每按一下前进或后退以20帧的长度操作",
                                  "更改前进后退步长", "30", entry, InputKind::Integer)) {
        return;
    }
    context.state.stepFrames = truncateToInt32(textToNumber(entry));
    context.toolkit.showStatusNotice("更改【前进后退】步长成功,现在的步长为：" +
                                         numberToText(static_cast<int64_t>(context.state.stepFrames)),
                                     kStatusNoticeMs);
}

} // namespace vexlo::player
