#include "swf/render/filters/blur.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "swf/render/filters/blur_avx2.h"
#include "swf/render/filters/blur_avx512.h"
#include "swf/render/filters/blur_box.h"
#include "swf/render/filters/blur_sse2.h"

namespace vexlo::swf::render::filters {

namespace {

using detail::Box;

enum class Isa : uint8_t { Scalar, Sse2, Avx2, Avx512 };

Isa chooseIsa(BlurPath path) {
    if (path == BlurPath::Scalar)
        return Isa::Scalar;
#if defined(VEXLO_BLUR_AVX512)
    if ((path == BlurPath::Auto || path == BlurPath::Avx512) && avx512::available())
        return Isa::Avx512;
#endif
#if defined(VEXLO_BLUR_AVX2)
    if ((path == BlurPath::Auto || path == BlurPath::Avx2 || path == BlurPath::Avx512) && avx2::available())
        return Isa::Avx2;
#endif
#if defined(VEXLO_BLUR_SSE2)
    return Isa::Sse2;
#else
    return Isa::Scalar;
#endif
}

// Blurs `count` pixels of C channels from `in` to `p` (which may be `in`) in 32-bit sums.
template <int C> void rowScalar32(const uint8_t* in, uint8_t* p, int count, const Box& box, uint8_t* line) {
    std::memcpy(line, in, size_t(count) * C);
    const int r = box.full;
    uint32_t sum[C] = {};
    for (int i = 0; i < std::min(r, count); ++i)
        for (int c = 0; c < C; ++c)
            sum[c] += line[i * C + c];
    auto at = [&](int i, int c) -> uint32_t { return i >= 0 && i < count ? line[i * C + c] : 0; };
    // Near the ends the window runs past the row; in between every access is in it.
    const int lo = std::min(count, r + 1), hi = std::max(lo, count - r - 1);
    auto step = [&](int i, auto get) {
        for (int c = 0; c < C; ++c) {
            sum[c] += get(i + r, c);
            p[i * C + c] = box.divide(sum[c] * 256 + box.frac * (get(i - r - 1, c) + get(i + r + 1, c)));
            sum[c] -= get(i - r, c);
        }
    };
    for (int i = 0; i < lo; ++i)
        step(i, at);
    const uint8_t* l = line;
    for (int i = lo; i < hi; ++i)
        step(i, [l](int k, int c) -> uint32_t { return l[k * C + c]; });
    for (int i = hi; i < count; ++i)
        step(i, at);
}

// The same in 16-bit lanes: the row padded with transparent pixels, its running sums, and
// a box's sum as the difference of two of them.
void row16(const uint8_t* in, uint8_t* out, int count, int C, const Box& box, Isa isa, BlurScratch& s) {
    const int pad = (box.full + 1) * C, n = count * C;
    const int total = (n + 2 * pad + 15) & ~15;
    s.prefix.resize(size_t(total));
    uint16_t* qp = s.prefix.data();
    const uint8_t* vp = nullptr;
    if (box.b || isa == Isa::Scalar) {
        // The partial pixels are read from a copy with the transparent margins.
        s.line.resize(size_t(total));
        uint8_t* line = s.line.data();
        std::memset(line, 0, size_t(pad));
        std::memcpy(line + pad, in, size_t(n));
        std::memset(line + pad + n, 0, size_t(total - pad - n));
        vp = line;
    }
    // Sums over the row itself (the margins add nothing): none before it, the last ones after.
    std::fill(qp, qp + pad, uint16_t(0));
    const int whole = isa == Isa::Scalar ? 0 : n & ~15;
    int t = 0;
#if defined(VEXLO_BLUR_AVX512)
    if (isa == Isa::Avx512)
        t = avx512::prefix(in, qp + pad, whole, C);
#endif
#if defined(VEXLO_BLUR_AVX2)
    if (isa == Isa::Avx2)
        t = avx2::prefix(in, qp + pad, whole, C);
#endif
#if defined(VEXLO_BLUR_SSE2)
    if (isa == Isa::Sse2)
        t = sse2::prefix(in, qp + pad, whole, C);
#endif
    detail::prefixScalar16(in, qp + pad, t, n, C);
    for (int k = pad + n; k < total; ++k) // n >= C
        qp[k] = qp[k - C];
    const detail::RowLanes lanes{vp, qp, (2 * box.full + 1) * C, (2 * box.full + 2) * C};
    int done = 0;
#if defined(VEXLO_BLUR_AVX512)
    if (isa == Isa::Avx512)
        done = avx512::row(lanes, out, n, box);
#endif
#if defined(VEXLO_BLUR_AVX2)
    if (isa == Isa::Avx2)
        done = avx2::row(lanes, out, n, box);
#endif
#if defined(VEXLO_BLUR_SSE2)
    if (isa == Isa::Sse2)
        done = sse2::row(lanes, out, n, box);
#endif
    detail::rowScalar16(lanes, out, done, n, box);
}

void column32(uint32_t* sums, const detail::ColumnRows& c, uint8_t* out, int n, const Box& box) {
    for (int k = 0; k < n; ++k) {
        const uint32_t sum = sums[k] + c.add[k];
        out[k] = box.divide(sum * 256 + box.frac * (uint32_t(c.before[k]) + c.after[k]));
        sums[k] = sum - c.sub[k];
    }
}

void column16(uint16_t* sums, const detail::ColumnRows& c, uint8_t* out, int n, const Box& box, Isa isa) {
    int done = 0;
#if defined(VEXLO_BLUR_AVX512)
    if (isa == Isa::Avx512)
        done = avx512::column(sums, c, out, n, box);
#endif
#if defined(VEXLO_BLUR_AVX2)
    if (isa == Isa::Avx2)
        done = avx2::column(sums, c, out, n, box);
#endif
#if defined(VEXLO_BLUR_SSE2)
    if (isa == Isa::Sse2)
        done = sse2::column(sums, c, out, n, box);
#endif
    detail::columnScalar16(sums, c, out, done, n, box);
}

// One pass: a horizontal box into a ring of the rows the vertical box spans, whose sums
// give each output row as soon as the rows below it have come in.
struct Stage {
    Box bx{1}, by{1};
    bool alongX = false, alongY = false, x16 = false, y16 = false;
    int rows = 0; // in the ring
    uint8_t* ring = nullptr;
    uint16_t* sums16 = nullptr;
    uint32_t* sums32 = nullptr;
    uint8_t* out = nullptr; // an output row on its way to the next pass
    int pushed = 0, next = 0;
};

class Pipeline {
public:
    Pipeline(uint8_t* px, int width, int height, std::ptrdiff_t stride, int channels, Isa isa, BlurScratch& s)
        : px_(px), height_(height), width_(width), stride_(stride), channels_(channels),
          rowBytes_(width * channels), isa_(isa), s_(s) {}

