// Image comparison as the corpus defines it: per RGBA channel value, how far our
// rendering is from the reference.
#pragma once

#include <array>
#include <cstddef>

#include "tools/png.h"

namespace vexlo::testing {

struct Comparison {
    bool sameSize = false;
    // histogram[d]: channel values that differ by exactly d.
    std::array<size_t, 256> histogram{};
    // Share of pixels whose four channels are all within 16 of the reference.
    double closeness = 0;

    size_t outliersBeyond(int tolerance) const {
        if (!sameSize)
            return size_t(-1);
        size_t n = 0;
        for (int d = tolerance + 1; d < 256; ++d)
            n += histogram[size_t(d)];
        return n;
    }
};

inline Comparison compare(const tools::Image& actual, const tools::Image& expected) {
    Comparison c;
    c.sameSize = actual.width == expected.width && actual.height == expected.height &&
                 actual.rgba.size() == expected.rgba.size();
    if (!c.sameSize || actual.rgba.empty())
        return c;
    size_t close = 0;
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        int worst = 0;
        for (size_t k = 0; k < 4; ++k) {
            int d = int(actual.rgba[i + k]) - int(expected.rgba[i + k]);
            if (d < 0)
                d = -d;
            ++c.histogram[size_t(d)];
            if (d > worst)
                worst = d;
        }
        close += worst <= 16;
    }
    c.closeness = double(close) / double(actual.rgba.size() / 4);
    return c;
}

} // namespace vexlo::testing
