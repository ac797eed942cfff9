#include "platform/win32/movie_host.h"

#include "platform/win32/engine_view.h"
#include "platform/win32/flash_host.h"

namespace vexlo::platform::win32 {

std::unique_ptr<MovieHost> createMovieHost(HWND parent, const RECT& bounds, MovieInputHandlers handlers,
                                           bool preferActiveX) {
    if (preferActiveX && flashControlRegistered()) {
        // FlashHost::create takes the handlers only when it succeeds.
        MovieInputHandlers copy = handlers;
        if (auto flash = FlashHost::create(parent, bounds, std::move(copy)))
            return flash;
    }
    return EngineView::create(parent, bounds, std::move(handlers));
}

} // namespace vexlo::platform::win32
