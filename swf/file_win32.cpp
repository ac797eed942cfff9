#include <windows.h>

#include <algorithm>

#include "swf/file.h"

namespace vexlo::swf {

std::FILE* openFile(const std::string& utf8Path) {
    std::wstring wide;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.c_str(), -1, nullptr, 0);
    if (n > 0) {
        wide.resize(static_cast<size_t>(n));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.c_str(), -1, wide.data(), n);
    } else {
        // Not UTF-8: take the bytes in the ANSI code page, as the shell would.
        n = MultiByteToWideChar(CP_ACP, 0, utf8Path.c_str(), -1, nullptr, 0);
        wide.resize(static_cast<size_t>(std::max(n, 1)));
        MultiByteToWideChar(CP_ACP, 0, utf8Path.c_str(), -1, wide.data(), n);
    }
    return _wfopen(wide.c_str(), L"rb");
}

} // namespace vexlo::swf
