#include <gtest/gtest.h>

#include "swf/reader.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf {
namespace {

using swfwriter::ByteWriter;

TEST(Reader, BitFieldsCrossByteBoundaries) {
    // 101 | 11111111 1 | 0000 (4-bit signed -8 would be 1000)
    const uint8_t data[] = {0b10111111, 0b11110000, 0b10000000};
    Reader r(data);
    EXPECT_EQ(r.ub(3), 0b101u);
    EXPECT_EQ(r.ub(9), 0x1ffu);
    EXPECT_EQ(r.sb(4), 0);
    EXPECT_EQ(r.sb(4), -8);
    EXPECT_EQ(r.ub(0), 0u);
    EXPECT_EQ(r.sb(0), 0);
    // The partly read last byte counts as read.
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_FALSE(r.ok());
}

TEST(Reader, LittleEndianAndEncodedU32) {
    const uint8_t data[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff, 0x0f, 0x7f};
    Reader r(data);
    EXPECT_EQ(r.u16(), 0x1234u);
    EXPECT_EQ(r.u32(), 0x12345678u);
    EXPECT_EQ(r.encodedU32(), 0xffffffffu);
    EXPECT_EQ(r.encodedU32(), 0x7fu);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
}

TEST(Reader, ReadingPastTheEndGivesZerosAndFlags) {
    const uint8_t data[] = {0xff};
    Reader r(data);
    EXPECT_EQ(r.u32(), 0xffu);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.ub(32), 0u);
    EXPECT_EQ(r.ub(33), 0u); // wider than any SWF field: damage, not UB
    EXPECT_TRUE(r.bytes(10).empty());
    r.seek(100);
    EXPECT_EQ(r.pos(), 1u);
    Reader empty;
    EXPECT_EQ(empty.rect(), Rect{});
    EXPECT_FALSE(empty.ok());
}

TEST(Reader, StringWithoutTerminatorIsKeptAndFlagged) {
    const uint8_t data[] = {'a', 0, 'b', 'c'};
    Reader r(data);
    EXPECT_EQ(r.string(), "a");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.string(), "bc");
    EXPECT_FALSE(r.ok());
}

TEST(Reader, CompoundRecordsRoundTripThroughTheWriter) {
    Matrix m{-65536 * 3, 98304, 12345, -7, -20000, 31};
    ColorTransform c{-256, 128, 0, 512, -255, 255, 7, -1};
    Rect rect{-200, 11000, 5, 8000};
    ByteWriter w;
    w.rect(rect);
    w.matrix(m);
    w.matrix(Matrix{});
    w.cxform(c, true);
    w.cxform(c, false);
    w.rgba({1, 2, 3, 4});
    const auto& bytes = w.data();
    Reader r(bytes);
    EXPECT_EQ(r.rect(), rect);
    EXPECT_EQ(r.matrix(), m);
    EXPECT_EQ(r.matrix(), Matrix{});
    EXPECT_EQ(r.cxformAlpha(), c);
    ColorTransform noAlpha = c;
    noAlpha.alphaMult = 256;
    noAlpha.alphaAdd = 0;
    EXPECT_EQ(r.cxform(), noAlpha);
    EXPECT_EQ(r.rgba(), (Rgba{1, 2, 3, 4}));
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
}

} // namespace
} // namespace vexlo::swf
