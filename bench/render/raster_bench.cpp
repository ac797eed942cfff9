// Rasterizer benchmark: fills the same flattened paths with our rasterizer and with
// Cairo's image backend, at 1280x720, 1920x1080 and 3840x2160, and prints both medians
// and their ratio at the end. --write_scene=FILE writes those paths and paints as JSON
// instead (for scripts/bench-skia.sh, which times Skia on them). BM_Fill/paint:N times one paint (solid,
// translucent, gradients down, across, diagonal, radial, translucent radial) over a whole 1920x1080 frame.
// BM_Group/together:N times shapes whose fills share edges, swept together (1) or one by one (0).
//
// The scene stands for typical vector animation content: many curved filled shapes of
// varying size (mostly small, a few large), some translucent, a few gradient fills and a
// set of strokes. Curves are flattened once per size outside the timed loop (as the frame
// renderer caches them per scale); strokes are turned into polygons by our stroker once,
// and both rasterizers fill exactly those polygons with the non-zero rule, anti-aliased.
// Each timed iteration clears the frame to an opaque background and fills everything.
#include "swf/render/raster/raster.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace vexlo::swf::render::raster;

struct Item {
    Path path; // device pixels, flattened
    Paint paint;
    cairo_path_t* cpath = nullptr;
    cairo_pattern_t* cpattern = nullptr;
};

struct Scene {
    int w = 0, h = 0;
    std::vector<Item> items;
    Color background{250, 248, 240, 255};

    ~Scene() {
        for (Item& it : items) {
            if (it.cpath)
                cairo_path_destroy(it.cpath);
            if (it.cpattern)
                cairo_pattern_destroy(it.cpattern);
        }
    }
};

// A small deterministic generator so both sizes and both rasterizers see one scene.
struct Rng {
    std::uint32_t s = 12345;
    float next() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
    float range(float a, float b) { return a + (b - a) * next(); }
};

// A closed smooth blob: quadratic curves through the midpoints of a wobbly polygon, the
// way drawing tools export rounded shapes.
CurvePath blob(Rng& r, float cx, float cy, float radius) {
    const int n = 5 + static_cast<int>(r.next() * 6);
    std::vector<Point> ring;
    for (int i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) * 2 * std::numbers::pi_v<float> / static_cast<float>(n);
        const float rr = radius * r.range(0.6f, 1.3f);
        ring.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    CurvePath c;
    auto mid = [&](int i) {
        const Point a = ring[static_cast<std::size_t>(i % n)],
                    b = ring[static_cast<std::size_t>((i + 1) % n)];
        return Point{(a.x + b.x) / 2, (a.y + b.y) / 2};
    };
    c.moveTo(mid(0));
    for (int i = 1; i <= n; ++i)
        c.quadTo(ring[static_cast<std::size_t>(i % n)], mid(i));
    c.close();
    return c;
}

CurvePath squiggle(Rng& r, float x, float y, float len) {
    CurvePath c;
    c.moveTo({x, y});
    const int n = 2 + static_cast<int>(r.next() * 4);
    for (int i = 0; i < n; ++i) {
        const Point ctl{x + r.range(-len, len), y + r.range(-len, len)};
        x += r.range(-len, len);
        y += r.range(-len, len);
        c.quadTo(ctl, {x, y});
    }
    return c;
}

Color randomColor(Rng& r, bool translucent) {
    return {static_cast<std::uint8_t>(r.range(0, 255)), static_cast<std::uint8_t>(r.range(0, 255)),
            static_cast<std::uint8_t>(r.range(0, 255)),
            static_cast<std::uint8_t>(translucent ? r.range(90, 210) : 255)};
}

