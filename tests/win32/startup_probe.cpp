// Measures a Windows program's start: starts it, waits until it shows a
// window, reports the time and its memory one second later, then ends it.
//   startup_probe PROGRAM [ARGUMENTS...]
// Used by scripts/measure-startup.sh to compare Vexlo.exe with minimal_window.exe.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

struct Find {
    DWORD pid;
    bool found;
};

bool hasVisibleWindow(DWORD pid) {
    Find f{pid, false};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* find = reinterpret_cast<Find*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == find->pid && IsWindowVisible(w)) {
                find->found = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return 2;
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
    for (int i = 2; i < argc; ++i)
        command += L" \"" + std::wstring(argv[i]) + L"\"";
    LARGE_INTEGER frequency, start, shown;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 3;
    WaitForInputIdle(pi.hProcess, 30000);
    for (int i = 0; i < 30000 && !hasVisibleWindow(pi.dwProcessId); ++i)
        Sleep(1);
    QueryPerformanceCounter(&shown);
    Sleep(1000);
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof(memory);
    GetProcessMemoryInfo(pi.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    std::printf("window_ms=%.1f working_set_kb=%zu peak_working_set_kb=%zu private_kb=%zu\n",
                1000.0 * static_cast<double>(shown.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart),
                memory.WorkingSetSize / 1024, memory.PeakWorkingSetSize / 1024, memory.PrivateUsage / 1024);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
