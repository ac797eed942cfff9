// Hands a web or mail address to the system's browser or mail program: the
// one way a movie's getURL leaves the player.
#pragma once

#include <string>

namespace vexlo::platform::win32 {

// Opens http, https and mailto addresses (swf::isOpenableAddress) with the
// program the system has for them; refuses anything else. Returns whether
// the system took it. Never runs a command of the address's making.
bool openAddress(const std::string& address);

} // namespace vexlo::platform::win32
