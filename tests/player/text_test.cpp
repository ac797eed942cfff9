#include <gtest/gtest.h>

#include <limits>

#include "player/text.h"

namespace vexlo::player {
namespace {

TEST(Text, RightTextAndFindLastCountBytes) {
    struct Case {
        const char* text;
        int32_t count;
        const char* right;
    };
    for (const Case& c : {Case{"a.swf", 3, "swf"}, Case{"swf", 4, "swf"}, Case{"swf", 0, ""},
                          Case{"abc", -1, ""}, Case{"动画.swf", 4, ".swf"}, Case{"动", 2, "\x8a\xa8"}}) {
        EXPECT_EQ(rightText(c.text, c.count), c.right) << c.text << " " << c.count;
    }
    EXPECT_EQ(textLength("动画"), 6);
    EXPECT_EQ(findLastText("C:\\films.old\\clip.swf", "."), 18);
    EXPECT_EQ(findLastText("动.x", "."), 4);
    EXPECT_EQ(findLastText("noext", "."), -1);
    EXPECT_EQ(findLastText("abc", ""), -1);
}

TEST(Text, NumbersInAndOut) {
    struct Case {
        const char* text;
        double number;
    };
    for (const Case& c :
         {Case{"", 0}, Case{"abc", 0}, Case{"42", 42}, Case{"  -15", -15}, Case{"+7", 7}, Case{"12abc", 12},
          Case{"1.5", 1.5}, Case{"-", 0}, Case{"1e3", 1000}, Case{"1e999", 0}}) {
        EXPECT_DOUBLE_EQ(textToNumber(c.text), c.number) << '"' << c.text << '"';
    }
    EXPECT_EQ(truncateToInt32(-15.9), -15);
    EXPECT_EQ(truncateToInt32(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(truncateToInt32(-1e12), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncateToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(numberToText(int64_t{-15}), "-15");
    EXPECT_EQ(numberToText(2.0), "2");
    EXPECT_EQ(numberToText(1.5), "1.5");
    EXPECT_EQ(blankText(3), "   ");
    EXPECT_EQ(blankText(-2), "");
}

TEST(Text, SplitKeepsEmptyPieces) {
    using List = std::vector<std::string>;
    EXPECT_EQ(splitText("swf|spl", "|"), (List{"swf", "spl"}));
    EXPECT_EQ(splitText("swf", "|"), (List{"swf"}));
    EXPECT_EQ(splitText("a||.b|", "|"), (List{"a", "", ".b", ""}));
    EXPECT_EQ(splitText("", "|"), List{});
    EXPECT_EQ(splitText("a|b", ""), (List{"a|b"}));
}

} // namespace
} // namespace vexlo::player
