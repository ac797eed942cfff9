// Small images made with the same libraries, for the decoder's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace vexlo::test {

using Bytes = std::vector<uint8_t>;

inline Bytes zlibPack(const Bytes& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), uLong(raw.size()));
    out.resize(size);
    return out;
}

// A w x h JPEG of one colour. With `abbreviated`, `tables` receives a
// tables-only stream and the result carries no tables, as DefineBits stores it.
inline Bytes encodeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b, Bytes* tables = nullptr,
                        bool progressive = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) {
        jpeg_simple_progression(&c);
    }
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (tables) {
        jpeg_mem_dest(&c, &buf, &size);
        jpeg_write_tables(&c);
        tables->assign(buf, buf + size);
        free(buf);
        buf = nullptr;
        size = 0;
        jpeg_suppress_tables(&c, TRUE);
    }
    jpeg_mem_dest(&c, &buf, &size);
    jpeg_start_compress(&c, tables ? FALSE : TRUE);
    std::vector<JSAMPLE> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[size_t(x) * 3] = r;
        row[size_t(x) * 3 + 1] = g;
        row[size_t(x) * 3 + 2] = b;
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buf, buf + size);
    free(buf);
    return out;
}

// Straight RGBA rows to PNG.
inline Bytes encodePng(int w, int h, const Bytes& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A GIF89a of `indices` over a palette of RGB triples; `transparent` < 0 for none.
inline Bytes encodeGif(int screenW, int screenH, int left, int top, int w, int h, const Bytes& indices,
                       const std::vector<GifColorType>& palette, int transparent) {
    struct Sink {
        static int write(GifFileType* g, const GifByteType* p, int n) {
            auto* out = static_cast<Bytes*>(g->UserData);
            out->insert(out->end(), p, p + n);
            return n;
        }
    };
    Bytes out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, Sink::write, &err);
    int bits = 1;
    while ((1 << bits) < int(palette.size())) {
        ++bits;
    }
    std::vector<GifColorType> colours(palette);
    colours.resize(size_t(1) << bits);
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, screenW, screenH, bits, 0, map);
    if (transparent >= 0) {
        GifByteType ext[4] = {1, 0, 0, GifByteType(transparent)};
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(g, left, top, w, h, false, nullptr);
    Bytes line(indices);
    for (int y = 0; y < h; ++y) {
        EGifPutLine(g, line.data() + size_t(y) * size_t(w), w);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out;
}

inline void putLe16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void putLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

} // namespace vexlo::test
