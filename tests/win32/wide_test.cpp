// The one UTF-8 / UTF-16 conversion at the Win32 boundary: whole texts
// survive, and broken input is replaced rather than cut short.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/wide.h"

namespace vexlo::platform::win32 {
namespace {

TEST(Wide, RoundTripsAndReplacesWhatIsBroken) {
    const std::string texts[] = {"", "Vexlo", "打开本地文件 影片.swf", std::string("a\0b", 3),
                                 "\xF0\x9F\x8E\xAC"};
    for (const std::string& text : texts) {
        EXPECT_EQ(toUtf8(toWide(text)), text) << text;
    }
    EXPECT_EQ(toWide("影"), std::wstring(L"\x5F71"));
    EXPECT_EQ(toWide("\xF0\x9F\x8E\xAC").size(), 2u); // a surrogate pair

    // An invalid byte becomes U+FFFD and the text goes on.
    EXPECT_EQ(toWide("a\xFF"
                     "b"),
              std::wstring(L"a\xFFFD"
                           L"b"));
    // So does an unpaired surrogate on the way back.
    EXPECT_EQ(toUtf8(std::wstring(L"a\xD800"
                                  L"b")),
              "a\xEF\xBF\xBD"
              "b");
}

} // namespace
} // namespace vexlo::platform::win32