    // Rows a pass's ring holds: those its vertical box spans, with the partial ones if any.
    int ringRows(const Box& by) const { return std::min(2 * by.full + (by.frac ? 3 : 1), height_); }
    size_t ringBytes(bool alongY, const Box& by) const {
        return alongY ? size_t(ringRows(by)) * size_t(rowBytes_) : 0;
    }

    void run(std::span<const float> boxes, int passes) {
        const Box bx(boxes[0]), by(boxes[1]);
        const bool alongX = boxes[0] > 1, alongY = boxes[1] > 1;
        count_ = passes;
        size_t ringTotal = 0;
        for (int k = 0; k < passes; ++k)
            ringTotal += ringBytes(alongY, by);
        s_.rings.resize(ringTotal);
        s_.rows.resize(size_t(passes) * size_t(rowBytes_));
        s_.zeros.assign(size_t(rowBytes_), 0);
        s_.sums16.assign(size_t(passes) * size_t(rowBytes_), 0);
        s_.sums32.assign(isa_ == Isa::Scalar || !by.fits16 ? size_t(passes) * size_t(rowBytes_) : 0, 0);
        size_t at = 0;
        for (int k = 0; k < passes; ++k) {
            Stage& st = stages_[size_t(k)];
            st = Stage{};
            st.bx = bx;
            st.by = by;
            st.alongX = alongX;
            st.alongY = alongY;
            st.x16 = isa_ != Isa::Scalar && bx.fits16;
            st.y16 = isa_ != Isa::Scalar && by.fits16;
            st.rows = ringRows(by);
            st.ring = s_.rings.data() + at;
            at += ringBytes(alongY, by);
            st.sums16 = s_.sums16.data() + size_t(k) * size_t(rowBytes_);
            st.sums32 = st.y16 ? nullptr : s_.sums32.data() + size_t(k) * size_t(rowBytes_);
            st.out = s_.rows.data() + size_t(k) * size_t(rowBytes_);
        }
        for (int y = 0; y < height_; ++y) {
            // The next row comes from memory while this one runs through the passes.
            if (y + 1 < height_)
                prefetchRow(px_ + (y + 1) * stride_);
            push(0, px_ + y * stride_);
        }
        for (int k = 0; k < passes; ++k)
            while (stages_[size_t(k)].alongY && stages_[size_t(k)].next < height_)
                output(k);
    }

private:
    void prefetchRow(const uint8_t* row) const {
        for (int i = 0; i < rowBytes_; i += 64)
            __builtin_prefetch(row + i);
    }

