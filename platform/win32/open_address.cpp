#include "platform/win32/open_address.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"
#include "swf/playback.h"

namespace vexlo::platform::win32 {

bool openAddress(const std::string& address) {
    // Checked again here: this is the door, whoever asks.
    if (!swf::isOpenableAddress(address))
        return false;
    const std::wstring wide = toWide(address);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

} // namespace vexlo::platform::win32
