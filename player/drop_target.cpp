#include "player/controller.h"
#include "player/program.h"
#include "player/shell.h"
#include "player/text.h"

namespace vexlo::player {

int32_t DropTarget::findRegistration(WindowHandle window) const {
    const auto& list = context_.state.dropRegistrations;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].window == window) {
            return static_cast<int32_t>(i) + 1;
        }
    }
    return 0;
}

void DropTarget::registerWindow(WindowHandle window, DropCallback callback) {
    // A second subclassing would make dropWindowProc its own previous procedure.
    if (findRegistration(window) != 0) {
        return;
    }
    auto& list = context_.state.dropRegistrations;
    list.push_back(DropRegistration{window, callback, nullptr});
    const size_t at = list.size() - 1;
    context_.native.dragAcceptFiles(window, true);
    const WindowProc previous = context_.native.setWindowProc(window, dropWindowProc);
    context_.state.dropRegistrations[at].previousWindowProc = previous;
}

void DropTarget::unregisterWindow(WindowHandle window) {
    const int32_t position = findRegistration(window);
    if (position == 0) {
        return;
    }
    auto& list = context_.state.dropRegistrations;
    const WindowProc previous = list[static_cast<size_t>(position - 1)].previousWindowProc;
    list.erase(list.begin() + (position - 1));
    context_.native.dragAcceptFiles(window, false);
    context_.native.setWindowProc(window, previous);
}

intptr_t dropWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PlayerContext* context = activeContext();
    if (context == nullptr) {
        return 0;
    }
    if (message == kWmDropFiles) {
        dispatchDroppedFiles(*context, static_cast<DropHandle>(wParam), window);
        return 1;
    }
    const int32_t position = DropTarget(*context).findRegistration(window);
    if (position == 0) {
        return 0; // not ours any more and its own procedure is unknown
    }
    const WindowProc previous =
        context->state.dropRegistrations[static_cast<size_t>(position - 1)].previousWindowProc;
    if (previous == nullptr) {
        return 0;
    }
    return context->native.callWindowProc(previous, window, message, wParam, lParam);
}

void dispatchDroppedFiles(PlayerContext& context, DropHandle drop, WindowHandle window) {
    const DropTarget target(context);
    if (target.findRegistration(window) == 0) {
        context.native.dragFinish(drop); // nobody takes it, but the shell's memory is freed
        return;
    }
    const uint32_t count = context.native.dragFileCount(drop);
    for (uint32_t index = 1; index <= count; ++index) {
        // The whole path: a path cut short would name another file.
        const std::optional<std::string> path = context.native.dragQueryFile(drop, index - 1);
        if (!path || path->empty()) {
            continue;
        }
        // After the last "."; a path without one is its own extension.
        const int32_t dot = findLastText(*path, ".");
        const std::string extension = rightText(*path, textLength(*path) - dot);
        // Looked up afresh: a callback may have changed the list.
        const int32_t position = target.findRegistration(window);
        if (position == 0) {
            break;
        }
        const DropCallback callback =
            context.state.dropRegistrations[static_cast<size_t>(position - 1)].callback;
        if (callback != nullptr) {
            callback(context, count, index, path->c_str(), extension.c_str());
        }
    }
    context.native.dragFinish(drop);
}

intptr_t handleDroppedFile(PlayerContext& context, uint32_t /*count*/, uint32_t /*index*/, const char* path,
                           const char* extension) {
    const std::string pathCopy = path != nullptr ? path : "";
    const std::string extensionCopy = extension != nullptr ? extension : "";
    // File names ignore case: "MOVIE.SWF" is as much a movie as "movie.swf".
    if (sameTextIgnoringCase(rightText(extensionCopy, 3), "swf")) {
        // A dropped file is a local file, whatever was playing before.
        context.state.sourceKind = SourceKind::local;
        loadMovie(context, pathCopy);
    }
    return 0;
}

} // namespace vexlo::player
