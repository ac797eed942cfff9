#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "swf/load.h"
#include "tests/corpus/corpus.h"

namespace vexlo::swf {
namespace {

// Corpus files that are broken on purpose, with the offset of their first fault. A player
// keeps what it read before the fault and goes on; every other file must load cleanly.
const std::map<std::string, uint64_t> kMalformed = {
    // DefineShape declares 65314 bytes where 49 remain.
    {"ruffle-trace/avm1__bad_swf_tag_past_eof", 32},
    // DefineSceneAndFrameLabelData declares about four billion frame labels in 10 bytes.
    {"ruffle-trace/timeline__frame_label_count_oom", 67},
};

// Every public corpus file loads without crashing, its header facts match those of an
// independent parser, and faults are reported only for the files broken on purpose,
// at their offset, with what came before them kept.
TEST(Corpus, EveryFileLoadsAndMatchesTheIndex) {
    const auto dir = corpus::findCorpus();
    if (!dir) {
        GTEST_SKIP() << "SWF corpus not found (set VEXLO_CORPUS or place it at ../shared/corpus)";
    }
    std::vector<corpus::Entry> entries;
    std::string error;
    ASSERT_TRUE(corpus::readIndex(*dir, entries, error)) << error;
    ASSERT_FALSE(entries.empty());
    size_t malformedSeen = 0;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.id);
        const Movie m = loadFile(e.swf);
        ASSERT_TRUE(m.valid) << m.errorText();
        EXPECT_EQ(m.header.version, e.version);
        EXPECT_EQ(compressionName(m.header.compression), e.compression);
        EXPECT_NEAR(m.header.stage.width() / 20.0, e.stageWidth, 1e-9);
        EXPECT_NEAR(m.header.stage.height() / 20.0, e.stageHeight, 1e-9);
        EXPECT_NEAR(m.header.frameRate, e.frameRate, 1e-3);
        EXPECT_EQ(m.header.frameCount, e.headerFrames);
        EXPECT_EQ(static_cast<int>(m.timeline.showFrames), e.showFrames);

        const auto broken = kMalformed.find(e.id);
        if (broken == kMalformed.end()) {
            EXPECT_TRUE(m.errors.empty()) << m.errorText();
            continue;
        }
        ++malformedSeen;
        ASSERT_FALSE(m.errors.empty()) << "a file broken on purpose loaded without a fault";
        const LoadError& first = m.errors.front();
        EXPECT_TRUE(first.hasOffset);
        EXPECT_EQ(first.offset, broken->second) << first.text();
        for (const LoadError& fault : m.errors) {
            EXPECT_LT(fault.offset, m.bytes->size()) << fault.text();
        }
        // The tags before the fault are kept.
        ASSERT_FALSE(m.tags.empty());
        EXPECT_LT(m.tags.front().offset, first.offset);
    }
    EXPECT_EQ(malformedSeen, kMalformed.size()) << "a file broken on purpose is missing from the index";
}

} // namespace
} // namespace vexlo::swf
