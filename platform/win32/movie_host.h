// The movie view inside the Win32 main window: the Flash ActiveX control when
// it is registered, our own engine otherwise. Both raise the same input events.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/movie_view.h"

namespace vexlo::platform::win32 {

// std::nullopt lets the control handle the event as well; false withholds it.
struct MovieInputHandlers {
    std::function<void(int32_t virtualKey)> keyDown;
    std::function<std::optional<bool>()> leftButtonDown;
    std::function<std::optional<bool>()> rightButtonDown;
    std::function<std::optional<bool>()> rightButtonUp;
};

class MovieHost : public MovieView {
public:
    // The child window that takes keys, mouse buttons and dropped files.
    virtual HWND window() const = 0;
    // Which implementation runs: "activex" or "builtin".
    virtual const char* kind() const = 0;
};

// Creates the view as a child of parent at the given client rectangle.
// preferActiveX false forces the built-in view (tests, and the -builtin switch).
std::unique_ptr<MovieHost> createMovieHost(HWND parent, const RECT& bounds, MovieInputHandlers handlers,
                                           bool preferActiveX = true);

} // namespace vexlo::platform::win32
