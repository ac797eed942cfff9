// Writes the demo movie (demo/vexlo-demo.swf): a few seconds of vector animation at
// 640 x 360 and 30 fps: a sky gradient, a rising sun, rolling hills, a bouncing ball with
// its shadow, a drifting wave line and spinning flowers from one looping sprite.
//
//   make_demo OUT.swf
#include <cmath>
#include <cstdio>
#include <numbers>

#include "swf/movie.h"
#include "tests/render/shape_writer.h"
#include "tests/swfwriter/swf_writer.h"

namespace {

using vexlo::swf::Matrix;
using vexlo::swf::Rgba;
using vexlo::testing::Fill;
using vexlo::testing::Line;
using vexlo::testing::ShapeBuilder;

constexpr int kFrames = 150;
constexpr double kPi = std::numbers::pi;

int32_t tw(double px) {
    return int32_t(std::lround(px * 20));
}

// A circle from eight quadratic curves, centred at (cx, cy) pixels.
void circle(ShapeBuilder& s, double cx, double cy, double r) {
    const double k = r / std::cos(kPi / 8);
    s.moveTo(tw(cx + r), tw(cy));
    for (int i = 1; i <= 8; ++i) {
        double a = i * kPi / 4, m = a - kPi / 8;
        s.curveTo(tw(cx + k * std::cos(m)), tw(cy + k * std::sin(m)), tw(cx + r * std::cos(a)),
                  tw(cy + r * std::sin(a)));
    }
}

Matrix at(double x, double y, double scale = 1, double angle = 0) {
    Matrix m;
    m.scaleX = m.scaleY = int32_t(std::lround(scale * std::cos(angle) * 65536));
    m.rotateSkew0 = int32_t(std::lround(scale * std::sin(angle) * 65536));
    m.rotateSkew1 = -m.rotateSkew0;
    m.translateX = tw(x);
    m.translateY = tw(y);
    return m;
}

Matrix box(double x0, double x1, double cy, double angle = 0) {
    return at((x0 + x1) / 2, cy, (x1 - x0) / 32768.0 * 20, angle);
}

void define(vexlo::swfwriter::TimelineWriter& w, uint16_t id, const ShapeBuilder& s) {
    w.raw(s.tagCode(), s.body(id));
}

vexlo::swf::PlaceObject place(uint16_t depth, std::optional<uint16_t> id, const Matrix& m, bool move) {
    vexlo::swf::PlaceObject p;
    p.version = 2;
    p.depth = depth;
    p.characterId = id;
    p.matrix = m;
    p.move = move;
    return p;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUT.swf\n");
        return 2;
    }
    vexlo::swfwriter::HeaderOptions header;
    header.version = 10;
    header.stage = {0, tw(640), 0, tw(360)};
    header.frameRate88 = 30 * 256;
    vexlo::swfwriter::SwfWriter w(header);
    w.background({20, 24, 48, 255});

