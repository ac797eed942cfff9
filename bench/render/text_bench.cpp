// A full-HD frame of 2,000 glyphs of static text (the goal is 2 ms or less): 40 lines of
// 50 glyphs 20 px high, the glyphs those of the packaged sans font written into a
// DefineFont2, as an authoring tool embeds them.
//   build/bench/bench/render/text_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "swf/load.h"
#include "swf/movie.h"
#include "swf/render/renderer.h"
#include "swf/text/device_fonts.h"
#include "tests/swfwriter/swf_writer.h"

namespace {

using vexlo::swfwriter::Bytes;
using vexlo::swfwriter::ByteWriter;
using Verb = vexlo::swf::render::raster::CurvePath::Verb;

unsigned bitsFor(std::initializer_list<int32_t> values) {
    unsigned n = 2;
    for (int32_t v : values)
        while (v < -(1 << (n - 1)) || v >= (1 << (n - 1)))
            ++n;
    return n;
}

// One glyph's SHAPE: its outline (EM of 1024) as edges filled with style 1.
Bytes glyphShape(const vexlo::swf::render::raster::CurvePath& path) {
    ByteWriter w;
    w.ub(1, 4);
    w.ub(0, 4);
    int32_t x = 0, y = 0;
    size_t p = 0;
    const auto& pts = path.points();
    for (Verb verb : path.verbs()) {
        if (verb == Verb::Close)
            continue;
        const int32_t px = int32_t(std::lround(pts[verb == Verb::Quad ? p + 1 : p].x));
        const int32_t py = int32_t(std::lround(pts[verb == Verb::Quad ? p + 1 : p].y));
        if (verb == Verb::Move) {
            const unsigned n = bitsFor({px, py});
            w.ub(0, 1);
            w.ub(0x05, 5); // move, fill style 1
            w.ub(n, 5);
            w.sb(px, n);
            w.sb(py, n);
            w.ub(1, 1);
            ++p;
        } else if (verb == Verb::Line) {
            const int32_t dx = px - x, dy = py - y;
            const unsigned n = bitsFor({dx, dy});
            w.ub(3, 2);
            w.ub(n - 2, 4);
            w.ub(1, 1);
            w.sb(dx, n);
            w.sb(dy, n);
            ++p;
        } else {
            const int32_t cx = int32_t(std::lround(pts[p].x)), cy = int32_t(std::lround(pts[p].y));
            const int32_t cdx = cx - x, cdy = cy - y, adx = px - cx, ady = py - cy;
            const unsigned n = bitsFor({cdx, cdy, adx, ady});
            w.ub(2, 2);
            w.ub(n - 2, 4);
            w.sb(cdx, n);
            w.sb(cdy, n);
            w.sb(adx, n);
            w.sb(ady, n);
            p += 2;
        }
        x = px;
        y = py;
    }
    w.ub(0, 6);
    w.flush();
    return w.data();
}

Bytes textMovie() {
    auto fonts = vexlo::swf::text::DeviceFonts::system();
    const int face = fonts->face("_sans", false, false);
    std::vector<Bytes> shapes;
    std::vector<int16_t> advances;
    for (char32_t c = 32; c < 127; ++c) {
        auto g = fonts->glyph(face, c);
        shapes.push_back(g ? glyphShape(g->outline) : Bytes{0x10, 0});
        advances.push_back(int16_t(g ? g->advance : 512));
    }
    ByteWriter font;
    font.u16(1);
    font.u8(0x80 | 0x08 | 0x04); // layout, wide offsets, wide codes
    font.u8(0);
    font.u8(4);
    for (char c : std::string("Sans"))
        font.u8(uint8_t(c));
    font.u16(uint16_t(shapes.size()));
    uint32_t offset = uint32_t(4 * shapes.size() + 4);
    for (const Bytes& s : shapes) {
        font.u32(offset);
        offset += uint32_t(s.size());
    }
    font.u32(offset);
    for (const Bytes& s : shapes)
        font.bytes(s);
    for (size_t i = 0; i < shapes.size(); ++i)
        font.u16(uint16_t(32 + i));
    font.u16(900);
    font.u16(250);
    font.u16(0);
    for (int16_t a : advances)
        font.u16(uint16_t(a));
    for (size_t i = 0; i < shapes.size(); ++i)
        font.rect({0, 1024, -1024, 0});
    font.u16(0);

    // 40 lines of 50 glyphs, 20 px high, 26 px apart, from the printable characters.
    ByteWriter text;
    text.u16(2);
    text.rect({0, 1920 * 20, 0, 1080 * 20});
    text.matrix({});
    text.u8(8);
    text.u8(16);
    const std::string sample = "The quick brown fox jumps over the lazy dog 0123456789, said Vexlo. ";
    const int height = 400; // twips
    for (int line = 0; line < 40; ++line) {
        text.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
        text.u16(1);
        text.rgb({20, 20, 60, 255});
        text.u16(uint16_t(200));
        text.u16(uint16_t(600 + line * 520));
        text.u16(uint16_t(height));
        text.u8(50);
        for (int i = 0; i < 50; ++i) {
            const char c = sample[size_t(line * 50 + i) % sample.size()];
            text.ub(uint32_t(c - 32), 8);
            text.sb(int32_t(std::lround(advances[size_t(c - 32)] * height / 1024.0)), 16);
        }
        text.flush();
    }
    text.u8(0);

    vexlo::swfwriter::HeaderOptions h;
    h.stage = {0, 1920 * 20, 0, 1080 * 20};
    vexlo::swfwriter::SwfWriter w(h);
    w.background({255, 255, 255, 255});
    w.raw(vexlo::swf::tag::DefineFont2, font.data());
    w.raw(vexlo::swf::tag::DefineText, text.data());
    w.place(2, 1);
    w.showFrame();
    return w.bytes();
}

// Cached: the text laid out and outlined once, each frame filled anew (a still frame of
// a playing movie). First: each frame from nothing, layout and outlines included.
void BM_StaticText2000Glyphs(benchmark::State& state) {
    const vexlo::swf::Movie movie = vexlo::swf::load(textMovie());
    vexlo::swf::render::FrameRenderer renderer(&movie);
    std::vector<uint8_t> pixels(size_t{1920} * 1080 * 4);
    const bool first = state.range(0) == 1;
    if (state.range(1) >= 0)
        renderer.setBandRows(int(state.range(1)));
    renderer.render(pixels.data(), 1920, 1080, 1920 * 4, 0, "", true);
    for (auto _ : state) {
        if (first)
            renderer.setMovie(&movie);
        renderer.render(pixels.data(), 1920, 1080, 1920 * 4, 0, "", true);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(std::string(first ? "first frame" : "cached") + (state.range(1) < 0    ? ""
                                                                    : state.range(1) == 0 ? ", unbanded"
                                                                                          : ", banded"));
}
BENCHMARK(BM_StaticText2000Glyphs)->Args({0, -1})->Args({1, -1})->Args({0, 0})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
