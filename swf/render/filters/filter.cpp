/*
 * Reads filter records from bytes into Filter values and applies them in place to a layer of
 * premultiplied 4-byte pixels, alpha last. parseFilter reads each kind's little-endian fields
 * through Bytes and rejects the record if any read ran past the end. filterReach gives how many
 * device pixels a filter's result can reach from the object, and applyFilter picks a routine by
 * kind. Shadows, glows and bevels first build a blurred one-channel copy of the alpha in the
 * scratch's alpha buffer; convolution first copies straight colours into the scratch's pixel
 * buffer, so the scratch is reused from call to call.
 */
#include "swf/render/filters/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexlo::swf::render::filters {

namespace {

// Little-endian reads that stop quietly at the end (ok() says whether all fitted).
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> d) : d_(d) {}
    // Past the end it clears ok_ and returns 0, so later reads keep giving zeros and one ok()
    // check at the end covers the whole record.
    uint8_t u8() { return pos_ < d_.size() ? d_[pos_++] : (ok_ = false, 0); }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(u8()) << (8 * i);
        return v;
    }
    // Signed 16.16 fixed point.
    float fixed16() { return float(int32_t(u32())) / 65536.0f; }
    float fixed8() {
        const uint16_t v = uint16_t(u8() | (u8() << 8));
        return float(int16_t(v)) / 256.0f;
    }
    float f32() {
        const uint32_t v = u32();
        float f;
        // memcpy takes the bits as an IEEE float without breaking aliasing rules.
        std::memcpy(&f, &v, 4);
        return f;
    }
    raster::Color rgba() {
        raster::Color c;
        c.r = u8();
        c.g = u8();
        c.b = u8();
        c.a = u8();
        return c;
    }
    bool ok() const { return ok_; }

private:
    std::span<const uint8_t> d_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Finite and within [lo, hi]; NaN becomes lo.
float bounded(float v, float lo, float hi) {
    return v >= lo ? std::min(v, hi) : lo;
}

// Rounded x / 255 for products of two bytes: 255 * 128 = 32640 becomes 32768, then (32768 + 128)
// >> 8 = 128.
inline int div255(int x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Device offsets of a shadow or bevel, bounded so that a hostile distance costs no more
// than a large legal one.
constexpr float kMaxDistance = 2048;
void offsetOf(const Filter& f, float sx, float sy, int& dx, int& dy) {
    // A NaN distance counts as 0 and a non-finite angle, in radians, as 0. The products are
    // bounded again because sx and sy can enlarge them: distance 4 at angle 0 with sx = 2 gives dx
    // = 8, dy = 0.
    const float d = std::isnan(f.distance) ? 0 : bounded(f.distance, -kMaxDistance, kMaxDistance);
    const float a = std::isfinite(f.angle) ? f.angle : 0;
    dx = int(std::lround(bounded(std::cos(a) * d * sx, -kMaxDistance, kMaxDistance)));
    dy = int(std::lround(bounded(std::sin(a) * d * sy, -kMaxDistance, kMaxDistance)));
}

bool hasOffset(const Filter& f) {
    // Kinds whose offset widens filterReach: shadows and gradient glows move by it, and bevels
    // sample on both sides of it.
    return f.kind == Filter::Kind::DropShadow || f.kind == Filter::Kind::Bevel ||
           f.kind == Filter::Kind::GradientGlow || f.kind == Filter::Kind::GradientBevel;
}

// The object's alpha, blurred by the filter's box (and moved by `dx`, `dy`), in `out`.
void blurredAlpha(const Filter& f, const uint8_t* px, int w, int h, std::ptrdiff_t stride, int dx, int dy,
                  float sx, float sy, std::vector<uint8_t>& out, FilterScratch& s) {
    // Zero-filled first, so rows and columns that the offset brings in from outside stay
    // transparent.
    out.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const int from = y - dy;
        if (from < 0 || from >= h)
            continue;
        // Byte 3 of each source pixel is the alpha that gets copied.
        const uint8_t* src = px + from * stride;
        uint8_t* dst = &out[size_t(y) * size_t(w)];
        // Keeps x - dx within the layer: with w = 10 and dx = 3, x runs 3 to 9 reading 0 to 6;
        // with dx = -3, x runs 0 to 6 reading 3 to 9.
        for (int x = std::max(0, dx); x < std::min(w, w + dx); ++x)
            dst[x] = src[(x - dx) * 4 + 3];
    }
    // One channel with a stride of w, its blur widths scaled to device pixels.
    boxBlur(out.data(), w, h, w, 1, f.blurX * sx, f.blurY * sy, f.passes, s.blur);
}

