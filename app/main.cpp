// Vexlo.exe: builds the real toolkit, native layer and movie view and runs the
// portable program on them.
#include <windows.h>

#include <ole2.h>

#include <cwchar>

#include "platform/win32/native_win32.h"
#include "platform/win32/toolkit_win32.h"
#include "player/design/designs.h"
#include "player/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // ActiveX hosting and the shell's drag and drop need OLE on this thread.
    OleInitialize(nullptr);
    // VEXLO_VIEW=builtin uses our own engine even where the Flash control is registered.
    const wchar_t* view = _wgetenv(L"VEXLO_VIEW");
    const bool preferActiveX = view == nullptr || std::wcscmp(view, L"builtin") != 0;

    vexlo::platform::win32::Win32Toolkit toolkit(vexlo::player::design::kDesigns, preferActiveX);
    vexlo::platform::win32::Win32Native native;
    const int exitCode = vexlo::player::runProgram(toolkit, native, toolkit.movieView());
    OleUninitialize();
    return exitCode;
}
