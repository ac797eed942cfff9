// Shell integration: the file type association, the drop target and the
// confirmed exit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/context.h"

namespace vexlo::player {

// Writes the association of each extension of extensionList ("|"-separated,
// without dots) with the program. Empty programPath: the program's own path;
// empty iconPath: programPath; empty typeName: extensionList as passed.
void registerFileType(PlayerContext& context, std::string programPath, const std::string& extensionList,
                      std::string iconPath, const std::string& description, std::string typeName);

// Works on the player state's registration list; every instance is
// interchangeable and releasing one leaves its registrations in force.
class DropTarget {
public:
    explicit DropTarget(PlayerContext& context) : context_(context) {}

    // Marks the window as accepting files and installs dropWindowProc; a
    // window already registered keeps its entry and is not subclassed again.
    void registerWindow(WindowHandle window, DropCallback callback);
    // Gives the window its own procedure back and stops its acceptance of files.
    void unregisterWindow(WindowHandle window);
    // 1-based position in the registration list, 0 when absent.
    int32_t findRegistration(WindowHandle window) const;

private:
    PlayerContext& context_;
};

// Installed on every registered window: takes WM_DROPFILES (returns 1) and
// passes every other message to the window's previous procedure.
intptr_t dropWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void dispatchDroppedFiles(PlayerContext& context, DropHandle drop, WindowHandle window);
// The program's drop callback: loads a file whose extension ends in "swf".
intptr_t handleDroppedFile(PlayerContext& context, uint32_t count, uint32_t index, const char* path,
                           const char* extension);

inline constexpr uint32_t kExitQuestionFlags = 36; // MB_YESNO | MB_ICONQUESTION
inline constexpr int32_t kIdYes = 6;

bool onMainWindowQueryClose(PlayerContext& context);
// Asks; on Yes unregisters the movie view and ends the program (no return).
void confirmExit(PlayerContext& context);
// The pressed button's id minus one. No owner: the first visible top-level
// window of this process; no title: "友情提醒".
int32_t showMessageBox(PlayerContext& context, const std::string& text, uint32_t flags,
                       std::optional<std::string> title = std::nullopt,
                       std::optional<WindowHandle> owner = std::nullopt);
WindowHandle findProcessWindow(PlayerContext& context, uint32_t processId);
std::vector<WindowEntry> listVisibleWindows(PlayerContext& context);

} // namespace vexlo::player
