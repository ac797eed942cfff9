// JPEG decoding speed over the corpus's JPEG bitmaps, in megapixels per second,
// through the whole path (stream repair, libjpeg-turbo, RGBA rows).
//
// To compare with libjpeg-turbo's own tool on the same images:
//   VEXLO_JPEG_EXTRACT=DIR build/bench/bench/media/jpeg_bench   writes DIR/N.jpg and exits
//   hyperfine -N 'sh -c "for f in DIR/*.jpg; do djpeg -outfile /dev/null $f; done"'
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "swf/load.h"
#include "swf/media/bitmap.h"
#include "tests/corpus/corpus.h"

using namespace vexlo;

namespace {

struct Jpeg {
    std::vector<uint8_t> tables;
    std::vector<uint8_t> image;
    uint64_t pixels = 0;
};

const std::vector<Jpeg>& corpusJpegs() {
    static const std::vector<Jpeg> jpegs = [] {
        std::vector<Jpeg> out;
        auto dir = corpus::findCorpus();
        std::vector<corpus::Entry> entries;
        std::string error;
        if (!dir || !corpus::readIndex(*dir, entries, error)) {
            return out;
        }
        for (const auto& e : entries) {
            swf::Movie m = swf::loadFile(e.swf);
            std::vector<uint8_t> tables;
            for (const swf::TagRecord& t : m.tags) {
                if (t.code == swf::media::tag::JPEGTables) {
                    tables.assign(t.body.begin(), t.body.end());
                    continue;
                }
                if (t.body.size() < 2 ||
                    (t.code != swf::media::tag::DefineBits && t.code != swf::media::tag::DefineBitsJPEG2 &&
                     t.code != swf::media::tag::DefineBitsJPEG3)) {
                    continue;
                }
                auto body = t.body.subspan(2);
                if (t.code == swf::media::tag::DefineBitsJPEG3 && body.size() >= 4) {
                    size_t n = size_t(body[0]) | size_t(body[1]) << 8 | size_t(body[2]) << 16 |
                               size_t(body[3]) << 24;
                    body = body.subspan(4, std::min(n, body.size() - 4));
                }
                if (body.size() >= 4 && (body[1] == 'P' || body[0] == 'G')) {
                    continue; // PNG or GIF
                }
                Jpeg j;
                if (t.code == swf::media::tag::DefineBits) {
                    j.tables = tables;
                }
                j.image.assign(body.begin(), body.end());
                swf::media::Bitmap b;
                if (!swf::media::decodeJpeg(j.tables, j.image, uint64_t(1) << 26, b, error)) {
                    continue;
                }
                j.pixels = uint64_t(b.width) * uint64_t(b.height);
                out.push_back(std::move(j));
            }
        }
        return out;
    }();
    return jpegs;
}

void BM_DecodeCorpusJpegs(benchmark::State& state) {
    const auto& jpegs = corpusJpegs();
    if (jpegs.empty()) {
        state.SkipWithError("no corpus JPEGs (set VEXLO_CORPUS or place it at ../shared/corpus)");
        return;
    }
    uint64_t pixels = 0;
    for (const Jpeg& j : jpegs) {
        pixels += j.pixels;
    }
    swf::media::Bitmap b;
    std::string error;
    for (auto _ : state) {
        for (const Jpeg& j : jpegs) {
            swf::media::decodeJpeg(j.tables, j.image, uint64_t(1) << 26, b, error);
            benchmark::DoNotOptimize(b.pixels.data());
        }
    }
    state.counters["images"] = double(jpegs.size());
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeCorpusJpegs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (const char* dir = std::getenv("VEXLO_JPEG_EXTRACT")) {
        uint64_t pixels = 0;
        int n = 0;
        for (const Jpeg& j : corpusJpegs()) {
            auto stream = swf::media::joinJpegStreams(j.tables, j.image);
            std::string path = std::string(dir) + "/" + std::to_string(n++) + ".jpg";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(stream.data(), 1, stream.size(), f);
                std::fclose(f);
            }
            pixels += j.pixels;
        }
        std::printf("%d JPEGs, %llu pixels written to %s\n", n, static_cast<unsigned long long>(pixels), dir);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