// Scales by the filter's strength, at most 255.
inline int strengthen(int v, int strength256) {
    // strength256 is the strength in 1/256 steps: at 512, 100 becomes 200 and 200 is capped at
    // 255.
    return std::min(255, (v * strength256) >> 8);
}

// The colour of a gradient glow's or bevel's stops at ratio v, straight.
raster::Color gradientAt(const Filter& f, int v) {
    size_t k = 0;
    // k ends at the last stop whose ratio is at most v, counting from stop 0.
    while (k + 1 < f.colors.size() && f.ratios[k + 1] <= v)
        ++k;
    raster::Color c = f.colors[k];
    if (k + 1 < f.colors.size() && f.ratios[k + 1] > f.ratios[k] && v > f.ratios[k]) {
        // t is v's place between the two stops in 1/256ths: with ratios 0 and 255 and reds 0 and
        // 255, v = 128 gives t = 128 and red 127.
        const int t = (v - f.ratios[k]) * 256 / (f.ratios[k + 1] - f.ratios[k]);
        const raster::Color& n = f.colors[k + 1];
        c = {uint8_t(c.r + ((n.r - c.r) * t >> 8)), uint8_t(c.g + ((n.g - c.g) * t >> 8)),
             uint8_t(c.b + ((n.b - c.b) * t >> 8)), uint8_t(c.a + ((n.a - c.a) * t >> 8))};
    } else if (v < f.ratios[0]) {
        c = f.colors[0];
    }
    return c;
}

// A glow or shadow of one colour (or of a gradient, by its strength) under, over or
// instead of the object.
void shadow(const Filter& f, uint8_t* px, int w, int h, std::ptrdiff_t stride, float sx, float sy,
            FilterScratch& s) {
    int dx = 0, dy = 0;
    // A plain glow stays centred; the other kinds in this routine move by the offset.
    if (f.kind == Filter::Kind::DropShadow || f.kind == Filter::Kind::GradientGlow)
        offsetOf(f, sx, sy, dx, dy);
    blurredAlpha(f, px, w, h, stride, dx, dy, sx, sy, s.alpha, s);
    // The strength is bounded to 0..255, then scaled to 1/256 steps: 1.5 becomes 384.
    const int strength = int(bounded(f.strength, 0, 255) * 256);
    // Premultiplied colours by value: one colour faded, or the gradient's stops.
    uint32_t lut[256][4];
    for (int v = 0; v < 256; ++v) {
        raster::Color c = f.color;
        // A gradient takes its alpha from the stops, a single colour fades its alpha by v; each
        // row then premultiplies red, green and blue by that alpha.
        if (f.kind == Filter::Kind::GradientGlow && !f.colors.empty()) {
            c = gradientAt(f, v);
            lut[v][3] = uint32_t(c.a);
        } else {
            lut[v][3] = uint32_t(div255(c.a * v));
        }
        for (int k = 0; k < 3; ++k) {
            const int channel = k == 0 ? c.r : k == 1 ? c.g : c.b;
            lut[v][k] = uint32_t(div255(channel * int(lut[v][3])));
        }
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* p = px + y * stride;
        const uint8_t* a = &s.alpha[size_t(y) * size_t(w)];
        for (int x = 0; x < w; ++x, p += 4) {
            const int sa = p[3];
            // An inner glow grows where the blur has drawn transparency in from outside, and is
            // kept within the object by its alpha; an outer knockout is kept outside it.
            int v = f.inner ? strengthen(255 - a[x], strength) : strengthen(a[x], strength);
            if (f.inner)
                v = div255(v * sa);
            else if (f.knockout)
                v = div255(v * (255 - sa));
            // A gradient glow colours by the strengthened value; fading is its stops' alpha.
            const uint32_t* g = lut[v];
            const int ga = int(g[3]);
            // The glow replaces the pixel.
            if (f.knockout || !f.compositeSource) {
                for (int k = 0; k < 4; ++k)
                    p[k] = uint8_t(g[k]);
            } else if (f.inner) {
                for (int k = 0; k < 4; ++k)
                    p[k] = uint8_t(std::min(255, int(g[k]) + div255(p[k] * (255 - ga))));
            } else {
                for (int k = 0; k < 4; ++k)
                    p[k] = uint8_t(std::min(255, p[k] + div255(int(g[k]) * (255 - sa))));
            }
        }
    }
}

