#include "swf/viewport.h"

#include <algorithm>

namespace vexlo::swf {

ViewTransform viewportTransform(const Rect& stageTwips, int32_t viewWidth, int32_t viewHeight,
                                int32_t scaleMode, std::string_view salign) {
    bool left = false, right = false, top = false, bottom = false;
    for (char ch : salign) {
        switch (ch) {
        case 'L':
        case 'l':
            left = true;
            break;
        case 'R':
        case 'r':
            right = true;
            break;
        case 'T':
        case 't':
            top = true;
            break;
        case 'B':
        case 'b':
            bottom = true;
            break;
        default:
            break;
        }
    }

    const double stageW = static_cast<double>(stageTwips.width()) / kTwipsPerPixel;
    const double stageH = static_cast<double>(stageTwips.height()) / kTwipsPerPixel;
    double sx = 1.0; // view pixels per stage pixel
    double sy = 1.0;
    if (stageW > 0 && stageH > 0 && viewWidth > 0 && viewHeight > 0) {
        const double fx = viewWidth / stageW;
        const double fy = viewHeight / stageH;
        switch (static_cast<ScaleMode>(scaleMode)) {
        case ScaleMode::NoBorder:
            sx = sy = std::max(fx, fy);
            break;
        case ScaleMode::ExactFit:
            sx = fx;
            sy = fy;
            break;
        case ScaleMode::NoScale:
            break;
        case ScaleMode::ShowAll:
        default:
            sx = sy = std::min(fx, fy);
            break;
        }
    }

    // Space left over (negative when the stage overflows the view).
    const double spareX = std::max(viewWidth, 0) - stageW * sx;
    const double spareY = std::max(viewHeight, 0) - stageH * sy;
    const double offsetX = left ? 0.0 : right ? spareX : spareX / 2;
    const double offsetY = top ? 0.0 : bottom ? spareY : spareY / 2;

    ViewTransform t;
    t.scaleX = sx / kTwipsPerPixel;
    t.scaleY = sy / kTwipsPerPixel;
    t.translateX = offsetX - stageTwips.xMin * t.scaleX;
    t.translateY = offsetY - stageTwips.yMin * t.scaleY;
    return t;
}

} // namespace vexlo::swf
