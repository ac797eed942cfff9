// Where the stage goes in the view: the transform from stage twips to view
// pixels for the movie control's ScaleMode and SAlign.
#pragma once

#include <cstdint>
#include <string_view>

#include "swf/types.h"

namespace vexlo::swf {

enum class ScaleMode : int32_t { ShowAll = 0, NoBorder = 1, ExactFit = 2, NoScale = 3 };

// pixelX = scaleX * twipX + translateX; pixelY = scaleY * twipY + translateY.
struct ViewTransform {
    double scaleX = 1.0 / kTwipsPerPixel;
    double scaleY = 1.0 / kTwipsPerPixel;
    double translateX = 0;
    double translateY = 0;

    double x(double twipX) const { return scaleX * twipX + translateX; }
    double y(double twipY) const { return scaleY * twipY + translateY; }
};

// scaleMode: 0 show all (fit inside, keep aspect), 1 no border (fill, keep
// aspect, crop), 2 exact fit (fill, distort), 3 no scale (1 twip = 1/20 px).
// Any other value behaves as show all. salign: "" centres; the letters L, T,
// R, B (any order, any case) pin the stage to those view edges; L wins over
// R and T over B; other characters are ignored. An empty stage or view gives
// the no-scale transform, aligned the same way.
ViewTransform viewportTransform(const Rect& stageTwips, int32_t viewWidth, int32_t viewHeight,
                                int32_t scaleMode, std::string_view salign);

} // namespace vexlo::swf