    // 1: the sky, a vertical gradient over the whole stage.
    {
        ShapeBuilder s(3);
        s.styles({Fill::gradient(
            Fill::Kind::Linear, box(0, 360, 180, kPi / 2),
            {{0, {28, 32, 86, 255}}, {150, {190, 90, 130, 255}}, {255, {255, 180, 110, 255}}})});
        s.use(std::nullopt, 1u, std::nullopt).rect(0, 0, tw(640), tw(360));
        define(w, 1, s);
    }
    // 2: the sun, radial from white-yellow to a transparent glow.
    {
        ShapeBuilder s(3);
        Fill f = Fill::gradient(Fill::Kind::Radial, box(-90, 90, 0),
                                {{0, {255, 250, 210, 255}},
                                 {90, {255, 210, 90, 255}},
                                 {120, {255, 170, 60, 160}},
                                 {255, {255, 140, 60, 0}}});
        s.styles({f}).use(std::nullopt, 1u, std::nullopt);
        circle(s, 0, 0, 90);
        define(w, 2, s);
    }
    // 3 and 4: two ranges of hills, curved tops with a darker rim.
    for (int layer = 0; layer < 2; ++layer) {
        ShapeBuilder s(4);
        Rgba top = layer ? Rgba{60, 150, 80, 255} : Rgba{40, 100, 90, 255};
        Rgba bottom = layer ? Rgba{20, 80, 50, 255} : Rgba{20, 50, 60, 255};
        Line rim{uint16_t(tw(3)), {15, 45, 35, 255}};
        rim.join = 0;
        s.styles({Fill::gradient(Fill::Kind::Linear, box(220, 360, 290, kPi / 2), {{0, top}, {255, bottom}})},
                 {rim});
        double base = layer ? 270 : 240;
        s.use(std::nullopt, 1u, std::nullopt)
            .moveTo(tw(1280), tw(360))
            .lineTo(0, tw(360))
            .lineTo(0, tw(base));
        s.use(std::nullopt, std::nullopt, 1u);
        for (int i = 0; i < 8; ++i) {
            double x0 = i * 160, amp = (i % 2 ? 50 : 25) + layer * 10;
            s.curveTo(tw(x0 + 80), tw(base - amp), tw(x0 + 160), tw(base));
        }
        s.use(std::nullopt, std::nullopt, 0u).lineTo(tw(1280), tw(360));
        define(w, uint16_t(3 + layer), s);
    }
    // 5: the ball, a focal gradient with a thin outline.
    {
        ShapeBuilder s(4);
        Fill f = Fill::gradient(
            Fill::Kind::Focal, box(-30, 30, 0, -kPi / 4),
            {{0, {255, 255, 255, 255}}, {60, {120, 200, 255, 255}}, {255, {20, 60, 160, 255}}});
        f.focal = -0.6f;
        Line outline{uint16_t(tw(1.5)), {10, 30, 80, 255}};
        s.styles({f}, {outline}).use(std::nullopt, 1u, 1u);
        circle(s, 0, 0, 28);
        define(w, 5, s);
    }
    // 6: the ball's shadow.
    {
        ShapeBuilder s(3);
        s.styles({Fill::solid({0, 0, 0, 90})}).use(std::nullopt, 1u, std::nullopt);
        circle(s, 0, 0, 28);
        define(w, 6, s);
    }
    // 7: a wave line with round caps.
    {
        ShapeBuilder s(4);
        Line l{uint16_t(tw(4)), {255, 240, 200, 200}};
        l.startCap = l.endCap = 0;
        s.styles({}, {l}).use(std::nullopt, std::nullopt, 1u).moveTo(0, 0);
        for (int i = 0; i < 10; ++i)
            s.curveTo(tw(i * 80 + 40), tw(i % 2 ? 18 : -18), tw(i * 80 + 80), 0);
        define(w, 7, s);
    }
    // 8: a petal, 9: the flower's heart; 10: the flower sprite, turning once per 30 frames.
    {
        ShapeBuilder s(4);
        Line edge{uint16_t(tw(1)), {150, 30, 90, 255}};
        s.styles({Fill::gradient(Fill::Kind::Linear, box(0, 30, 0),
                                 {{0, {255, 220, 240, 255}}, {255, {240, 90, 160, 255}}})},
                 {edge});
        s.use(std::nullopt, 1u, 1u)
            .moveTo(0, 0)
            .curveTo(tw(15), tw(-12), tw(30), 0)
            .curveTo(tw(15), tw(12), 0, 0);
        define(w, 8, s);
        ShapeBuilder heart(3);
        heart.styles({Fill::solid({255, 210, 60, 255})}).use(std::nullopt, 1u, std::nullopt);
        circle(heart, 0, 0, 6);
        define(w, 9, heart);

        vexlo::swfwriter::TimelineWriter sprite;
        for (int f = 0; f < 30; ++f) {
            double turn = 2 * kPi * f / 30;
            for (int p = 0; p < 6; ++p)
                sprite.place(place(uint16_t(1 + p), f ? std::nullopt : std::optional<uint16_t>(8),
                                   at(0, 0, 1, turn + p * kPi / 3), f > 0));
            if (f == 0)
                sprite.place(place(10, uint16_t{9}, at(0, 0), false));
            sprite.showFrame();
        }
        w.defineSprite(10, sprite);
    }

    // The main timeline: depths 1 sky, 2 sun, 3 far hills, 20 near hills, 21-24 flowers, 30 wave, 40 shadow,
    // 41 ball.
    const double flowerX[] = {90, 210, 420, 560};
    const double flowerY[] = {300, 320, 310, 330};
    const double flowerScale[] = {1.0, 0.8, 1.2, 0.9};
    for (int f = 0; f < kFrames; ++f) {
        const bool first = f == 0;
        const double t = double(f) / kFrames;
        auto put = [&](uint16_t depth, uint16_t id, const Matrix& m) {
            w.place(place(depth, first ? std::optional<uint16_t>(id) : std::nullopt, m, !first));
        };
        if (first)
            w.place(place(1, uint16_t{1}, at(0, 0), false));
        put(2, 2, at(120 + 400 * t, 200 - 150 * std::sin(kPi * t), 1 + 0.2 * std::sin(2 * kPi * t)));
        put(3, 3, at(-640 * t, 0));
        if (first) {
            for (int i = 0; i < 4; ++i) {
                auto p =
                    place(uint16_t(21 + i), uint16_t{10}, at(flowerX[i], flowerY[i], flowerScale[i]), false);
                vexlo::swf::ColorTransform tint;
                tint.redMult = int16_t(256 - i * 30);
                tint.greenMult = int16_t(200 + i * 20);
                tint.blueAdd = int16_t(i * 25);
                p.colorTransform = tint;
                w.place(p);
            }
        }
        put(20, 4, at(-std::fmod(f * 6.0, 640), 0)); // the hills repeat every 320 px
        put(30, 7, at(-80 * std::fmod(f / 15.0, 1.0) * 2, 120 + 10 * std::sin(2 * kPi * t)));
        double phase = std::fmod(t * 3, 1.0);
        double height = 4 * phase * (1 - phase); // a bounce every 50 frames
        double bx = 100 + 440 * t, by = 300 - 170 * height;
        put(40, 6,
            Matrix{int32_t((1.2 - 0.6 * height) * 65536), int32_t(0.35 * 65536), 0, 0, tw(bx), tw(318)});
        put(41, 5, at(bx, by, 1, 4 * kPi * t));
        w.showFrame();
    }
    vexlo::swfwriter::Bytes bytes = w.bytes(vexlo::swf::Compression::Zlib);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s: %zu bytes, %d frames\n", argv[1], bytes.size(), kFrames);
    return 0;
}
