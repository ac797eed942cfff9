// Ends through the real toolkit so that a test can watch from outside:
//   end_program_helper end CODE   endProgram(CODE)
//   end_program_helper loop CODE  the message loop ends with CODE
// The registered clean-up prints "cleanup" each time it runs.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/win32/toolkit_win32.h"
#include "player/design/designs.h"

namespace {

void say(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
              nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    const int code = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    vexlo::platform::win32::Win32Toolkit toolkit(vexlo::player::design::kDesigns, false);
    toolkit.registerCleanup([] { say("cleanup\n"); });
    if (std::wcscmp(argv[1], L"end") == 0)
        toolkit.endProgram(code);
    PostQuitMessage(code);
    const int result = toolkit.runMessageLoop();
    say("loop ended\n");
    return result;
}
