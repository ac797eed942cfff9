#include "swf/text/system_fonts.h"

#include <windows.h>

#include <shlobj.h>

#include <system_error>

namespace vexlo::swf::text {

namespace {

std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::filesystem::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path)
        out = path;
    CoTaskMemFree(path);
    return out;
}

} // namespace

std::vector<std::filesystem::path> systemFontDirectories() {
    std::vector<std::filesystem::path> candidates;
    candidates.push_back(knownFolder(FOLDERID_Fonts));
    wchar_t windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        candidates.push_back(std::filesystem::path(windows) / L"Fonts");
    // Fonts installed for one user only (Windows 10 1809 and later).
    const std::filesystem::path local = knownFolder(FOLDERID_LocalAppData);
    if (!local.empty())
        candidates.push_back(local / L"Microsoft" / L"Windows" / L"Fonts");
    std::vector<std::filesystem::path> out;
    for (auto& dir : candidates) {
        std::error_code ec;
        if (dir.empty() || !std::filesystem::is_directory(dir, ec))
            continue;
        bool seen = false;
        for (auto& o : out)
            seen = seen || std::filesystem::equivalent(o, dir, ec);
        if (!seen)
            out.push_back(dir);
    }
    return out;
}

std::vector<std::filesystem::path> systemFontFiles() {
    // The installed fonts' registry lists file names (in the fonts folder) or full paths
    // (fonts installed elsewhere: for one user, or by a compatibility layer).
    std::vector<std::filesystem::path> out;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            continue;
        for (DWORD i = 0; i < 20000; ++i) {
            wchar_t name[512], data[1024];
            DWORD nameSize = 512, dataSize = sizeof(data) - sizeof(wchar_t), type = 0;
            const LONG rc = RegEnumValueW(key, i, name, &nameSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc != ERROR_SUCCESS || type != REG_SZ)
                continue;
            data[dataSize / sizeof(wchar_t)] = 0;
            const std::filesystem::path file(data);
            if (file.is_absolute())
                out.push_back(file);
        }
        RegCloseKey(key);
    }
    return out;
}

} // namespace vexlo::swf::text
