// The one context record every handler and command works on: the player
// state plus the three platform interfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ids.h"
#include "platform/movie_view.h"
#include "platform/native.h"
#include "platform/toolkit.h"
#include "player/events.h"

namespace vexlo::player {

// The platform's vocabulary, which every handler speaks.
using platform::Control;
using platform::DropHandle;
using platform::EventSink;
using platform::InputKind;
using platform::IntProperty;
using platform::kDefaultColor;
using platform::kHtCaption;
using platform::kWmDropFiles;
using platform::kWmNcLButtonDown;
using platform::MenuFlag;
using platform::MenuItem;
using platform::MovieView;
using platform::Native;
using platform::RegistryRoot;
using platform::RegistryValue;
using platform::ScreenRect;
using platform::TextProperty;
using platform::Toolkit;
using platform::Window;
using platform::WindowHandle;
using platform::WindowProc;

enum class SourceKind { none, local, network };

// "本地" and "网络"; "" for none.
const char* sourceKindLabel(SourceKind kind);

// The main window's outer rectangle, in this field order.
struct WindowRect {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
};

struct PlayerContext;

// Called once per readable dropped file: file count of the whole drop,
// 1-based index, the path and its extension (both valid during the call
// only; nullptr counts as ""). The result is ignored.
using DropCallback = intptr_t (*)(PlayerContext& context, uint32_t count, uint32_t index, const char* path,
                                  const char* extension);

// One window registered with the drop target. It keeps the window procedure
// it replaced, so that each window gets its own back.
struct DropRegistration {
    WindowHandle window = 0;
    DropCallback callback = nullptr;
    WindowProc previousWindowProc = nullptr;
};

// A visible top-level window and the process that created it.
struct WindowEntry {
    WindowHandle window = 0;
    uint32_t processId = 0;
};

struct PlayerState {
    SourceKind sourceKind = SourceKind::none;
    int32_t stepFrames = 0;
    WindowRect savedWindowRect;
    std::vector<DropRegistration> dropRegistrations; // registration order, one per window
    std::vector<WindowEntry> visibleWindows;         // empty between lookups
};

struct PlayerContext {
    PlayerContext(Toolkit& toolkitRef, Native& nativeRef, MovieView& movieRef)
        : toolkit(toolkitRef), native(nativeRef), movie(movieRef), events(*this) {}
    PlayerContext(const PlayerContext&) = delete;
    PlayerContext& operator=(const PlayerContext&) = delete;

    PlayerState state;
    Toolkit& toolkit;
    Native& native;
    MovieView& movie;
    PlayerEvents events; // what the toolkit calls
};

} // namespace vexlo::player
