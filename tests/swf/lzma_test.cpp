#include <gtest/gtest.h>

#include <random>

#include "swf/lzma.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf {
namespace {

std::vector<uint8_t> sample(const std::string& kind, size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(42);
    for (size_t i = 0; i < n; ++i) {
        if (kind == "random") {
            v[i] = static_cast<uint8_t>(rng());
        } else if (kind == "zeros") {
            v[i] = 0;
        } else if (kind == "text") {
            static const char words[] = "the movie clock steps at the frame rate and loops ";
            v[i] = static_cast<uint8_t>(words[(i * 7 + i / 51) % (sizeof words - 1)]);
        } else { // mixed: runs, repeats at many distances and noise
            v[i] = (i % 4096 < 1000) ? static_cast<uint8_t>(rng() & 3)
                                     : static_cast<uint8_t>(v[i / 3] ^ (i & 1));
        }
    }
    return v;
}

struct Case {
    const char* kind;
    size_t size;
    uint32_t preset;
};

class LzmaRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(LzmaRoundTrip, DecodesWhatLiblzmaEncodes) {
    if (!swfwriter::haveLzmaEncoder()) {
        GTEST_SKIP() << "liblzma is not available in this build";
    }
    const Case c = GetParam();
    const auto input = sample(c.kind, c.size);
    auto packed = swfwriter::lzmaCompress(input, c.preset);
    ASSERT_TRUE(packed);

    // Known size: stops there (before the end marker).
    std::vector<uint8_t> out = {9, 9};
    LzmaResult r = lzmaDecode(packed->properties, packed->data, input.size(), SIZE_MAX, out);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(out.size(), input.size() + 2);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin() + 2));

    // Size larger than the data: the end marker ends it.
    out.clear();
    r = lzmaDecode(packed->properties, packed->data, input.size() + 1000, SIZE_MAX, out);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.endMarker);
    EXPECT_EQ(out, input);
    EXPECT_EQ(r.inputUsed, packed->data.size());
}

INSTANTIATE_TEST_SUITE_P(Data, LzmaRoundTrip,
                         ::testing::Values(Case{"zeros", 0, 6}, Case{"text", 1, 6}, Case{"text", 100000, 6},
                                           Case{"random", 70000, 6}, Case{"zeros", 300000, 9},
                                           Case{"mixed", 1 << 20, 6}, Case{"mixed", 50000, 0}));

TEST(Lzma, DamageStopsCleanlyAndKeepsWhatWasDecoded) {
    if (!swfwriter::haveLzmaEncoder()) {
        GTEST_SKIP() << "liblzma is not available in this build";
    }
    const auto input = sample("mixed", 200000);
    auto packed = swfwriter::lzmaCompress(input);
    ASSERT_TRUE(packed);

    // Truncated input: an error, and the decoded prefix is correct.
    std::vector<uint8_t> out;
    auto half = std::span<const uint8_t>(packed->data).first(packed->data.size() / 2);
    LzmaResult r = lzmaDecode(packed->properties, half, input.size(), SIZE_MAX, out);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("ends early"), std::string::npos) << r.error;
    ASSERT_GT(out.size(), 1000u);
    ASSERT_LE(out.size(), input.size());
    // The last symbol may have read past the cut; everything before it is right.
    EXPECT_TRUE(std::equal(out.begin(), out.end() - 300, input.begin()));

    // Output cap: stops there and says so.
    out.clear();
    r = lzmaDecode(packed->properties, packed->data, input.size(), 5000, out);
    EXPECT_TRUE(r.capped);
    EXPECT_EQ(out.size(), 5000u);

    // Flipped bytes anywhere: no crash, never beyond the expected size.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        auto broken = packed->data;
        broken[rng() % broken.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        out.clear();
        lzmaDecode(packed->properties, broken, input.size(), SIZE_MAX, out);
        EXPECT_LE(out.size(), input.size());
    }
}

TEST(Lzma, RejectsBadPropertiesAndStreams) {
    std::vector<uint8_t> out;
    const uint8_t badProps[] = {225, 0, 0, 1, 0};
    const uint8_t goodProps[] = {93, 0, 0, 1, 0};
    const uint8_t stream[] = {0, 1, 2, 3, 4, 5};
    const uint8_t notStream[] = {1, 1, 2, 3, 4, 5};
    EXPECT_FALSE(lzmaDecode(badProps, stream, 10, 100, out).ok);
    EXPECT_FALSE(lzmaDecode(std::span(goodProps).first(4), stream, 10, 100, out).ok);
    EXPECT_FALSE(lzmaDecode(goodProps, notStream, 10, 100, out).ok);
    EXPECT_FALSE(lzmaDecode(goodProps, {}, 10, 100, out).ok);
    EXPECT_LE(out.size(), 10u);
}

} // namespace
} // namespace vexlo::swf
