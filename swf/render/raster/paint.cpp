#include "swf/render/raster/paint.h"

#include "swf/render/raster/gradient_avx2.h"
#include "swf/render/raster/gradient_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlo::swf::render::raster {

namespace {

std::uint8_t clampByte(float v) {
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<std::uint8_t>(v + 0.5f);
}

std::uint32_t premultiply(float r, float g, float b, float a) {
    const std::uint8_t a8 = clampByte(a);
    const float k = static_cast<float>(a8) / 255.0f;
    return clampByte(r * k) | (std::uint32_t{clampByte(g * k)} << 8) |
           (std::uint32_t{clampByte(b * k)} << 16) | (std::uint32_t{a8} << 24);
}

float toLinear(float c) {
    c /= 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float fromLinear(float c) {
    c = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return c * 255.0f;
}

} // namespace

Color ColorTransform::apply(Color c) const {
    return {clampByte(c.r * rMul + rAdd), clampByte(c.g * gMul + gAdd), clampByte(c.b * bMul + bAdd),
            clampByte(c.a * aMul + aAdd)};
}

bool ColorTransform::isIdentity() const {
    return rMul == 1 && gMul == 1 && bMul == 1 && aMul == 1 && rAdd == 0 && gAdd == 0 && bAdd == 0 &&
           aAdd == 0;
}

ColorTransform ColorTransform::operator*(const ColorTransform& in) const {
    return {in.rMul * rMul,        in.gMul * gMul,        in.bMul * bMul,        in.aMul * aMul,
            in.rAdd * rMul + rAdd, in.gAdd * gMul + gAdd, in.bAdd * bMul + bAdd, in.aAdd * aMul + aAdd};
}

ColorTransform ColorTransform::fromSwf(int rm, int gm, int bm, int am, int ra, int ga, int ba, int aa) {
    return {rm / 256.0f,
            gm / 256.0f,
            bm / 256.0f,
            am / 256.0f,
            static_cast<float>(ra),
            static_cast<float>(ga),
            static_cast<float>(ba),
            static_cast<float>(aa)};
}

void Gradient::addStop(std::uint8_t ratio, Color color) {
    if (stopCount < kMaxGradientStops)
        stops[static_cast<std::size_t>(stopCount++)] = {ratio, color};
}

Paint Paint::solid(Color c) {
    Paint p;
    p.color = c;
    return p;
}

Paint Paint::fromGradient(const Gradient& g) {
    Paint p;
    p.kind = Kind::Gradient;
    p.gradient = g;
    return p;
}

Paint Paint::fromBitmap(const BitmapPaint& b) {
    Paint p;
    p.kind = Kind::Bitmap;
    p.bitmap = b;
    return p;
}

Paint Paint::transformed(const ColorTransform& cx) const {
    Paint p = *this;
    if (kind == Kind::Solid) {
        p.color = cx.apply(color);
    } else if (kind == Kind::Bitmap) {
        p.bitmap.cx = cx * bitmap.cx;
    } else {
        for (int i = 0; i < p.gradient.stopCount; ++i)
            p.gradient.stops[static_cast<std::size_t>(i)].color =
                cx.apply(gradient.stops[static_cast<std::size_t>(i)].color);
    }
    return p;
}

bool GradientLut::prepare(const Gradient& g) {
    const int count = std::clamp(g.stopCount, 0, kMaxGradientStops);
    if (count == 0)
        return false;
    Matrix inv;
    if (!g.toDevice.invert(&inv))
        return false;
    constexpr float k = 1.0f / kGradientSquareHalf;
    inv_ = Matrix::scale(k, k) * inv;
    type_ = g.type;
    spread_ = g.spread;
    focal_ = std::isfinite(g.focal) ? std::clamp(g.focal, -0.98f, 0.98f) : 0.0f;
    bool same = builtCount_ == count && builtInterp_ == g.interpolation;
    for (int i = 0; same && i < count; ++i) {
        const auto& a = builtStops_[static_cast<std::size_t>(i)];
        const auto& b = g.stops[static_cast<std::size_t>(i)];
        same = a.ratio == b.ratio && a.color == b.color;
    }
    if (!same)
        buildRamp(g);
    return true;
}

void GradientLut::buildRamp(const Gradient& g) {
    const int count = std::clamp(g.stopCount, 0, kMaxGradientStops);
    std::array<GradientStop, kMaxGradientStops> s{};
    std::copy(g.stops.begin(), g.stops.begin() + count, s.begin());
    std::stable_sort(s.begin(), s.begin() + count,
                     [](const GradientStop& a, const GradientStop& b) { return a.ratio < b.ratio; });
    const bool lin = g.interpolation == Interpolation::LinearRgb;
    struct F {
        float r, g, b, a;
    };
    std::array<F, kMaxGradientStops> f{};
    for (int i = 0; i < count; ++i) {
        const Color c = s[static_cast<std::size_t>(i)].color;
        f[static_cast<std::size_t>(i)] = lin ? F{toLinear(c.r), toLinear(c.g), toLinear(c.b), float(c.a)}
                                             : F{float(c.r), float(c.g), float(c.b), float(c.a)};
    }
    const auto ratio = [&s](int i) { return static_cast<int>(s[static_cast<std::size_t>(i)].ratio); };
    int seg = 0;
    for (int i = 0; i < 256; ++i) {
        F c;
        if (i <= ratio(0)) {
            c = f[0];
        } else if (i >= ratio(count - 1)) {
            c = f[static_cast<std::size_t>(count - 1)];
        } else {
            // ratio(0) < i < ratio(count - 1): some stop pair brackets i.
            while (ratio(seg + 1) <= i)
                ++seg;
            const F& a = f[static_cast<std::size_t>(seg)];
            const F& b = f[static_cast<std::size_t>(seg + 1)];
            const float t = float(i - ratio(seg)) / float(ratio(seg + 1) - ratio(seg));
            c = {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
        }
        if (lin)
            c = {fromLinear(c.r), fromLinear(c.g), fromLinear(c.b), c.a};
        ramp_[static_cast<std::size_t>(i)] = premultiply(c.r, c.g, c.b, c.a);
    }
    builtStops_ = g.stops;
    for (int i = count; i < kMaxGradientStops; ++i)
        builtStops_[static_cast<std::size_t>(i)] = {};
    builtCount_ = count;
    builtInterp_ = g.interpolation;
}

namespace {

template <Spread S> inline int rampIndex(float t) {
    if constexpr (S == Spread::Repeat) {
        t -= std::floor(t);
    } else if constexpr (S == Spread::Reflect) {
        t = std::fabs(t);
        t -= 2.0f * std::floor(t * 0.5f);
        if (t > 1.0f)
            t = 2.0f - t;
    }
    if (!(t > 0.0f))
        return 0;
    if (t >= 1.0f)
        return 255;
    return static_cast<int>(t * 255.0f + 0.5f);
}

#if defined(__SSE2__)
// The ramp indices of four gradient positions t, with the spread applied.
template <Spread S> inline __m128i rampIndex4(__m128 t) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    // Bounded first: beyond 2^22 a float has no fraction left, and the integer
    // conversions below must not overflow. NaN becomes 0 in the max.
    const __m128 lim = _mm_set1_ps(4194304.0f);
    if constexpr (S == Spread::Repeat) {
        t = _mm_min_ps(_mm_max_ps(t, _mm_sub_ps(zero, lim)), lim);
        __m128 f = _mm_cvtepi32_ps(_mm_cvttps_epi32(t));
        f = _mm_sub_ps(f, _mm_and_ps(_mm_cmpgt_ps(f, t), one)); // floor
        t = _mm_sub_ps(t, f);
    } else if constexpr (S == Spread::Reflect) {
        t = _mm_andnot_ps(_mm_set1_ps(-0.0f), t);
        t = _mm_min_ps(_mm_max_ps(t, zero), lim);
        const __m128 pairs = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(t, _mm_set1_ps(0.5f))));
        t = _mm_sub_ps(t, _mm_mul_ps(pairs, two));
        t = _mm_min_ps(t, _mm_sub_ps(two, t));
    }
    t = _mm_min_ps(_mm_max_ps(t, zero), one);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

inline void gather4(const std::uint32_t* ramp, __m128i idx, std::uint32_t* out) {
    alignas(16) std::int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
    out[0] = ramp[i[0]];
    out[1] = ramp[i[1]];
    out[2] = ramp[i[2]];
    out[3] = ramp[i[3]];
}

// The gradient positions t of the four pixels from i on, as shadeSpread computes them.
inline __m128 position4(GradientType type, float focal, __m128 vux, __m128 vuy, __m128 ma, __m128 mb, int i) {
    const __m128 fi = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), _mm_set_ps(3, 2, 1, 0));
    const __m128 u = _mm_add_ps(vux, _mm_mul_ps(ma, fi));
    if (type == GradientType::Linear)
        return _mm_mul_ps(_mm_add_ps(u, _mm_set1_ps(1.0f)), _mm_set1_ps(0.5f));
    const __m128 v = _mm_add_ps(vuy, _mm_mul_ps(mb, fi));
    if (type == GradientType::Radial)
        return _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v)));
    const __m128 dx = _mm_sub_ps(u, _mm_set1_ps(focal));
    const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(v, v));
    const __m128 fd = _mm_mul_ps(_mm_set1_ps(focal), dx);
    const __m128 den = _mm_sub_ps(
        _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(fd, fd), _mm_mul_ps(d2, _mm_set1_ps(1.0f - focal * focal)))), fd);
    const __m128 ok = _mm_cmpgt_ps(den, _mm_setzero_ps());
    return _mm_and_ps(ok, _mm_div_ps(d2, _mm_or_ps(den, _mm_andnot_ps(ok, _mm_set1_ps(1.0f)))));
}
#endif