void buildScene(Scene& sc, int w, int h) {
    sc.w = w;
    sc.h = h;
    // The scene is designed at 1280x720 and scaled, like a movie's stage.
    const float k = static_cast<float>(w) / 1280.0f;
    const Matrix toDevice = Matrix::scale(k, static_cast<float>(h) / 720.0f);
    Rng r;
    auto add = [&](const CurvePath& c, const Paint& p) {
        Item it;
        flatten(c, toDevice, kDefaultTolerance, it.path);
        it.paint = p;
        sc.items.push_back(std::move(it));
    };
    auto addStroke = [&](const CurvePath& c, float width, const Paint& p) {
        Path line;
        flatten(c, toDevice, kDefaultTolerance, line);
        StrokeStyle st;
        st.width = width * k;
        Item it;
        stroke(line, st, it.path);
        it.paint = p;
        sc.items.push_back(std::move(it));
    };
    // Ground and hills: a few large shapes.
    CurvePath ground;
    ground.moveTo({-10, 480});
    ground.quadTo({320, 380}, {640, 470});
    ground.quadTo({960, 560}, {1290, 440});
    ground.lineTo({1290, 730});
    ground.lineTo({-10, 730});
    ground.close();
    {
        Gradient g;
        g.toDevice =
            toDevice * Matrix::translate(640, 600) * Matrix{0, 130.0f / 16384, -130.0f / 16384, 0, 0, 0};
        g.addStop(0, {120, 190, 90, 255});
        g.addStop(255, {40, 110, 50, 255});
        add(ground, Paint::fromGradient(g));
    }
    for (int i = 0; i < 4; ++i)
        add(blob(r, r.range(100, 1180), r.range(380, 520), r.range(120, 260)),
            Paint::solid(randomColor(r, false)));
    // Many shapes of varying size, mostly small.
    for (int i = 0; i < 220; ++i) {
        const float u = r.next();
        const float radius = 4 + 110 * u * u * u;
        add(blob(r, r.range(0, 1280), r.range(0, 720), radius),
            Paint::solid(randomColor(r, r.next() < 0.2f)));
    }
    // Gradient fills, linear and radial.
    for (int i = 0; i < 16; ++i) {
        const float cx = r.range(50, 1230), cy = r.range(50, 670), radius = r.range(20, 120);
        Gradient g;
        g.type = i % 2 ? GradientType::Radial : GradientType::Linear;
        const float angle = r.range(0, 3.14f), sc2 = radius / 16384.0f;
        g.toDevice = toDevice * Matrix::translate(cx, cy) * Matrix{sc2 * std::cos(angle),
                                                                   sc2 * std::sin(angle),
                                                                   -sc2 * std::sin(angle),
                                                                   sc2 * std::cos(angle),
                                                                   0,
                                                                   0};
        g.addStop(0, randomColor(r, false));
        g.addStop(128, randomColor(r, false));
        g.addStop(255, randomColor(r, r.next() < 0.3f));
        add(blob(r, cx, cy, radius), Paint::fromGradient(g));
    }
    // Outlines and lines.
    for (int i = 0; i < 40; ++i) {
        const float width = i % 5 == 0 ? 0.5f : r.range(1, 6);
        addStroke(squiggle(r, r.range(0, 1280), r.range(0, 720), r.range(10, 80)), width,
                  Paint::solid(randomColor(r, false)));
    }
    for (int i = 0; i < 30; ++i) {
        CurvePath b = blob(r, r.range(0, 1280), r.range(0, 720), r.range(8, 60));
        addStroke(b, r.range(1, 3), Paint::solid({20, 20, 20, 255}));
    }

    // The same polygons and paints for Cairo.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    for (Item& it : sc.items) {
        cairo_new_path(cr);
        for (const Path::Contour& c : it.path.contours()) {
            const Point* p = it.path.points().data() + c.first;
            cairo_move_to(cr, p[0].x, p[0].y);
            for (std::uint32_t j = 1; j < c.count; ++j)
                cairo_line_to(cr, p[j].x, p[j].y);
            cairo_close_path(cr);
        }
        it.cpath = cairo_copy_path(cr);
        if (it.paint.kind == Paint::Kind::Gradient) {
            const Gradient& g = it.paint.gradient;
            const Point c0 = g.toDevice.apply({0, 0});
            const Point e = g.toDevice.apply({kGradientSquareHalf, 0});
            if (g.type == GradientType::Linear) {
                const Point b = g.toDevice.apply({-kGradientSquareHalf, 0});
                it.cpattern = cairo_pattern_create_linear(b.x, b.y, e.x, e.y);
            } else {
                it.cpattern = cairo_pattern_create_radial(c0.x, c0.y, 0, c0.x, c0.y,
                                                          std::hypot(e.x - c0.x, e.y - c0.y));
            }
            cairo_pattern_set_extend(it.cpattern, CAIRO_EXTEND_PAD);
            for (int j = 0; j < g.stopCount; ++j) {
                const GradientStop& st = g.stops[static_cast<std::size_t>(j)];
                cairo_pattern_add_color_stop_rgba(it.cpattern, st.ratio / 255.0, st.color.r / 255.0,
                                                  st.color.g / 255.0, st.color.b / 255.0, st.color.a / 255.0);
            }
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

const Scene& scene(int w, int h) {
    static std::map<int, Scene> scenes;
    Scene& sc = scenes[w];
    if (sc.items.empty())
        buildScene(sc, w, h);
    return sc;
}

void renderOurs(const Scene& sc, Rasterizer& r, const Surface& s) {
    clear(s, sc.background);
    for (const Item& it : sc.items)
        r.fill(s, it.path, it.paint);
}

void renderCairo(const Scene& sc, cairo_t* cr) {
    const Color bg = sc.background;
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const Item& it : sc.items) {
        cairo_new_path(cr);
        cairo_append_path(cr, it.cpath);
        if (it.cpattern) {
            cairo_set_source(cr, it.cpattern);
        } else {
            const Color c = it.paint.color;
            cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
        }
        cairo_fill(cr);
    }
}

cairo_t* makeCairo(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_surface_destroy(s); // the context keeps it
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_tolerance(cr, kDefaultTolerance);
    return cr;
}

void BM_Ours(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Scene& sc = scene(w, h);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    const Surface s{px.data(), w, h, static_cast<std::ptrdiff_t>(w) * 4};
    Rasterizer r;
    for (auto _ : state) {
        renderOurs(sc, r, s);
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
}

void BM_Cairo(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Scene& sc = scene(w, h);
    cairo_t* cr = makeCairo(w, h);
    for (auto _ : state) {
        renderCairo(sc, cr);
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
}

BENCHMARK(BM_Ours)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// One paint over a whole 1920 x 1080 frame (edges half a pixel in, so the border rows and
// columns go through per-pixel coverage): what a pixel costs for each kind of paint.
enum class Fill { Solid, SolidTranslucent, Down, Across, Diagonal, Radial, RadialTranslucent };

void BM_Fill(benchmark::State& state) {
    const int w = 1920, h = 1080;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0x80);
    const Surface s{px.data(), w, h, static_cast<std::ptrdiff_t>(w) * 4};
    Path frame;
    const Point corners[] = {{0.5f, 0.5f}, {w - 0.5f, 0.5f}, {w - 0.5f, h - 0.5f}, {0.5f, h - 0.5f}};
    frame.addPolygon(corners, 4, true);
    const auto kind = static_cast<Fill>(state.range(0));
    Paint paint =
        Paint::solid({200, 120, 40, kind == Fill::SolidTranslucent ? std::uint8_t{128} : std::uint8_t{255}});
    if (kind >= Fill::Down) {
        Gradient g;
        const float k = static_cast<float>(h) / (2 * kGradientSquareHalf);
        const Matrix centre = Matrix::translate(w / 2.0f, h / 2.0f);
        g.toDevice = kind == Fill::Down       ? centre * Matrix{0, k, -k, 0, 0, 0}
                     : kind == Fill::Diagonal ? centre * Matrix{k * 0.7f, k * 0.7f, -k * 0.7f, k * 0.7f, 0, 0}
                                              : centre * Matrix::scale(k, k);
        g.type = kind >= Fill::Radial ? GradientType::Radial : GradientType::Linear;
        g.addStop(0, {20, 60, 200, kind == Fill::RadialTranslucent ? std::uint8_t{100} : std::uint8_t{255}});
        g.addStop(180, {240, 200, 80, 255});
        g.addStop(255, {250, 250, 250, 255});
        paint = Paint::fromGradient(g);
    }
    Rasterizer r;
    for (auto _ : state) {
        r.fill(s, frame, paint);
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/px"] =
        benchmark::Counter(static_cast<double>(w) * h,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Fill)->ArgName("paint")->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// Shapes whose fill styles meet edge to edge (discs cut into wedges, a field cut into
// tiles), drawn as the frame renderer draws a style group: swept together so the shared
// edges show no seam (together:1), against the same pieces filled one by one (together:0),
// the cost the grouping adds. 1920 x 1080, over an opaque background.
struct Groups {
    std::vector<std::vector<Item>> groups;
};

const Groups& groupScene() {
    static Groups g;
    if (!g.groups.empty())
        return g;
    Rng r;
    r.s = 777;
    const float k = 1.5f; // designed at 1280 x 720
    auto piece = [&](std::vector<Item>& group, const std::vector<Point>& pts, Color c) {
        Item it;
        it.path.addPolygon(pts.data(), pts.size(), true);
        it.paint = Paint::solid(c);
        group.push_back(std::move(it));
    };
    // Discs cut into wedges from a centre, mostly small.
    for (int i = 0; i < 160; ++i) {
        const float u = r.next();
        const float radius = k * (6 + 90 * u * u * u), cx = k * r.range(0, 1280), cy = k * r.range(0, 720);
        const int wedges = 2 + static_cast<int>(r.next() * 5);
        const int steps = std::max(4, static_cast<int>(radius / 2)); // flattened arc points per disc
        std::vector<Item> group;
        for (int w = 0; w < wedges; ++w) {
            std::vector<Point> pts{{cx, cy}};
            const int a0 = steps * w / wedges, a1 = steps * (w + 1) / wedges;
            for (int j = a0; j <= a1; ++j) {
                const float a =
                    static_cast<float>(j) * 2 * std::numbers::pi_v<float> / static_cast<float>(steps);
                pts.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
            }
            piece(group, pts, randomColor(r, r.next() < 0.15f));
        }
        g.groups.push_back(std::move(group));
    }
    // A few fields of tiles whose corners are shared and jittered.
    for (int f = 0; f < 4; ++f) {
        const float x0 = k * r.range(0, 900), y0 = k * r.range(0, 450), cell = k * r.range(20, 60);
        const int n = 6;
        std::vector<Point> corner((n + 1) * (n + 1));
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                corner[static_cast<std::size_t>(y * (n + 1) + x)] = {
                    x0 + cell * (static_cast<float>(x) + (x % n ? r.range(-0.3f, 0.3f) : 0)),
                    y0 + cell * (static_cast<float>(y) + (y % n ? r.range(-0.3f, 0.3f) : 0))};
        std::vector<Item> group;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                auto at = [&](int cx, int cy) { return corner[static_cast<std::size_t>(cy * (n + 1) + cx)]; };
                piece(group, {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)}, randomColor(r, false));
            }
        g.groups.push_back(std::move(group));
    }
    return g;
}

void BM_Group(benchmark::State& state) {
    const int w = 1920, h = 1080;
    const Groups& g = groupScene();
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    const Surface s{px.data(), w, h, static_cast<std::ptrdiff_t>(w) * 4};
    const bool together = state.range(0) != 0;
    std::vector<Rasterizer::Fill> fills;
    Rasterizer r;
    for (auto _ : state) {
        clear(s, {250, 248, 240, 255});
        for (const std::vector<Item>& group : g.groups) {
            if (!together) {
                for (const Item& it : group)
                    r.fill(s, it.path, it.paint);
                continue;
            }
            fills.clear();
            for (const Item& it : group)
                fills.push_back({&it.path, it.paint});
            r.fillTogether(s, fills);
        }
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Group)->ArgName("together")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// How far apart the two pictures are: a sanity check that both draw the same thing.
void compareImages(int w, int h) {
    const Scene& sc = scene(w, h);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    const Surface s{px.data(), w, h, static_cast<std::ptrdiff_t>(w) * 4};
    Rasterizer r;
    renderOurs(sc, r, s);
    cairo_t* cr = makeCairo(w, h);
    renderCairo(sc, cr);
    cairo_surface_t* cs = cairo_get_target(cr);
    cairo_surface_flush(cs);
    const unsigned char* cd = cairo_image_surface_get_data(cs);
    const int cstride = cairo_image_surface_get_stride(cs);
    double sum = 0;
    int maxDiff = 0;
    long over8 = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, cd + static_cast<std::ptrdiff_t>(y) * cstride + x * 4, 4);
            const int theirs[3] = {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                                   static_cast<int>(v & 255)};
            const std::uint8_t* o = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(o[c] - theirs[c]));
            sum += d;
            maxDiff = std::max(maxDiff, d);
            over8 += d > 8;
        }
    }
    cairo_destroy(cr);
    std::size_t points = 0;
    for (const Item& it : sc.items)
        points += it.path.points().size();
    std::printf(
        "%dx%d: %zu fills, %zu points; ours vs Cairo per pixel: mean max-channel difference %.3f, max %d, "
        "pixels differing by more than 8: %.3f%%\n",
        w, h, sc.items.size(), points, sum / (static_cast<double>(w) * h), maxDiff,
        100.0 * static_cast<double>(over8) / (static_cast<double>(w) * h));
}

