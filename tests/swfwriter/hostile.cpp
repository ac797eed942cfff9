/*
 * Builds hostile SWF movies in memory: each function puts together a small file whose contents ask
 * a player for far more drawing, nesting, memory or inflating than its size suggests. Most go
 * through SwfWriter, TimelineWriter and ByteWriter and end with thirty frames and zlib
 * compression. Shapes that the writer has no helper for are assembled bit by bit in a
 * ShapeBuilder. Its caller writes the shape's header fields first, then moveTo and line records,
 * then a six-bit zero end record before taking the bytes. zlibBomb does not use SwfWriter and
 * drives deflate directly.
 */
#include "tests/swfwriter/hostile.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace vexlo::swfwriter::hostile {
namespace {

// A DefineShape2 (count fields past 255 allowed) whose body is written by `edges`.
struct ShapeBuilder {
    // Holds the whole tag body; records are appended in call order, so the id, bounds, styles and
    // index widths must already be written before the first moveTo.
    ByteWriter w;
    int32_t x = 0, y = 0;

    // Writes one straight edge and always sets the general-line bit, even for axis-aligned edges,
    // so both deltas are stored. The width n is stored as n - 2 in four bits, hence the floor of 2
    // and a ceiling of 17 bits. For example, dx = 100 and dy = 7 give sbits 8 and 4, so 6 is
    // written and both deltas take 8 bits.
    void line(int32_t dx, int32_t dy) {
        unsigned n = std::max({ByteWriter::sbits(dx), ByteWriter::sbits(dy), 2u});
        w.ub(1, 1); // edge
        w.ub(1, 1); // straight
        w.ub(n - 2, 4);
        w.ub(1, 1); // general line
        w.sb(dx, n);
        w.sb(dy, n);
        x += dx;
        y += dy;
    }
    // Writes a style-change record with the move flag set and, as asked, new line-style and
    // fill-style-1 selections. Each selection picks style 1 with a one-bit index, which matches
    // the one-bit index widths its callers write. The move width has a floor of 1, so a move to
    // (0, 0) still carries a width.
    void moveTo(int32_t mx, int32_t my, bool lineStyle, bool fillStyle) {
        unsigned mb = std::max({ByteWriter::sbits(mx), ByteWriter::sbits(my), 1u});
        w.ub(0, 1);
        w.ub((lineStyle ? 0x08 : 0) | (fillStyle ? 0x02 : 0) | 0x01, 5);
        w.ub(mb, 5);
        w.sb(mx, mb);
        w.sb(my, mb);
        if (fillStyle) {
            w.ub(1, 1);
        }
        if (lineStyle) {
            w.ub(1, 1);
        }
        x = mx;
        y = my;
    }
};

} // namespace

Bytes selfPlacingSprite(int placements) {
    SwfWriter movie;
    movie.defineRectShape(1, {0, 400, 0, 400}, {200, 40, 40, 255});
    TimelineWriter sprite;
    // The sprite's own rectangle takes depth 1, so the copies of itself start at depth 2.
    sprite.place(1, 1);
    for (int i = 0; i < placements; ++i) {
        // Each copy a little further right and smaller, as a nesting picture would be.
        swf::Matrix m;
        // 65536 is the identity scale in this fixed-point form, so 60000 shrinks each copy a
        // little.
        m.scaleX = m.scaleY = 60000;
        // Copies form a grid of 50 per row, 20 twips apart: i = 123 lands at (460, 40).
        m.translateX = 20 * (i % 50);
        m.translateY = 20 * (i / 50);
        // Character 2 is the sprite being defined, so every placement nests another copy of the
        // whole sprite.
        sprite.place(2, static_cast<uint16_t>(2 + i), m);
    }
    sprite.showFrame();
    // The sprite's frame count comes from its one showFrame call.
    movie.defineSprite(2, sprite);
    movie.place(2, 1);
    movie.showFrame(30);
    return movie.bytes(swf::Compression::Zlib);
}