template <Spread S>
void shadeSpread(GradientType type, const Matrix& m, float focal, const std::uint32_t* ramp, int x, int y,
                 int n, std::uint32_t* out) {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float ux = m.a * px + m.c * py + m.tx;
    const float uy = m.b * px + m.d * py + m.ty;
    if (type == GradientType::Linear && std::fabs(m.a) * static_cast<float>(n) < 1.0f / 1024) {
        // Constant along the run (a vertical gradient): one ramp entry for all of it.
        const std::uint32_t c = ramp[rampIndex<S>((ux + 1.0f) * 0.5f)];
        std::fill(out, out + n, c);
        return;
    }
    // Positions are computed from the pixel index rather than summed, so long spans do
    // not drift.
    int i = 0;
#if defined(VEXLO_RASTER_AVX2)
    if (avx2::available())
        i = avx2::shade<S>(type, focal, ux, uy, m.a, m.b, ramp, n, out);
#endif
#if defined(__SSE2__)
    const __m128 ma = _mm_set1_ps(m.a), mb = _mm_set1_ps(m.b);
    const __m128 vux = _mm_set1_ps(ux), vuy = _mm_set1_ps(uy);
    for (; i + 4 <= n; i += 4)
        gather4(ramp, rampIndex4<S>(position4(type, focal, vux, vuy, ma, mb, i)), out + i);
#endif
    switch (type) {
    case GradientType::Linear:
        for (; i < n; ++i) {
            const float u = ux + m.a * static_cast<float>(i);
            out[i] = ramp[rampIndex<S>((u + 1.0f) * 0.5f)];
        }
        break;
    case GradientType::Radial:
        for (; i < n; ++i) {
            const float fi = static_cast<float>(i);
            const float u = ux + m.a * fi, v = uy + m.b * fi;
            out[i] = ramp[rampIndex<S>(std::sqrt(u * u + v * v))];
        }
        break;
    case GradientType::Focal: {
        // t = |P - F| / |Q - F| with Q where the ray from the focal point F through P meets
        // the unit circle.
        const float k = 1.0f - focal * focal;
        for (; i < n; ++i) {
            const float fi = static_cast<float>(i);
            const float dx = ux + m.a * fi - focal, dy = uy + m.b * fi;
            const float d2 = dx * dx + dy * dy;
            const float fd = focal * dx;
            const float den = -fd + std::sqrt(fd * fd + d2 * k);
            out[i] = ramp[rampIndex<S>(den > 0 ? d2 / den : 0.0f)];
        }
        break;
    }
    }
}

} // namespace

