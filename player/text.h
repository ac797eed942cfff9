// The player's text operations. Texts are UTF-8; every length, position and
// comparison counts bytes, so ASCII suffixes such as ".swf" compare exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::player {

// Length in bytes.
int32_t textLength(std::string_view text);

// The last count bytes; the whole text when count exceeds its length, "" when count <= 0.
std::string rightText(std::string_view text, int32_t count);

// 1-based byte position of the last occurrence of part, -1 when absent or part is empty.
int32_t findLastText(std::string_view text, std::string_view part);

// The number at the start of text (after blanks): sign, digits, decimal point,
// exponent. A text that holds no number gives 0.
double textToNumber(std::string_view text);

// A real number truncated toward zero into 32 bits; saturates, NaN gives 0.
int32_t truncateToInt32(double value);

// Decimal text: "-15", "1.5".
std::string numberToText(int64_t value);
std::string numberToText(double value);

// Equal but for the case of ASCII letters: Windows file names ignore case.
bool sameTextIgnoringCase(std::string_view a, std::string_view b);

// count blanks; "" when count <= 0.
std::string blankText(int32_t count);

// The pieces between separators, empty ones included ("a||b" gives three);
// an empty text gives no piece, an empty separator the whole text.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

} // namespace vexlo::player