    uint8_t* ringRow(const Stage& st, int y) const {
        return st.ring + size_t(y % st.rows) * size_t(rowBytes_);
    }
    uint8_t* target(int k, int y) const {
        return k + 1 == count_ ? px_ + y * stride_ : stages_[size_t(k)].out;
    }

    void horizontal(const Stage& st, const uint8_t* in, uint8_t* out) {
        if (!st.alongX) {
            if (in != out)
                std::memcpy(out, in, size_t(rowBytes_));
        } else if (st.x16) {
            row16(in, out, width_, channels_, st.bx, isa_, s_);
        } else {
            s_.line.resize(size_t(rowBytes_));
            if (channels_ == 4)
                rowScalar32<4>(in, out, width_, st.bx, s_.line.data());
            else
                rowScalar32<1>(in, out, width_, st.bx, s_.line.data());
        }
    }

    void push(int k, const uint8_t* in) {
        Stage& st = stages_[size_t(k)];
        const int j = st.pushed++;
        if (!st.alongY) {
            uint8_t* out = target(k, j);
            horizontal(st, in, out);
            if (k + 1 < count_)
                push(k + 1, out);
            return;
        }
        uint8_t* slot = ringRow(st, j);
        horizontal(st, in, slot);
        // The rows above the first box's middle start the sums.
        if (j < st.by.full) {
            if (st.y16) {
                uint16_t* __restrict sums = st.sums16;
                for (int i = 0; i < rowBytes_; ++i)
                    sums[i] = uint16_t(sums[i] + slot[i]);
            } else {
                uint32_t* __restrict sums = st.sums32;
                for (int i = 0; i < rowBytes_; ++i)
                    sums[i] += slot[i];
            }
        }
        // A row is out once its box's last row is in, and the partial row after it if any.
        while (st.next + st.by.full + (st.by.frac ? 1 : 0) <= j)
            output(k);
    }

    void output(int k) {
        Stage& st = stages_[size_t(k)];
        const int y = st.next++, r = st.by.full;
        const uint8_t* zero = s_.zeros.data();
        const detail::ColumnRows rows{y + r < height_ ? ringRow(st, y + r) : zero,
                                      y - r >= 0 ? ringRow(st, y - r) : zero,
                                      st.by.frac && y - r - 1 >= 0 ? ringRow(st, y - r - 1) : zero,
                                      st.by.frac && y + r + 1 < height_ ? ringRow(st, y + r + 1) : zero};
        uint8_t* out = target(k, y);
        if (st.y16)
            column16(st.sums16, rows, out, rowBytes_, st.by, isa_);
        else
            column32(st.sums32, rows, out, rowBytes_, st.by);
        if (k + 1 < count_)
            push(k + 1, out);
    }

    uint8_t* px_;
    int height_, width_;
    std::ptrdiff_t stride_;
    int channels_, rowBytes_;
    Isa isa_;
    BlurScratch& s_;
    int count_ = 0;
    std::array<Stage, kMaxBlurPasses> stages_{};
};

// Rings beyond this run the passes in groups, each group over the whole layer.
constexpr size_t kRingBudget = size_t(64) << 20;

} // namespace

int blurReach(float width) {
    if (!(width > 1))
        return 0;
    const Box box(std::min(width, kMaxBlurWidth));
    return box.full + (box.frac > 0 ? 1 : 0);
}

void boxBlur(uint8_t* px, int width, int height, std::ptrdiff_t stride, int channels, float boxX, float boxY,
             int passes, BlurScratch& scratch) {
    if (!px || width <= 0 || height <= 0 || (channels != 1 && channels != 4))
        return;
    passes = std::clamp(passes, 0, kMaxBlurPasses);
    const bool alongX = boxX > 1, alongY = boxY > 1; // false for NaN too
    if (!alongX && !alongY)
        return;
    const float boxes[2] = {alongX ? std::min(boxX, kMaxBlurWidth) : 1,
                            alongY ? std::min(boxY, kMaxBlurWidth) : 1};
    Pipeline pipeline(px, width, height, stride, channels, chooseIsa(scratch.path), scratch);
    const size_t perPass = std::max<size_t>(1, pipeline.ringBytes(alongY, Box(boxes[1])));
    const int group = int(std::clamp<size_t>(kRingBudget / perPass, 1, size_t(kMaxBlurPasses)));
    for (int done = 0; done < passes; done += group)
        pipeline.run(boxes, std::min(group, passes - done));
}

} // namespace vexlo::swf::render::filters
