#include <gtest/gtest.h>

#include <cmath>

#include "swf/load.h"
#include "tests/corpus/corpus.h"

namespace vexlo::swf {
namespace {

// Every public corpus file loads without a fault, and its header facts match
// those of an independent parser.
TEST(Corpus, EveryFileLoadsAndMatchesTheIndex) {
    const auto dir = corpus::findCorpus();
    if (!dir) {
        GTEST_SKIP() << "SWF corpus not found (set VEXLO_CORPUS or place it at ../shared/corpus)";
    }
    std::vector<corpus::Entry> entries;
    std::string error;
    ASSERT_TRUE(corpus::readIndex(*dir, entries, error)) << error;
    ASSERT_FALSE(entries.empty());
    for (const auto& e : entries) {
        SCOPED_TRACE(e.id);
        const Movie m = loadFile(e.swf);
        ASSERT_TRUE(m.valid) << m.errorText();
        EXPECT_TRUE(m.errors.empty()) << m.errorText();
        EXPECT_EQ(m.header.version, e.version);
        EXPECT_EQ(compressionName(m.header.compression), e.compression);
        EXPECT_NEAR(m.header.stage.width() / 20.0, e.stageWidth, 1e-9);
        EXPECT_NEAR(m.header.stage.height() / 20.0, e.stageHeight, 1e-9);
        EXPECT_NEAR(m.header.frameRate, e.frameRate, 1e-3);
        EXPECT_EQ(m.header.frameCount, e.headerFrames);
        EXPECT_EQ(static_cast<int>(m.timeline.showFrames), e.showFrames);
    }
}

} // namespace
} // namespace vexlo::swf