// Light from `angle`: a highlight where the blurred alpha rises towards the light, a
// shadow where it falls, inside the object, outside it, or both.
void bevel(const Filter& f, uint8_t* px, int w, int h, std::ptrdiff_t stride, float sx, float sy,
           FilterScratch& s) {
    int dx = 0, dy = 0;
    offsetOf(f, sx, sy, dx, dy);
    // The alpha is not moved here; the offset instead sets the two points whose difference is the
    // slope.
    blurredAlpha(f, px, w, h, stride, 0, 0, sx, sy, s.alpha, s);
    const int strength = int(bounded(f.strength, 0, 255) * 256);
    auto at = [&](int x, int y) -> int {
        return x >= 0 && y >= 0 && x < w && y < h ? s.alpha[size_t(y) * size_t(w) + size_t(x)] : 0;
    };
    const bool outer = !f.inner && !f.onTop; // neither flag: outside only; onTop: both sides
    // A gradient bevel colours by where the slope falls on its stops: the shadow's end at
    // ratio 0, flat ground at 128, the highlight's end at 255 (premultiplied).
    const bool gradient = f.kind == Filter::Kind::GradientBevel && !f.colors.empty();
    int lut[256][4] = {};
    if (gradient) {
        for (int v = 0; v < 256; ++v) {
            const raster::Color c = gradientAt(f, v);
            lut[v][0] = div255(c.r * c.a);
            lut[v][1] = div255(c.g * c.a);
            lut[v][2] = div255(c.b * c.a);
            lut[v][3] = c.a;
        }
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* p = px + y * stride;
        for (int x = 0; x < w; ++x, p += 4) {
            // Positive where the alpha is higher towards +offset, which gives highlight; negative
            // gives shadow.
            const int d = at(x + dx, y + dy) - at(x - dx, y - dy);
            const int sa = p[3];
            int b[4];
            if (gradient) {
                const int slope = d >= 0 ? strengthen(d, strength) : -strengthen(-d, strength);
                // The slope in -255..255 maps to stops 0..255: -255 gives 0, 0 gives 128, 255
                // gives (511 >> 1) = 255.
                const int* g = lut[(slope + 256) >> 1];
                // Inner bevels keep the object's alpha, outer ones its inverse, and onTop bevels
                // everything.
                const int keep = f.inner ? sa : outer ? 255 - sa : 255;
                for (int k = 0; k < 4; ++k)
                    b[k] = div255(g[k] * keep);
            } else {
                int hv = strengthen(std::max(0, d), strength), sv = strengthen(std::max(0, -d), strength);
                if (f.inner) {
                    hv = div255(hv * sa);
                    sv = div255(sv * sa);
                } else if (outer) {
                    hv = div255(hv * (255 - sa));
                    sv = div255(sv * (255 - sa));
                }
                const raster::Color& hc = f.highlight;
                const raster::Color& sc = f.color;
                // Highlight and shadow are faded by their colours' alphas, premultiplied and
                // added, so b[3] can exceed 255 until the clamps below.
                const int ha = div255(hc.a * hv), sha = div255(sc.a * sv);
                b[0] = div255(hc.r * ha) + div255(sc.r * sha);
                b[1] = div255(hc.g * ha) + div255(sc.g * sha);
                b[2] = div255(hc.b * ha) + div255(sc.b * sha);
                b[3] = ha + sha;
            }
            if (f.knockout || !f.compositeSource) {
                for (int k = 0; k < 4; ++k)
                    p[k] = uint8_t(std::min(255, b[k]));
            } else if (outer) {
                for (int k = 0; k < 4; ++k)
                    p[k] = uint8_t(std::min(255, p[k] + div255(b[k] * (255 - sa))));
            } else {
                for (int k = 0; k < 4; ++k)
                    p[k] = uint8_t(std::min(255, b[k] + div255(p[k] * (255 - std::min(255, b[3])))));
            }
        }
    }
}

// Unpremultiplies each pixel, applies a 4 by 5 row-major matrix whose fifth column is an offset,
// bounds and rounds the result, then premultiplies again. Non-finite entries count as 0.
void colorMatrix(const Filter& f, uint8_t* px, int w, int h, std::ptrdiff_t stride) {
    float m[20];
    for (int i = 0; i < 20; ++i)
        m[i] = std::isfinite(f.colorMatrix[i]) ? f.colorMatrix[i] : 0;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = px + y * stride;
        for (int x = 0; x < w; ++x, p += 4) {
            const int a = p[3];
            float c[4] = {0, 0, 0, float(a)};
            if (a > 0)
                for (int k = 0; k < 3; ++k)
                    c[k] = std::min(255.0f, float(p[k]) * 255.0f / float(a));
            float o[4];
            for (int r = 0; r < 4; ++r)
                o[r] = std::clamp(m[r * 5] * c[0] + m[r * 5 + 1] * c[1] + m[r * 5 + 2] * c[2] +
                                      m[r * 5 + 3] * c[3] + m[r * 5 + 4],
                                  0.0f, 255.0f);
            const int na = int(o[3] + 0.5f);
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(div255(int(o[k] + 0.5f) * na));
            p[3] = uint8_t(na);
        }
    }
}

