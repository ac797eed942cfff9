#include "swf/render/raster/bitmap_shader.h"

#include "swf/render/raster/bitmap_avx2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexlo::swf::render::raster {

namespace {

inline std::uint32_t load(const std::uint32_t* p, int i) {
    std::uint32_t v;
    std::memcpy(&v, p + i, 4);
    return v;
}

// (p * (256 - w) + q * w) / 256 per byte, w in 0..256.
inline std::uint32_t lerp(std::uint32_t p, std::uint32_t q, std::uint32_t w) {
    const std::uint32_t iw = 256 - w;
    const std::uint32_t rb = (((p & 0x00FF00FFu) * iw + (q & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((p >> 8) & 0x00FF00FFu) * iw + ((q >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

// Bounded so that the integer conversions cannot overflow; NaN becomes 0.
inline float bound(float v) {
    constexpr float lim = 1073741824.0f;
    return v > -lim ? (v < lim ? v : lim) : (v == v ? -lim : 0.0f);
}

inline int wrap(int i, int n) {
    i %= n;
    return i < 0 ? i + n : i;
}

inline std::uint8_t clampByte(float v) {
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<std::uint8_t>(v + 0.5f);
}

} // namespace

bool BitmapShader::prepare(const BitmapPaint& b) {
    if (!b.pixels || b.width <= 0 || b.height <= 0)
        return false;
    Matrix inv;
    if (!b.toDevice.invert(&inv))
        return false;
    pixels_ = reinterpret_cast<const std::uint32_t*>(static_cast<const void*>(b.pixels));
    w_ = b.width;
    h_ = b.height;
    stride_ = b.rowPixels > 0 ? b.rowPixels : b.width;
    if (stride_ < w_)
        return false;
    inv_ = inv;
    repeat_ = b.repeat;
    smooth_ = b.smooth;
    cx_ = b.cx;
    hasCx_ = !b.cx.isIdentity();
#if defined(VEXLO_RASTER_AVX2)
    // The eight-pixel sampler indexes with 32-bit lanes.
    simd_ = avx2::available() && static_cast<std::int64_t>(stride_) * h_ < (std::int64_t{1} << 31);
#endif
    return true;
}

template <bool Repeat, bool Smooth> void BitmapShader::sample(int x, int y, int n, std::uint32_t* out) const {
    const Matrix& m = inv_;
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    // Bilinear sampling weighs the four pixels whose centres surround the point.
    const float off = Smooth ? 0.5f : 0.0f;
    const float ux = m.a * px + m.c * py + m.tx - off;
    const float uy = m.b * px + m.d * py + m.ty - off;
    const int w = w_, h = h_;
    int i = 0;
#if defined(VEXLO_RASTER_AVX2)
    if (simd_)
        i = avx2::sampleBitmap<Repeat, Smooth>(pixels_, w, h, stride_, ux, uy, m.a, m.b, n, out);
#endif
    for (; i < n; ++i) {
        // From the pixel index rather than summed, so long spans do not drift.
        const float fi = static_cast<float>(i);
        const float u = bound(ux + m.a * fi), v = bound(uy + m.b * fi);
        const float fu = std::floor(u), fv = std::floor(v);
        int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
        if constexpr (!Smooth) {
            if constexpr (Repeat) {
                x0 = wrap(x0, w);
                y0 = wrap(y0, h);
            } else {
                x0 = std::clamp(x0, 0, w - 1);
                y0 = std::clamp(y0, 0, h - 1);
            }
            out[i] = load(pixels_ + static_cast<std::ptrdiff_t>(y0) * stride_, x0);
        } else {
            const auto wx = static_cast<std::uint32_t>((u - fu) * 256.0f);
            const auto wy = static_cast<std::uint32_t>((v - fv) * 256.0f);
            int x1 = x0 + 1, y1 = y0 + 1;
            if constexpr (Repeat) {
                x0 = wrap(x0, w);
                y0 = wrap(y0, h);
                x1 = x0 + 1 == w ? 0 : x0 + 1;
                y1 = y0 + 1 == h ? 0 : y0 + 1;
            } else {
                x0 = std::clamp(x0, 0, w - 1);
                x1 = std::clamp(x1, 0, w - 1);
                y0 = std::clamp(y0, 0, h - 1);
                y1 = std::clamp(y1, 0, h - 1);
            }
            const std::uint32_t* r0 = pixels_ + static_cast<std::ptrdiff_t>(y0) * stride_;
            const std::uint32_t* r1 = pixels_ + static_cast<std::ptrdiff_t>(y1) * stride_;
            const std::uint32_t top = lerp(load(r0, x0), load(r0, x1), std::min(wx, 256u));
            const std::uint32_t bottom = lerp(load(r1, x0), load(r1, x1), std::min(wx, 256u));
            out[i] = lerp(top, bottom, std::min(wy, 256u));
        }
    }
}

void BitmapShader::transform(std::uint32_t* out, int n) const {
    for (int i = 0; i < n; ++i) {
        const std::uint32_t p = out[i];
        const unsigned a = p >> 24;
        if (a == 0 && cx_.rAdd <= 0 && cx_.gAdd <= 0 && cx_.bAdd <= 0 && cx_.aAdd <= 0)
            continue;
        // Colour transforms act on straight colours.
        const float k = a ? 255.0f / static_cast<float>(a) : 0.0f;
        const Color c{clampByte(static_cast<float>(p & 0xFF) * k),
                      clampByte(static_cast<float>((p >> 8) & 0xFF) * k),
                      clampByte(static_cast<float>((p >> 16) & 0xFF) * k), static_cast<std::uint8_t>(a)};
        const Color t = cx_.apply(c);
        const float ka = static_cast<float>(t.a) / 255.0f;
        out[i] = clampByte(t.r * ka) | (std::uint32_t{clampByte(t.g * ka)} << 8) |
                 (std::uint32_t{clampByte(t.b * ka)} << 16) | (std::uint32_t{t.a} << 24);
    }
}

void BitmapShader::shade(int x, int y, int n, std::uint32_t* out) const {
    if (repeat_) {
        if (smooth_)
            sample<true, true>(x, y, n, out);
        else
            sample<true, false>(x, y, n, out);
    } else {
        if (smooth_)
            sample<false, true>(x, y, n, out);
        else
            sample<false, false>(x, y, n, out);
    }
    if (hasCx_)
        transform(out, n);
}

bool Shader::prepare(const Paint& p, int rowOffset) {
    rowOffset_ = rowOffset;
    isBitmap_ = p.kind == Paint::Kind::Bitmap;
    if (isBitmap_)
        return bitmap_.prepare(p.bitmap);
    return p.kind == Paint::Kind::Gradient && gradient_.prepare(p.gradient);
}

} // namespace vexlo::swf::render::raster