Bytes manyEdgeStroke(int edges, uint16_t lineWidth, const swf::Matrix& placement, int copies) {
    SwfWriter movie;
    // Stage of 550 by 400 pixels, in twips.
    const int32_t width = 550 * 20, height = 400 * 20;
    ShapeBuilder s;
    s.w.u16(1);
    // Bounds are padded by the line width on every side so that the stroke's full extent lies
    // inside them.
    s.w.rect({-lineWidth, width + lineWidth, -lineWidth, height + lineWidth});
    s.w.u8(0); // no fill styles
    s.w.u8(1); // one line style
    s.w.u16(lineWidth);
    s.w.rgb({30, 60, 200, 255});
    // These index widths let the one-bit line-style index that moveTo writes select style 1.
    s.w.ub(0, 4); // fill bits
    s.w.ub(1, 4); // line bits
    s.moveTo(0, 0, true, false);
    // A zigzag down the stage: rows of short steps, back and forth.
    const int perRow = 1000;
    // With 1000 edges per row, step = 11000 / 1000 = 11 twips.
    const int32_t step = std::max(1, width / perRow);
    // Spreads the rows over the stage height: 1,000,000 edges give 1000 rows and rise 8, while
    // 100,000 give 100 rows and rise 80. Fewer than 1000 edges clamp the divisor to 1.
    const int32_t rise = std::max(1, height / std::max(1, edges / perRow));
    for (int i = 0; i < edges; ++i) {
        const int row = i / perRow;
        const int32_t dx = (row % 2 == 0) ? step : -step;
        // The last edge of each row steps down by rise. The others alternate +7 and -7 twips, and
        // even and odd rows run in opposite directions.
        const int32_t dy = (i % perRow == perRow - 1) ? rise : ((i % 2) ? -7 : 7);
        s.line(dx, dy);
    }
    // Six zero bits make the end-of-shape record.
    s.w.ub(0, 6);
    movie.raw(swf::tag::DefineShape2, s.w.data(), true);
    for (int i = 0; i < copies; ++i)
        movie.place(1, static_cast<uint16_t>(1 + i), placement);
    movie.showFrame(30);
    return movie.bytes(swf::Compression::Zlib);
}

Bytes unevenStroke(int edges) {
    swf::Matrix m;
    m.scaleX = 262;        // 0.004
    m.scaleY = 10 * 65536; // 10
    return manyEdgeStroke(edges, 20, m);
}

Bytes stackedFills(int layers) {
    SwfWriter movie;
    const int32_t width = 550 * 20, height = 400 * 20;
    ShapeBuilder s; // a DefineShape3: its fill colour has alpha
    s.w.u16(1);
    s.w.rect({0, width, 0, height});
    s.w.u8(1); // one fill style
    s.w.u8(0x00);
    s.w.rgba({200, 40, 40, 20});
    s.w.u8(0); // no line styles
    s.w.ub(1, 4);
    s.w.ub(0, 4);
    s.moveTo(0, 0, false, true);
    s.line(width, 0);
    s.line(0, height);
    s.line(-width, 0);
    s.line(0, -height);
    s.w.ub(0, 6);
    // Written as DefineShape3 because the fill colour above was written with its alpha byte.
    movie.raw(swf::tag::DefineShape3, s.w.data());
    for (int i = 0; i < layers; ++i)
        movie.place(1, static_cast<uint16_t>(1 + i));
    movie.showFrame(30);
    return movie.bytes(swf::Compression::Zlib);
}

Bytes hugeStage(int sidePx) {
    HeaderOptions h;
    // The stage in twips: 16384 pixels give 327680 twips on each side.
    h.stage = {0, sidePx * 20, 0, sidePx * 20};
    SwfWriter movie(h);
    movie.background({255, 255, 255, 255});
    const int32_t side = sidePx * 20;
    movie.defineRectShape(1, {0, side / 2, 0, side / 2}, {200, 40, 40, 255});
    movie.defineRectShape(2, {0, side / 3, 0, side}, {40, 200, 40, 255});
    movie.place(1, 1);
    swf::Matrix m;
    // The second shape starts halfway across, so the two shapes sit side by side.
    m.translateX = side / 2;
    movie.place(2, 2, m);
    movie.showFrame(30);
    return movie.bytes(swf::Compression::Zlib);
}