// Matrices larger than this are left undone: their cost grows with the matrix.
constexpr int kMaxConvolutionSide = 15;

void convolution(const Filter& f, uint8_t* px, int w, int h, std::ptrdiff_t stride, FilterScratch& s) {
    // An unusable size leaves the layer as it is.
    if (f.matrixX <= 0 || f.matrixY <= 0 || f.matrixX > kMaxConvolutionSide ||
        f.matrixY > kMaxConvolutionSide || f.matrix.size() != size_t(f.matrixX) * size_t(f.matrixY))
        return;
    // A zero or non-finite divisor counts as 1.
    const float divisor = std::isfinite(f.divisor) && f.divisor != 0 ? f.divisor : 1;
    const float bias = std::isfinite(f.bias) ? f.bias : 0;
    // Straight colours of the whole layer first: the sums read neighbours not yet changed.
    s.pixels.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = px + y * stride;
        uint8_t* q = &s.pixels[size_t(y) * size_t(w) * 4];
        for (int x = 0; x < w; ++x, p += 4, q += 4) {
            const int a = p[3];
            for (int k = 0; k < 3; ++k)
                q[k] = a > 0 ? uint8_t(std::min(255, (p[k] * 255 + a / 2) / a)) : 0;
            q[3] = uint8_t(a);
        }
    }
    const uint8_t def[4] = {f.defaultColor.r, f.defaultColor.g, f.defaultColor.b, f.defaultColor.a};
    const int cx = f.matrixX / 2, cy = f.matrixY / 2;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = px + y * stride;
        for (int x = 0; x < w; ++x, p += 4) {
            float sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < f.matrixY; ++j) {
                for (int i = 0; i < f.matrixX; ++i) {
                    int sxp = x + i - cx, syp = y + j - cy;
                    const uint8_t* q = def;
                    // Outside the layer, clamp repeats the nearest edge pixel; otherwise the
                    // default colour is used.
                    if (f.clamp || (sxp >= 0 && syp >= 0 && sxp < w && syp < h)) {
                        sxp = std::clamp(sxp, 0, w - 1);
                        syp = std::clamp(syp, 0, h - 1);
                        q = &s.pixels[(size_t(syp) * size_t(w) + size_t(sxp)) * 4];
                    }
                    const float k = std::isfinite(f.matrix[size_t(j * f.matrixX + i)])
                                        ? f.matrix[size_t(j * f.matrixX + i)]
                                        : 0;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += k * float(q[c]);
                }
            }
            const uint8_t* self = &s.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            int o[4];
            for (int c = 0; c < 4; ++c)
                o[c] = int(std::clamp(sum[c] / divisor + bias, 0.0f, 255.0f) + 0.5f);
            // preserveAlpha keeps the pixel's own alpha rather than the convolved one.
            if (f.preserveAlpha)
                o[3] = self[3];
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(div255(o[k] * o[3]));
            p[3] = uint8_t(o[3]);
        }
    }
}

} // namespace

