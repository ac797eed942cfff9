#include "swf/render/raster/raster.h"

#include <gtest/gtest.h>
TEST(Raster, Builds) { vexlo::raster::Rasterizer r; }
