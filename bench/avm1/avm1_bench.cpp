// The script machine on movies made by the test writer, each run by the
// headless player one step (frame) at a time, on one thread:
//   ScriptLoop: a loop of arithmetic, member access and calls; actions/s counts
//     the actions run exactly (the machine's own counter, the one the time-out uses).
//   Particles: a frame that moves 1,000 clips by script (the step runs the
//     scripts and clip bookkeeping; it draws nothing and makes no snapshot).
//   HeapChurn: 1,000 new objects a frame for 10,000 frames; the heap's cells and
//     bytes at frames 100, 1,000 and 10,000 show whether collection keeps it flat.
// Instructions, repeatable under load:
//   valgrind --tool=callgrind build/bench/bench/avm1/avm1_bench --benchmark_filter=ScriptLoop
#include <benchmark/benchmark.h>

#include <string>

#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "tests/swfwriter/script_movies.h"

namespace {

namespace avm1 = vexlo::swf::avm1;
namespace scripts = vexlo::swfwriter::scripts;

struct Player {
    avm1::ScriptPlayer player;
    std::string diagnostics;
    explicit Player(const vexlo::swfwriter::Bytes& file) : player(vexlo::swf::load(file), {}) {
        player.onDiagnostic = [this](std::string_view t) { diagnostics.append(t).append("\n"); };
    }
    avm1::Vm& vm() { return player.vm(); }
    // A script that stopped (time-out, malformed code) would make the figures meaningless.
    bool failed(benchmark::State& state) {
        if (diagnostics.empty())
            return false;
        state.SkipWithError(diagnostics.c_str());
        return true;
    }
};

void BM_ScriptLoop(benchmark::State& state) {
    Player p(scripts::scriptLoop(10000, state.range(0) != 0));
    p.player.step();
    const uint64_t before = p.vm().actionCount;
    for (auto _ : state)
        p.player.step();
    const double actions = double(p.vm().actionCount - before);
    if (p.failed(state))
        return;
    state.counters["actions/s"] = benchmark::Counter(actions, benchmark::Counter::kIsRate);
    state.counters["actions/step"] = actions / double(state.iterations());
}

void BM_Particles(benchmark::State& state) {
    Player p(scripts::particles(1000, state.range(0) != 0));
    for (int i = 0; i < 3; ++i) // the first frame makes the clips
        p.player.step();
    avm1::Clip* root = p.vm().rootClip();
    if (!root || !p.vm().get(root->object(), "p999").isObject()) {
        state.SkipWithError("the clips were not made");
        return;
    }
    const uint64_t before = p.vm().actionCount;
    for (auto _ : state)
        p.player.step();
    if (p.failed(state))
        return;
    state.counters["actions/frame"] = double(p.vm().actionCount - before) / double(state.iterations());
}

void BM_HeapChurn(benchmark::State& state) {
    for (auto _ : state) {
        Player p(scripts::objectChurn(1000));
        size_t peakBytes = 0;
        for (int frame = 1; frame <= 10000; ++frame) {
            p.player.step();
            const avm1::Heap& heap = p.vm().heap;
            peakBytes = std::max(peakBytes, heap.bytes());
            if (frame == 100 || frame == 1000 || frame == 10000) {
                std::string at = "@";
                at += std::to_string(frame);
                state.counters["cells" + at] = double(heap.cellCount());
                state.counters["bytes" + at] = double(heap.bytes());
            }
        }
        state.counters["peak_bytes"] = double(peakBytes);
        p.vm().collect();
        state.counters["live_cells"] = double(p.vm().heap.cellCount());
        if (p.failed(state))
            return;
    }
}

BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond)->ArgName("registers")->Arg(1)->Arg(0);
BENCHMARK(BM_Particles)->Unit(benchmark::kMillisecond)->ArgName("perClip")->Arg(1)->Arg(0);
BENCHMARK(BM_HeapChurn)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
