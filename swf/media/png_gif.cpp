// PNG through libpng's simplified API, GIF through giflib: the first image of
// the file on its logical screen, as the reference player shows a GIF.
#include "swf/media/bitmap.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <gif_lib.h>
#include <png.h>

namespace vexlo::swf::media {

namespace {

std::string sizeOverCap(const char* what, uint64_t w, uint64_t h) {
    return std::string(what) + ": " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels is over the cap";
}

struct GifSource {
    std::span<const uint8_t> data;
    size_t pos = 0;
};

int readGif(GifFileType* gif, GifByteType* buf, int n) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    size_t take = std::min(size_t(std::max(n, 0)), src->data.size() - src->pos);
    std::memcpy(buf, src->data.data() + src->pos, take);
    src->pos += take;
    return int(take);
}

struct GifCloser {
    void operator()(GifFileType* g) const {
        int e = 0;
        DGifCloseFile(g, &e);
    }
};

} // namespace

bool decodePng(std::span<const uint8_t> data, uint64_t maxPixels, Bitmap& out, std::string& error) {
    out = Bitmap{};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        error = std::string("PNG: ") + image.message;
        return false;
    }
    if (image.width == 0 || image.height == 0 || uint64_t(image.width) * image.height > maxPixels) {
        error = sizeOverCap("PNG", image.width, image.height);
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    PixelBuffer pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels = std::move(pixels);
    return true;
}

bool decodeGif(std::span<const uint8_t> data, uint64_t maxPixels, Bitmap& out, std::string& error) {
    out = Bitmap{};
    GifSource src{data};
    int code = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, readGif, &code));
    if (!gif) {
        error = std::string("GIF: ") + (GifErrorString(code) ? GifErrorString(code) : "unreadable");
        return false;
    }
    auto fail = [&](const char* fallback) {
        const char* m = GifErrorString(gif->Error);
        error = std::string("GIF: ") + (m ? m : fallback);
        return false;
    };
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            return fail("damaged record");
        }
        if (type == TERMINATE_RECORD_TYPE) {
            error = "GIF: no image";
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &extCode, &ext) == GIF_ERROR) {
                return fail("damaged extension");
            }
            if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) {
                transparent = ext[4];
            }
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
                    return fail("damaged extension");
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) {
            continue;
        }
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            return fail("damaged image descriptor");
        }
        break;
    }
    const GifImageDesc& d = gif->Image;
    // The frame is drawn on the logical screen; a screen too small for it (or of
    // size 0) grows to hold it.
    uint64_t w = std::max<uint64_t>(uint64_t(std::max(gif->SWidth, 0)),
                                    uint64_t(std::max(d.Left, 0)) + uint64_t(std::max(d.Width, 0)));
    uint64_t h = std::max<uint64_t>(uint64_t(std::max(gif->SHeight, 0)),
                                    uint64_t(std::max(d.Top, 0)) + uint64_t(std::max(d.Height, 0)));
    if (d.Width <= 0 || d.Height <= 0 || w * h > maxPixels ||
        uint64_t(d.Width) * uint64_t(d.Height) > maxPixels) {
        error = sizeOverCap("GIF", w, h);
        return false;
    }
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) {
        error = "GIF: no colour table";
        return false;
    }
    out.width = int(w);
    out.height = int(h);
    out.pixels.assign(size_t(w * h * 4), 0);
    std::vector<GifPixelType> line(size_t(d.Width));
    // Interlaced images come in four passes of rows.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    bool complete = true;
    for (int pass = 0; pass < passes && complete; ++pass) {
        for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
            if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
                complete = false;
                break;
            }
            uint8_t* row = out.pixels.data() + (size_t(d.Top + y) * w + size_t(d.Left)) * 4;
            for (int x = 0; x < d.Width; ++x) {
                int index = line[size_t(x)];
                if (index == transparent || index >= map->ColorCount) {
                    continue; // transparent, as is an index past the table
                }
                const GifColorType& c = map->Colors[index];
                uint8_t* p = row + size_t(x) * 4;
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
                p[3] = 255;
            }
        }
    }
    if (!complete) {
        return fail("image data cut short");
    }
    return true;
}

} // namespace vexlo::swf::media