Bytes zlibBomb(size_t compressedBytes) {
    // Header fields, then a tag of code 999 claiming the largest length, then zeros.
    ByteWriter head;
    // Same field order as the part of SwfWriter::bytes after the header: stage, frame-rate field,
    // frame count.
    head.rect({0, 550 * 20, 0, 400 * 20});
    head.u16(24 * 256);
    head.u16(1);
    // Code 999 with the length bits all set, so a 32-bit length follows.
    head.u16(static_cast<uint16_t>((999 << 6) | 0x3f));
    head.u32(0x7fffffff);
    // Signature, version, then a declared total length close to 4 GB, stored little-endian.
    Bytes out = {'C', 'W', 'S', 10, 0xf0, 0xff, 0xff, 0xff};
    z_stream zs{};
    deflateInit(&zs, 9);
    // chunk is 1 MiB of zeros fed in again and again; buf is the 64 KiB output window that each
    // deflate call fills.
    Bytes chunk(1 << 20, 0), buf(1 << 16);
    const Bytes& h = head.data();
    // Feeds n bytes and keeps draining the output. A full buf means deflate may have more to give,
    // so the loop repeats until a call leaves room.
    auto pump = [&](const uint8_t* data, size_t n, int flush) {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = buf.data();
            zs.avail_out = static_cast<uInt>(buf.size());
            deflate(&zs, flush);
            out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    pump(h.data(), h.size(), Z_NO_FLUSH);
    // Size is checked only between 1 MiB inputs, so the result can pass compressedBytes by one
    // chunk's output.
    while (out.size() < compressedBytes) {
        pump(chunk.data(), chunk.size(), Z_NO_FLUSH);
    }
    // Z_FINISH with no new input flushes what deflate holds and writes the stream trailer.
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

namespace {

// A DefineShape of the stage's rectangle filled with bitmap `bitmapId` (clipped, smoothed),
// its pixels `pixelTwips` twips wide.
Bytes bitmapStageShape(uint16_t id, uint16_t bitmapId, int32_t pixelTwips) {
    const int32_t width = 550 * 20, height = 400 * 20;
    ShapeBuilder s;
    s.w.u16(id);
    s.w.rect({0, width, 0, height});
    s.w.u8(1);
    s.w.u8(0x41);
    s.w.u16(bitmapId);
    swf::Matrix m;
    // A pixelTwips of 1 gives 65536, the identity scale, which ByteWriter::matrix then leaves out.
    m.scaleX = m.scaleY = pixelTwips * 65536;
    s.w.matrix(m);
    // No line styles.
    s.w.u8(0);
    s.w.ub(1, 4);
    s.w.ub(0, 4);
    s.moveTo(0, 0, false, true);
    s.line(width, 0);
    s.line(0, height);
    s.line(-width, 0);
    s.line(0, -height);
    s.w.ub(0, 6);
    return s.w.data();
}

Bytes packedZeros(size_t n) {
    const Bytes zeros(n, 0);
    // compressBound gives an upper limit for level-9 output, and the buffer is cut to the real
    // size afterwards.
    uLongf size = compressBound(static_cast<uLong>(n));
    Bytes out(size);
    compress2(out.data(), &size, zeros.data(), static_cast<uLong>(n), 9);
    out.resize(size);
    return out;
}

// A DefineBitsLossless2 (32-bit pixels) declaring width x height, `packed` behind it.
Bytes losslessBody(uint16_t id, uint16_t width, uint16_t height, const Bytes& packed) {
    ByteWriter w;
    w.u16(id);
    w.u8(5);
    w.u16(width);
    w.u16(height);
    w.bytes(packed);
    return w.data();
}

// Writes one PNG chunk: the big-endian length of the data alone, then the type and data, then a
// big-endian CRC-32 over type and data together. type must point at four characters.
void chunk(ByteWriter& w, const char* type, const Bytes& data) {
    ByteWriter typed;
    for (int i = 0; i < 4; ++i)
        typed.u8(static_cast<uint8_t>(type[i]));
    typed.bytes(data);
    const Bytes& t = typed.data();
    const auto crc = static_cast<uint32_t>(crc32(0, t.data(), static_cast<uInt>(t.size())));
    const auto size = static_cast<uint32_t>(data.size());
    w.u8(static_cast<uint8_t>(size >> 24));
    w.u8(static_cast<uint8_t>(size >> 16));
    w.u8(static_cast<uint8_t>(size >> 8));
    w.u8(static_cast<uint8_t>(size));
    w.bytes(t);
    w.u8(static_cast<uint8_t>(crc >> 24));
    w.u8(static_cast<uint8_t>(crc >> 16));
    w.u8(static_cast<uint8_t>(crc >> 8));
    w.u8(static_cast<uint8_t>(crc));
}

} // namespace

Bytes hugeBitmaps() {
    SwfWriter movie;
    movie.background({255, 255, 255, 255});
    // Zeros for a few rows, packed: the declared size must be refused before they inflate.
    const Bytes packed = packedZeros(size_t{1} << 22);
    movie.raw(swf::tag::DefineBitsLossless2, losslessBody(1, 65535, 65535, packed), true);

    // A PNG of 65535 x 65535 RGBA in a DefineBitsJPEG2.
    ByteWriter png;
    png.bytes(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    // Width and height are stored big-endian in the first eight bytes.
    chunk(png, "IHDR", {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 6, 0, 0, 0});
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    ByteWriter jpeg2;
    // Character id 2.
    jpeg2.u16(2);
    jpeg2.bytes(png.data());
    movie.raw(swf::tag::DefineBitsJPEG2, jpeg2.data(), true);

    // A GIF89a of 65535 x 65535 in a DefineBitsJPEG2: screen and image both that size.
    ByteWriter gif;
    // Character id 3.
    gif.u16(3);
    for (char c : std::string("GIF89a"))
        gif.u8(static_cast<uint8_t>(c));
    gif.u16(65535);
    gif.u16(65535);
    gif.u8(0x80); // a global colour table of two entries
    gif.u8(0);
    gif.u8(0);
    gif.bytes(Bytes{0, 0, 0, 255, 255, 255});
    gif.u8(0x2C);
    gif.u16(0);
    gif.u16(0);
    gif.u16(65535);
    gif.u16(65535);
    gif.u8(0);
    gif.u8(2); // LZW code size
    gif.u8(2);
    gif.u8(0x44); // clear, then a few codes
    gif.u8(0x01);
    gif.u8(0);
    gif.u8(0x3B);
    movie.raw(swf::tag::DefineBitsJPEG2, gif.data(), true);

    for (uint16_t i = 0; i < 3; ++i) {
        // Shapes 10 to 12 each fill the stage with bitmap 1 to 3 and are placed at depths 1 to 3.
        movie.raw(swf::tag::DefineShape, bitmapStageShape(uint16_t(10 + i), uint16_t(1 + i), 1));
        movie.place(uint16_t(10 + i), uint16_t(1 + i));
    }
    movie.showFrame(30);
    return movie.bytes(swf::Compression::Zlib);
}

Bytes bitmapBudget(int bitmaps, int side) {
    SwfWriter movie;
    movie.background({255, 255, 255, 255});
    // One packed buffer serves every bitmap. Its size is side * side * 4 bytes: side 4096 gives 64
    // MiB of zeros before packing.
    const Bytes packed = packedZeros(size_t(side) * size_t(side) * 4);
    for (int i = 0; i < bitmaps; ++i) {
        // Bitmaps take odd ids and shapes even ids: i = 2 gives bitmap 5 and shape 6.
        const auto bitmapId = uint16_t(1 + 2 * i), shapeId = uint16_t(2 + 2 * i);
        movie.raw(swf::tag::DefineBitsLossless2,
                  losslessBody(bitmapId, static_cast<uint16_t>(side), static_cast<uint16_t>(side), packed),
                  true);
        movie.raw(swf::tag::DefineShape, bitmapStageShape(shapeId, bitmapId, 1));
        movie.place(shapeId, uint16_t(1 + i));
    }
    movie.showFrame(30);
    return movie.bytes(swf::Compression::Zlib);
}

// Builds every movie straight away, so the whole set is in memory at once.
std::vector<Named> all() {
    return {{"self-placing-sprite", selfPlacingSprite()},
            {"million-edge-stroke", manyEdgeStroke()},
            {"wide-stroke", manyEdgeStroke(100000)},
            {"dense-stroke", manyEdgeStroke(1000000, 2000)},
            {"uneven-stroke", unevenStroke()},
            {"stacked-fills", stackedFills()},
            {"huge-stage", hugeStage()},
            {"zlib-bomb", zlibBomb()},
            {"huge-bitmaps", hugeBitmaps()},
            {"bitmap-budget", bitmapBudget()}};
}

} // namespace vexlo::swfwriter::hostile
