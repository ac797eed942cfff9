// UTF-8 inside the program, UTF-16 at the Win32 API: the conversions at that boundary.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::platform::win32 {

// Invalid UTF-8 becomes U+FFFD; never throws.
std::wstring toWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::wstring_view wide);

} // namespace vexlo::platform::win32