// The scenes of all three sizes as JSON: per fill its closed contours (x, y pairs, device
// pixels) and its paint, a colour (straight RGBA) or a gradient given as Cairo and
// canvas APIs take it (end points or centre and radius, stops at 0..1).
bool writeScenes(const char* file) {
    std::FILE* f = std::fopen(file, "w");
    if (!f) {
        std::fprintf(stderr, "raster_bench: cannot write %s\n", file);
        return false;
    }
    auto rgba = [&](Color c) { std::fprintf(f, "[%d,%d,%d,%d]", c.r, c.g, c.b, c.a); };
    std::fprintf(f, "[");
    const int sizes[][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    for (std::size_t si = 0; si < std::size(sizes); ++si) {
        const Scene& sc = scene(sizes[si][0], sizes[si][1]);
        std::fprintf(f, "%s\n{\"width\":%d,\"height\":%d,\"background\":", si ? "," : "", sc.w, sc.h);
        rgba(sc.background);
        std::fprintf(f, ",\"fills\":[");
        for (std::size_t i = 0; i < sc.items.size(); ++i) {
            const Item& it = sc.items[i];
            std::fprintf(f, "%s\n{\"contours\":[", i ? "," : "");
            bool firstContour = true;
            for (const Path::Contour& c : it.path.contours()) {
                const Point* p = it.path.points().data() + c.first;
                std::fprintf(f, "%s[", firstContour ? "" : ",");
                firstContour = false;
                for (std::uint32_t j = 0; j < c.count; ++j)
                    std::fprintf(f, "%s%.3f,%.3f", j ? "," : "", p[j].x, p[j].y);
                std::fprintf(f, "]");
            }
            std::fprintf(f, "],");
            if (it.paint.kind != Paint::Kind::Gradient) {
                std::fprintf(f, "\"color\":");
                rgba(it.paint.color);
            } else {
                const Gradient& g = it.paint.gradient;
                const Point c0 = g.toDevice.apply({0, 0});
                const Point e = g.toDevice.apply({kGradientSquareHalf, 0});
                if (g.type == GradientType::Linear) {
                    const Point b = g.toDevice.apply({-kGradientSquareHalf, 0});
                    std::fprintf(f, "\"linear\":[%.3f,%.3f,%.3f,%.3f]", b.x, b.y, e.x, e.y);
                } else {
                    std::fprintf(f, "\"radial\":[%.3f,%.3f,%.3f]", c0.x, c0.y,
                                 std::hypot(e.x - c0.x, e.y - c0.y));
                }
                std::fprintf(f, ",\"stops\":[");
                for (int j = 0; j < g.stopCount; ++j) {
                    const GradientStop& st = g.stops[static_cast<std::size_t>(j)];
                    std::fprintf(f, "%s[%.4f,", j ? "," : "", st.ratio / 255.0);
                    rgba(st.color);
                    std::fprintf(f, "]");
                }
                std::fprintf(f, "]");
            }
            std::fprintf(f, "}");
        }
        std::fprintf(f, "]}");
    }
    std::fprintf(f, "\n]\n");
    return std::fclose(f) == 0;
}

// Console output as usual, plus the medians gathered for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

    std::map<std::string, double> medians; // "BM_Ours/1280/720" -> ms

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Repetitions give the medians; a command-line value wins.
    std::vector<char*> args(argv, argv + argc);
    bool hasReps = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--write_scene=", 0) == 0)
            return writeScenes(argv[i] + std::strlen("--write_scene=")) ? 0 : 1;
        hasReps |= arg.rfind("--benchmark_repetitions", 0) == 0;
    }
    static char reps[] = "--benchmark_repetitions=9";
    static char aggOnly[] = "--benchmark_report_aggregates_only=true";
    if (!hasReps) {
        args.push_back(reps);
        args.push_back(aggOnly);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    compareImages(1280, 720);
    compareImages(1920, 1080);
    SummaryReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nmedians (CPU ms per frame, one core)   ours      cairo    cairo/ours\n");
    for (const char* size : {"1280/720", "1920/1080", "3840/2160"}) {
        const auto o = rep.medians.find(std::string("BM_Ours/") + size);
        const auto c = rep.medians.find(std::string("BM_Cairo/") + size);
        if (o == rep.medians.end() || c == rep.medians.end())
            continue;
        std::printf("  %-34s %8.3f  %9.3f  %8.2fx\n", size, o->second, c->second, c->second / o->second);
    }
    const auto sep = rep.medians.find("BM_Group/together:0"), tog = rep.medians.find("BM_Group/together:1");
    if (sep != rep.medians.end() && tog != rep.medians.end())
        std::printf("  style groups: together / separate %.2fx\n", tog->second / sep->second);
    benchmark::Shutdown();
    return 0;
}
