#include "swf/render/raster/geometry.h"

namespace vexlo::raster {

void stroke(const Path&, const StrokeStyle&, Path&) {}

} // namespace vexlo::raster
