// Loading speed over the public corpus: MB/s of uncompressed tag data, the
// parser alone on pre-inflated files, the largest file, and our LZMA decoder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "swf/load.h"
#include "swf/lzma.h"
#include "tests/corpus/corpus.h"

#ifdef VEXLO_HAVE_LIBLZMA
#include <lzma.h>
#endif

using namespace vexlo;

namespace {

struct File {
    std::string id;
    std::vector<uint8_t> bytes;        // as stored
    std::vector<uint8_t> uncompressed; // the same movie rewritten as FWS
    uint64_t tagBytes = 0;
};

const std::vector<File>& corpusFiles() {
    static const std::vector<File> files = [] {
        std::vector<File> out;
        auto dir = corpus::findCorpus();
        std::vector<corpus::Entry> entries;
        std::string error;
        if (!dir || !corpus::readIndex(*dir, entries, error)) {
            return out;
        }
        for (const auto& e : entries) {
            File f;
            f.id = e.id;
            if (!swf::readFile(e.swf, f.bytes, error)) {
                continue;
            }
            swf::Movie m = swf::load(f.bytes);
            f.tagBytes = m.tagDataSize();
            f.uncompressed = *m.bytes;
            f.uncompressed[0] = 'F';
            out.push_back(std::move(f));
        }
        return out;
    }();
    return files;
}

bool haveCorpus(benchmark::State& state) {
    if (corpusFiles().empty()) {
        state.SkipWithError("SWF corpus not found (set VEXLO_CORPUS or place it at ../shared/corpus)");
        return false;
    }
    return true;
}

void runCorpus(benchmark::State& state, bool inflated) {
    if (!haveCorpus(state)) {
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const File& f : corpusFiles()) {
            swf::Movie m = swf::load(inflated ? f.uncompressed : f.bytes);
            benchmark::DoNotOptimize(m.tags.data());
            bytes += f.tagBytes;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["files"] = static_cast<double>(corpusFiles().size());
}

// Everything a load does: read the container (inflate), tags, timelines.
void BM_LoadCorpus(benchmark::State& state) {
    runCorpus(state, false);
}
BENCHMARK(BM_LoadCorpus)->Unit(benchmark::kMillisecond);

// The tag parser alone, on the same movies stored uncompressed.
void BM_ParseCorpusUncompressed(benchmark::State& state) {
    runCorpus(state, true);
}
BENCHMARK(BM_ParseCorpusUncompressed)->Unit(benchmark::kMillisecond);

const File* largest() {
    const File* best = nullptr;
    for (const File& f : corpusFiles()) {
        if (best == nullptr || f.uncompressed.size() > best->uncompressed.size()) {
            best = &f;
        }
    }
    return best;
}

void BM_LoadLargestFile(benchmark::State& state) {
    if (!haveCorpus(state)) {
        return;
    }
    const File& f = *largest();
    for (auto _ : state) {
        swf::Movie m = swf::load(f.bytes);
        benchmark::DoNotOptimize(m.tags.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.tagBytes));
    state.SetLabel(f.id + " (" + std::to_string(f.bytes.size()) + " bytes stored, " +
                   std::to_string(f.uncompressed.size()) + " uncompressed)");
}
BENCHMARK(BM_LoadLargestFile)->Unit(benchmark::kMillisecond);

#ifdef VEXLO_HAVE_LIBLZMA
// Our LZMA decoder on the largest movie compressed as a ZWS file would carry it.
void BM_LzmaDecodeLargest(benchmark::State& state) {
    if (!haveCorpus(state)) {
        return;
    }
    const File& f = *largest();
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[5];
    lzma_properties_encode(filters, props);
    std::vector<uint8_t> packed(f.uncompressed.size() + f.uncompressed.size() / 2 + 4096);
    size_t packedSize = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, f.uncompressed.data(), f.uncompressed.size(), packed.data(),
                               &packedSize, packed.size()) != LZMA_OK) {
        state.SkipWithError("liblzma could not compress the sample");
        return;
    }
    packed.resize(packedSize);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        swf::LzmaResult r = swf::lzmaDecode(props, packed, f.uncompressed.size(), SIZE_MAX, out);
        benchmark::DoNotOptimize(r.ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.uncompressed.size()));
}
BENCHMARK(BM_LzmaDecodeLargest)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