std::uint32_t GradientLut::colorAt(int x, int y) const {
    std::uint32_t c = 0;
    shade(x, y, 1, &c);
    return c;
}

bool GradientLut::constantAlongRows(int width) const {
    return type_ == GradientType::Linear && std::fabs(inv_.a) * static_cast<float>(width) < 1.0f / 1024;
}

bool GradientLut::constantDownColumns() const {
    return type_ == GradientType::Linear && inv_.c == 0;
}

bool GradientLut::visibleSpan(int y, int& x0, int& x1) const {
    if (type_ != GradientType::Radial || spread_ != Spread::Pad || ramp_[255] != 0)
        return x1 > x0;
    // Pixel centres px on the row where |inv(px, py)| <= 1, a little more for rounding:
    // a quadratic A px^2 + B px + C <= 0.
    const double py = y + 0.5;
    const double u0 = double(inv_.c) * py + inv_.tx, v0 = double(inv_.d) * py + inv_.ty;
    const double a = double(inv_.a) * inv_.a + double(inv_.b) * inv_.b;
    const double b = 2 * (double(inv_.a) * u0 + double(inv_.b) * v0);
    const double r = 1.01;
    const double c = u0 * u0 + v0 * v0 - r * r;
    if (!(a > 0))
        return x1 > x0;
    const double disc = b * b - 4 * a * c;
    if (!std::isfinite(disc))
        return x1 > x0;
    if (disc < 0)
        return false;
    const double root = std::sqrt(disc);
    const double lo = (-b - root) / (2 * a) - 0.5, hi = (-b + root) / (2 * a) - 0.5;
    // Pixels whose centre lies inside, one more on each side.
    if (lo > x0 + 1.0)
        x0 = static_cast<int>(std::min(std::floor(lo) - 1, static_cast<double>(x1)));
    if (hi < x1 - 2.0)
        x1 = static_cast<int>(std::max(std::ceil(hi) + 2, static_cast<double>(x0)));
    return x1 > x0;
}

void GradientLut::shade(int x, int y, int n, std::uint32_t* out) const {
    switch (spread_) {
    case Spread::Pad:
        shadeSpread<Spread::Pad>(type_, inv_, focal_, ramp_.data(), x, y, n, out);
        break;
    case Spread::Reflect:
        shadeSpread<Spread::Reflect>(type_, inv_, focal_, ramp_.data(), x, y, n, out);
        break;
    case Spread::Repeat:
        shadeSpread<Spread::Repeat>(type_, inv_, focal_, ramp_.data(), x, y, n, out);
        break;
    }
}

} // namespace vexlo::swf::render::raster
