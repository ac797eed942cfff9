// Every bitmap tag of the corpus's movies decodes without a diagnostic, but
// for the ones made to be too large (skips when the corpus is absent).
#include "swf/load.h"
#include "swf/media/bitmap.h"
#include "tests/corpus/corpus.h"

#include <gtest/gtest.h>

#include <set>

using namespace vexlo;

TEST(CorpusBitmaps, EveryBitmapDecodes) {
    auto dir = corpus::findCorpus();
    if (!dir) {
        GTEST_SKIP() << "no corpus";
    }
    std::vector<corpus::Entry> entries;
    std::string error;
    ASSERT_TRUE(corpus::readIndex(*dir, entries, error)) << error;
    // Movies that declare a bitmap of 62525 x 17173 pixels: refused by the cap.
    const std::set<std::string> huge = {
        "swfdec/crash-0.6.4-huge-image-5.swf", "swfdec/crash-0.6.4-huge-image-6.swf",
        "swfdec/crash-0.6.4-huge-image-7.swf", "swfdec/crash-0.6.4-huge-image-8.swf"};
    int bitmaps = 0;
    uint64_t pixels = 0;
    for (const corpus::Entry& e : entries) {
        swf::Movie movie = swf::loadFile(e.swf);
        swf::media::BitmapDecoder decoder;
        for (const swf::TagRecord& t : movie.tags) {
            if (t.code == swf::media::tag::JPEGTables) {
                decoder.setJpegTables(t.body);
            } else if (swf::media::isBitmapTag(t.code) && t.body.size() >= 2) {
                swf::media::Decoded d = decoder.decode(t.code, t.body.subspan(2));
                ++bitmaps;
                if (huge.count(e.id)) {
                    EXPECT_FALSE(d.bitmap) << e.id;
                    EXPECT_NE(d.diagnostic.find("over the cap"), std::string::npos) << e.id;
                } else {
                    EXPECT_EQ(d.diagnostic, "") << e.id << " tag " << t.code << " at " << t.offset;
                    EXPECT_TRUE(d.bitmap) << e.id << " tag " << t.code << " at " << t.offset;
                }
            }
        }
        pixels += decoder.pixelsDecoded();
    }
    EXPECT_GT(bitmaps, 40);
    std::printf("%d bitmaps, %llu pixels\n", bitmaps, static_cast<unsigned long long>(pixels));
}
