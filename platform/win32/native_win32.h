// The native layer on Win32: the drop protocol, window procedures, the
// message box, window enumeration and the display and taskbar queries.
#pragma once

#include "platform/native.h"

namespace vexlo::platform::win32 {

class Win32Native final : public Native {
public:
    void dragAcceptFiles(WindowHandle window, bool accept) override;
    WindowProc setWindowProc(WindowHandle window, WindowProc proc) override;
    intptr_t callWindowProc(WindowProc proc, WindowHandle window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) override;
    uint32_t dragFileCount(DropHandle drop) override;
    std::optional<std::string> dragQueryFile(DropHandle drop, uint32_t index) override;
    void dragFinish(DropHandle drop) override;

    int32_t messageBox(WindowHandle owner, const std::string& text, const std::string& title,
                       uint32_t flags) override;
    void enumWindows(const std::function<bool(WindowHandle)>& visit) override;
    bool isWindowVisible(WindowHandle window) override;
    uint32_t windowProcessId(WindowHandle window) override;
    uint32_t currentProcessId() override;

    ScreenRect taskbarRect() override;
    int32_t displayHeight() override;
};

} // namespace vexlo::platform::win32