bool parseFilter(uint8_t id, std::span<const uint8_t> data, Filter& out) {
    // The id is taken directly as the Kind; anything past GradientBevel is rejected.
    if (id > uint8_t(Filter::Kind::GradientBevel))
        return false;
    Bytes r(data);
    Filter f;
    f.kind = Filter::Kind(id);
    // Bits 0x80, 0x40 and 0x20 are inner, knockout and compositeSource; bevel kinds also take
    // onTop from 0x10 and so have only four bits left for passes.
    auto flags = [&](bool fourPassBits) {
        const uint8_t b = r.u8();
        f.inner = b & 0x80;
        f.knockout = b & 0x40;
        f.compositeSource = b & 0x20;
        if (fourPassBits)
            f.onTop = b & 0x10;
        f.passes = fourPassBits ? (b & 0x0f) : (b & 0x1f);
    };
    switch (f.kind) {
    case Filter::Kind::DropShadow:
        f.color = r.rgba();
        f.blurX = r.fixed16();
        f.blurY = r.fixed16();
        f.angle = r.fixed16();
        f.distance = r.fixed16();
        f.strength = r.fixed8();
        flags(false);
        break;
    case Filter::Kind::Blur:
        f.blurX = r.fixed16();
        f.blurY = r.fixed16();
        // The pass count is the top five bits.
        f.passes = r.u8() >> 3;
        break;
    case Filter::Kind::Glow:
        f.color = r.rgba();
        f.blurX = r.fixed16();
        f.blurY = r.fixed16();
        f.strength = r.fixed8();
        flags(false);
        break;
    case Filter::Kind::Bevel:
        // The highlight comes first, whatever the format's documents say.
        f.highlight = r.rgba();
        f.color = r.rgba();
        f.blurX = r.fixed16();
        f.blurY = r.fixed16();
        f.angle = r.fixed16();
        f.distance = r.fixed16();
        f.strength = r.fixed8();
        flags(true);
        break;
    case Filter::Kind::GradientGlow:
    case Filter::Kind::GradientBevel: {
        // n colours come first, then n ratios, so colors and ratios always have the same length.
        const int n = r.u8();
        for (int i = 0; i < n; ++i)
            f.colors.push_back(r.rgba());
        for (int i = 0; i < n; ++i)
            f.ratios.push_back(r.u8());
        f.blurX = r.fixed16();
        f.blurY = r.fixed16();
        f.angle = r.fixed16();
        f.distance = r.fixed16();
        f.strength = r.fixed8();
        flags(true);
        break;
    }
    case Filter::Kind::Convolution: {
        f.matrixX = r.u8();
        f.matrixY = r.u8();
        f.divisor = r.f32();
        f.bias = r.f32();
        // Stops once the reads have run out, so a short record does not grow the matrix to its
        // claimed size.
        for (int i = 0; i < f.matrixX * f.matrixY && r.ok(); ++i)
            f.matrix.push_back(r.f32());
        f.defaultColor = r.rgba();
        const uint8_t b = r.u8();
        f.clamp = b & 0x02;
        f.preserveAlpha = b & 0x01;
        break;
    }
    case Filter::Kind::ColorMatrix:
        for (float& v : f.colorMatrix)
            v = r.f32();
        break;
    }
    // A truncated record leaves out unchanged.
    if (!r.ok())
        return false;
    // A gradient bevel's first stop stands as the shadow colour and its last as the highlight.
    if (f.kind == Filter::Kind::GradientBevel && !f.colors.empty()) {
        f.color = f.colors.front();
        f.highlight = f.colors.back();
    }
    // Bounds the cost of every later blur.
    f.passes = std::clamp(f.passes, 0, kMaxBlurPasses);
    out = std::move(f);
    return true;
}

int filterReach(const Filter& f, float sx, float sy) {
    // Inner glows and shadows add nothing outside the object but read that far around
    // each pixel: a layer cut closer would change them.
    switch (f.kind) {
    case Filter::Kind::ColorMatrix:
        return 0;
    case Filter::Kind::Convolution:
        // A 5 by 3 matrix gives 5 / 2 + 1 = 3; sides past the limit count as the limit.
        return std::min(std::max(f.matrixX, f.matrixY), kMaxConvolutionSide) / 2 + 1;
    default:
        break;
    }
    // Each pass spreads the result by its box again.
    const int reach = f.passes * std::max(blurReach(f.blurX * sx), blurReach(f.blurY * sy));
    int dx = 0, dy = 0;
    if (hasOffset(f))
        offsetOf(f, sx, sy, dx, dy);
    return reach + std::max(std::abs(dx), std::abs(dy));
}

void applyFilter(const Filter& f, uint8_t* px, int w, int h, std::ptrdiff_t stride, float sx, float sy,
                 FilterScratch& s) {
    if (!px || w <= 0 || h <= 0)
        return;
    switch (f.kind) {
    case Filter::Kind::Blur:
        // The Blur filter blurs all four channels of the layer in place.
        boxBlur(px, w, h, stride, 4, f.blurX * sx, f.blurY * sy, f.passes, s.blur);
        break;
    case Filter::Kind::DropShadow:
    case Filter::Kind::Glow:
    case Filter::Kind::GradientGlow:
        shadow(f, px, w, h, stride, sx, sy, s);
        break;
    case Filter::Kind::Bevel:
    case Filter::Kind::GradientBevel:
        bevel(f, px, w, h, stride, sx, sy, s);
        break;
    case Filter::Kind::ColorMatrix:
        colorMatrix(f, px, w, h, stride);
        break;
    case Filter::Kind::Convolution:
        convolution(f, px, w, h, stride, s);
        break;
    }
}

} // namespace vexlo::swf::render::filters
