// Helpers shared by the renderer tests: build a movie with the SWF writer, load it, and
// render frames into a buffer whose pixels the tests inspect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "swf/load.h"
#include "swf/render/renderer.h"
#include "tests/render/shape_writer.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::testing {

constexpr swf::Rgba kRed{255, 0, 0, 255};
constexpr swf::Rgba kGreen{0, 255, 0, 255};
constexpr swf::Rgba kBlue{0, 0, 255, 255};
constexpr swf::Rgba kBlack{0, 0, 0, 255};
constexpr swf::Rgba kWhite{255, 255, 255, 255};

// Twips from pixels.
constexpr int32_t px(int32_t p) {
    return p * 20;
}

// A 100 x 100 pixel stage on a white background unless told otherwise.
inline swfwriter::SwfWriter movieWriter(int32_t widthPx = 100, int32_t heightPx = 100,
                                        swf::Rgba background = kWhite) {
    swfwriter::HeaderOptions h;
    h.stage = {0, px(widthPx), 0, px(heightPx)};
    swfwriter::SwfWriter w(h);
    w.background(background);
    return w;
}

inline void defineShape(swfwriter::TimelineWriter& w, uint16_t id, const ShapeBuilder& s,
                        bool nonZero = false) {
    w.raw(s.tagCode(), s.body(id, std::nullopt, nonZero));
}

// A filled rectangle (pixels) as shape `id`.
inline void defineRect(swfwriter::TimelineWriter& w, uint16_t id, int x0, int y0, int x1, int y1,
                       swf::Rgba c) {
    ShapeBuilder s(3);
    s.styles({Fill::solid(c)}).use(std::nullopt, 1u, std::nullopt).rect(px(x0), px(y0), px(x1), px(y1));
    defineShape(w, id, s);
}

inline swf::Matrix translate(int32_t xPx, int32_t yPx) {
    swf::Matrix m;
    m.translateX = px(xPx);
    m.translateY = px(yPx);
    return m;
}

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    swf::Rgba at(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

inline Pixels render(swf::render::FrameRenderer& r, int w = 100, int h = 100, bool high = false,
                     int scaleMode = 0, const std::string& align = "") {
    Pixels p;
    p.width = w;
    p.height = h;
    p.rgba.assign(size_t(w) * size_t(h) * 4, 0);
    r.render(p.rgba.data(), w, h, w * 4, scaleMode, align, high);
    return p;
}

inline swf::Movie load(const swfwriter::SwfWriter& w) {
    swfwriter::Bytes b = w.bytes();
    return swf::load(b);
}

} // namespace vexlo::testing

namespace vexlo::swf {
// Readable failures for colour comparisons.
inline void PrintTo(const Rgba& c, std::ostream* os) {
    *os << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
} // namespace vexlo::swf
