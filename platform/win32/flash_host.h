// The Shockwave Flash ActiveX control as the movie view, driven through IDispatch.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/movie_host.h"

namespace vexlo::platform::win32 {

// The control's class id and the DISPIDs of the members the player uses.
inline constexpr wchar_t kFlashClsid[] = L"{D27CDB6E-AE6D-11CF-96B8-444553540000}";
namespace flashid {
inline constexpr DISPID Movie = 102;
inline constexpr DISPID FrameNum = 107;
inline constexpr DISPID Play = 112;
inline constexpr DISPID ScaleMode = 120;
inline constexpr DISPID TotalFrames = 124;
inline constexpr DISPID StopPlay = 126;
inline constexpr DISPID IsPlaying = 129;
inline constexpr DISPID SAlign = 134;
} // namespace flashid

// True when the control's class is registered with an in-process server.
bool flashControlRegistered();

// A registered ActiveX control inside the system's AtlAxWin window (atl.dll,
// loaded once for the process), with OLE initialised on this thread for as
// long as it lives.
class AtlControlSite {
public:
    // classText: a CLSID in braces or a ProgID. Null when any step fails.
    static std::unique_ptr<AtlControlSite> create(HWND parent, const RECT& bounds, const wchar_t* classText);
    ~AtlControlSite();
    AtlControlSite(const AtlControlSite&) = delete;
    AtlControlSite& operator=(const AtlControlSite&) = delete;

    HWND window() const { return window_; }
    IUnknown* control() const { return control_; }

private:
    AtlControlSite() = default;
    bool oleInitialized_ = false;
    HWND window_ = nullptr;
    IUnknown* control_ = nullptr;
};

class FlashHost : public MovieHost {
public:
    // Hosts the registered control in the system's AtlAxWin window class.
    // Returns nullptr when the control or the ATL host cannot be had.
    static std::unique_ptr<FlashHost> create(HWND parent, const RECT& bounds, MovieInputHandlers handlers);

    // Drives control, whose windows live under container; applies the design-time
    // settings and takes the input of container and its descendants. Takes a
    // reference on control; container is destroyed with the host when ownsContainer.
    FlashHost(HWND container, IDispatch* control, MovieInputHandlers handlers, bool ownsContainer);
    ~FlashHost() override;
    FlashHost(const FlashHost&) = delete;
    FlashHost& operator=(const FlashHost&) = delete;

    std::string Movie() const override;
    void setMovie(const std::string& pathOrAddress) override;
    int32_t FrameNum() const override;
    void setFrameNum(int32_t frame) override;
    int32_t TotalFrames() const override;
    int32_t ScaleMode() const override;
    void setScaleMode(int32_t mode) override;
    std::string SAlign() const override;
    void setSAlign(const std::string& align) override;
    void Play() override;
    void StopPlay() override;
    bool IsPlaying() const override;

    HWND window() const override { return container_; }
    const char* kind() const override { return "activex"; }

    // Takes the input of windows the control created since the last call.
    void hookControlWindows();

private:
    static LRESULT CALLBACK inputProc(HWND, UINT, WPARAM, LPARAM);
    static BOOL CALLBACK hookChild(HWND, LPARAM);
    void hookWindow(HWND w);
    void applyDesignSettings();
    VARIANT get(DISPID id) const;
    void put(DISPID id, VARIANT value);
    VARIANT call(DISPID id) const;

    HWND container_;
    IDispatch* control_;
    MovieInputHandlers handlers_;
    bool ownsContainer_;
    std::unique_ptr<AtlControlSite> site_; // when the host made the control itself
    std::string refused_;                  // an address of another scheme, kept for Movie()
    struct Hook;
    std::vector<Hook*> hooks_;
};

} // namespace vexlo::platform::win32
