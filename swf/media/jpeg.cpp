// JPEG: the SWF stream repair, then libjpeg-turbo's libjpeg API with an error
// manager that jumps back here instead of ending the program.
#include "swf/media/bitmap.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace vexlo::swf::media {

namespace {

// Markers without a length field.
bool standalone(uint8_t m) {
    return m == 0x01 || (m >= 0xD0 && m <= 0xD9);
}

// Appends the segments of one piece to `out`, dropping SOI and EOI markers, and
// copying scans (SOS and its entropy-coded data) whole. Stops at an EOI that
// follows a scan: what comes after belongs to no image. Returns true when it
// stopped there.
bool appendSegments(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    size_t p = 0;
    const size_t n = in.size();
    bool scanned = false;
    while (p + 1 < n) {
        if (in[p] != 0xFF) { // stray bytes between segments: skip to the next marker
            ++p;
            continue;
        }
        uint8_t m = in[p + 1];
        if (m == 0xFF) { // fill byte
            ++p;
            continue;
        }
        if (m == 0x00) { // not a marker
            p += 2;
            continue;
        }
        if (m == 0xD9 && scanned) {
            return true;
        }
        if (standalone(m)) {
            p += 2;
            continue;
        }
        if (p + 4 > n) {
            break;
        }
        size_t len = (size_t(in[p + 2]) << 8) | in[p + 3];
        if (len < 2) {
            break;
        }
        size_t end = std::min(n, p + 2 + len);
        out.insert(out.end(), in.begin() + long(p), in.begin() + long(end));
        p = end;
        if (m == 0xDA) {
            // Entropy-coded data runs to the next marker other than a restart
            // marker or a stuffed zero.
            size_t q = p;
            while (q + 1 < n && !(in[q] == 0xFF && in[q + 1] != 0x00 && in[q + 1] != 0xFF &&
                                  !(in[q + 1] >= 0xD0 && in[q + 1] <= 0xD7))) {
                ++q;
            }
            if (q + 1 >= n) {
                q = n;
            }
            out.insert(out.end(), in.begin() + long(p), in.begin() + long(q));
            p = q;
            scanned = true;
        }
    }
    return false;
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int warnings;
};

void onError(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr c, int level) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    // Bytes left over between segments are common in movies and harmless.
    if (level >= 0 || c->err->msg_code == JWRN_EXTRANEOUS_DATA) {
        return;
    }
    if (e->warnings++ == 0) { // keep the first warning: it says what was damaged
        (*c->err->format_message)(c, e->message);
    }
}

// A progressive JPEG can declare thousands of tiny scans, each costing a pass
// over the whole coefficient buffer; real images have about ten.
constexpr int kMaxScans = 256;

void onProgress(j_common_ptr c) {
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxScans) {
        auto* e = reinterpret_cast<ErrorManager*>(c->err);
        std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
        std::longjmp(e->jump, 1);
    }
}

// Everything the decode touches after setjmp lives here, outside the frame that
// longjmp unwinds through (no destructors are skipped).
struct JpegJob {
    jpeg_decompress_struct info{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    std::vector<uint8_t> stream;
    Bitmap* out = nullptr;
    uint64_t maxPixels = 0;
    int rowsDone = 0;
    bool created = false;
    bool overCap = false;
};

// Kept out of the frame that calls setjmp: it allocates.
[[gnu::noinline]] void allocate(JpegJob& job) {
    Bitmap& out = *job.out;
    out.width = int(job.info.output_width);
    out.height = int(job.info.output_height);
    out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
}

// Rows a damaged stream never reached are opaque black.
void fillMissingRows(JpegJob& job) {
    Bitmap& out = *job.out;
    for (size_t i = size_t(job.rowsDone) * size_t(out.width) * 4; i < out.pixels.size(); i += 4) {
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = 0;
        out.pixels[i + 3] = 255;
    }
}

[[gnu::noinline]] uint8_t* rowAt(JpegJob& job, unsigned y) {
    return job.out->pixels.data() + size_t(y) * size_t(job.out->width) * 4;
}

// Adobe writes CMYK inverted: each channel is already 255 - ink.
void cmykToRgba(uint8_t* r, unsigned width) {
    for (unsigned x = 0; x < width * 4; x += 4) {
        unsigned k = r[x + 3];
        r[x + 0] = uint8_t(r[x + 0] * k / 255);
        r[x + 1] = uint8_t(r[x + 1] * k / 255);
        r[x + 2] = uint8_t(r[x + 2] * k / 255);
        r[x + 3] = 255;
    }
}

// Plain C calls only between setjmp and the end: returns false on a fatal error
// (message in job.err.message).
bool runJpeg(JpegJob& job) {
    jpeg_decompress_struct& d = job.info;
    d.err = jpeg_std_error(&job.err.base);
    job.err.base.error_exit = onError;
    job.err.base.emit_message = onMessage;
    job.progress.progress_monitor = onProgress;
    if (setjmp(job.err.jump)) {
        return false;
    }
    jpeg_create_decompress(&d);
    job.created = true;
    d.progress = &job.progress;
    // Memory beyond the image itself (progressive coefficient buffers) stays bounded:
    // without backing store, libjpeg fails rather than exceed this.
    d.mem->max_memory_to_use = long(std::min<uint64_t>(job.maxPixels * 8 + (8u << 20), 1u << 30));
    jpeg_mem_src(&d, job.stream.data(), static_cast<unsigned long>(job.stream.size()));
    jpeg_read_header(&d, TRUE);
    if (d.image_width == 0 || d.image_height == 0 ||
        uint64_t(d.image_width) * d.image_height > job.maxPixels) {
        job.overCap = true;
        return false;
    }
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&d);
    allocate(job);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = rowAt(job, d.output_scanline);
        if (jpeg_read_scanlines(&d, &r, 1) != 1) {
            break;
        }
        if (cmyk) {
            cmykToRgba(r, d.output_width);
        }
        ++job.rowsDone;
    }
    jpeg_finish_decompress(&d);
    return true;
}

} // namespace

std::vector<uint8_t> joinJpegStreams(std::span<const uint8_t> tables, std::span<const uint8_t> image) {
    std::vector<uint8_t> out{0xFF, 0xD8};
    out.reserve(tables.size() + image.size() + 4);
    // Tables never carry an image; a scan there is still taken (and ends the image).
    if (!appendSegments(tables, out)) {
        appendSegments(image, out);
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

bool decodeJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> image, uint64_t maxPixels,
                Bitmap& out, std::string& error) {
    out = Bitmap{};
    auto job = std::make_unique<JpegJob>();
    job->stream = joinJpegStreams(tables, image);
    job->out = &out;
    job->maxPixels = maxPixels;
    bool ok = runJpeg(*job);
    if (job->overCap) {
        error = "JPEG: " + std::to_string(job->info.image_width) + " x " +
                std::to_string(job->info.image_height) + " pixels is over the cap";
    } else if (!ok || job->err.warnings > 0) {
        error = std::string("JPEG: ") + job->err.message;
        ok = false;
    }
    if (job->created) {
        jpeg_destroy_decompress(&job->info);
    }
    if (!ok && job->rowsDone == 0) {
        out = Bitmap{};
    } else if (job->rowsDone < out.height) {
        fillMissingRows(*job);
    }
    return ok;
}

} // namespace vexlo::swf::media
