// The heap of a playing movie: objects a script drops are collected between
// frames, so a movie that makes many objects every frame keeps a flat heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "swf/avm1/script_player.h"
#include "swf/load.h"
#include "tests/swfwriter/script_movies.h"

namespace {

using namespace vexlo::swf::avm1;

TEST(Avm1Heap, MovieMakingObjectsEveryFrameKeepsAFlatHeap) {
    // 200 objects a frame, only the newest kept: without collection between
    // frames the heap would pass 150 MB by the last frame.
    ScriptPlayer player(vexlo::swf::load(vexlo::swfwriter::scripts::objectChurn(200)), {});
    std::string diagnostics;
    player.onDiagnostic = [&](std::string_view t) { diagnostics.append(t).append("\n"); };
    Vm& vm = player.vm();
    size_t peakBytes = 0, liveAtStart = 0;
    for (int frame = 1; frame <= 3000; ++frame) {
        ASSERT_TRUE(player.step());
        peakBytes = std::max(peakBytes, vm.heap.bytes());
        if (frame == 300) {
            vm.collect();
            liveAtStart = vm.heap.cellCount();
        }
    }
    EXPECT_EQ(diagnostics, "");
    EXPECT_TRUE(vm.get(vm.rootClip()->object(), "keep").isObject()); // the script did run
    // Collection is paced by growth (about 8 MB over what lived after the last one).
    EXPECT_LT(peakBytes, size_t{32} << 20);
    // Nothing a frame made stays reachable from the next frames.
    vm.collect();
    EXPECT_LE(vm.heap.cellCount(), liveAtStart + 8);
}

} // namespace
