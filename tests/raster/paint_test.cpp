#include "swf/render/raster/raster.h"

#include <gtest/gtest.h>
