// The few window-system calls that the drop protocol, the exit question,
// window dragging and the taskbar query make.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ids.h"

namespace vexlo::platform {

// A window procedure as the portable code writes it.
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct ScreenRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

constexpr uint32_t kWmDropFiles = 0x0233;     // 563
constexpr uint32_t kWmNcLButtonDown = 0x00A1; // 161
constexpr uintptr_t kHtCaption = 2;

class Native {
public:
    virtual ~Native() = default;

    virtual void dragAcceptFiles(WindowHandle window, bool accept) = 0;
    // Installs proc as the window's procedure; returns the one it replaced.
    virtual WindowProc setWindowProc(WindowHandle window, WindowProc proc) = 0;
    virtual intptr_t callWindowProc(WindowProc proc, WindowHandle window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) = 0;
    virtual uint32_t dragFileCount(DropHandle drop) = 0;
    // The whole path (UTF-8) of the file at 0-based index, or nullopt when it cannot be read.
    virtual std::optional<std::string> dragQueryFile(DropHandle drop, uint32_t index) = 0;
    virtual void dragFinish(DropHandle drop) = 0;

    // Returns the button id (IDYES 6, IDNO 7), 0 on failure.
    virtual int32_t messageBox(WindowHandle owner, const std::string& text, const std::string& title,
                               uint32_t flags) = 0;
    // Top-level windows from the top of the Z order down; the visitor returns false to stop.
    virtual void enumWindows(const std::function<bool(WindowHandle)>& visit) = 0;
    virtual bool isWindowVisible(WindowHandle window) = 0;
    virtual uint32_t windowProcessId(WindowHandle window) = 0;
    virtual uint32_t currentProcessId() = 0;

    // Zero rectangle / 0 when the query fails.
    virtual ScreenRect taskbarRect() = 0;
    virtual int32_t displayHeight() = 0;
};

} // namespace vexlo::platform
