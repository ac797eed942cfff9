// The window toolkit on Win32: the main window built from its design
// with its menus, toolbar, status bar, seek bar, time label and timer; the
// modal boxes, the about window, the registry, the command line and the end
// of the program.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/design.h"
#include "platform/toolkit.h"
#include "platform/win32/movie_host.h"

namespace vexlo::platform::win32 {

inline constexpr wchar_t kMainWindowClass[] = L"VexloMainWindow";
// Command ids: menu items and toolbar buttons, by their index in the tables.
inline constexpr UINT kMenuIdBase = 100;
inline constexpr UINT kToolbarIdBase = 1000;
inline constexpr UINT_PTR kControlTimerId = 1;
inline constexpr UINT_PTR kNoticeTimerId = 2;
inline constexpr int kMenuCount = static_cast<int>(MenuItem::Count);

class Win32Toolkit final : public Toolkit {
public:
    // Builds the windows from designs, which must outlive the toolkit.
    // preferActiveX false always uses the built-in movie view.
    explicit Win32Toolkit(const Designs& designs, bool preferActiveX = true);
    ~Win32Toolkit() override;
    Win32Toolkit(const Win32Toolkit&) = delete;
    Win32Toolkit& operator=(const Win32Toolkit&) = delete;

    // The movie view the player drives; it forwards to the host once the main
    // window exists and answers as an empty view before that.
    MovieView& movieView();
    MovieHost* movieHost() const { return host_.get(); }
    HWND mainWindow() const { return main_; }
    HWND controlWindow(Control control) const;
    HMENU menuBar() const { return bar_; }
    HMENU popupOf(MenuItem topLevel) const;

    void registerCleanup(std::function<void()> cleanup) override;
    void loadMainWindow(EventSink& sink) override;
    int runMessageLoop() override;
    [[noreturn]] void endProgram(int exitCode) override;

    int64_t getProperty(Control control, IntProperty property) const override;
    void setProperty(Control control, IntProperty property, int64_t value) override;
    std::string getProperty(Control control, TextProperty property) const override;
    void setProperty(Control control, TextProperty property, const std::string& value) override;

    std::string menuCaption(MenuItem item) const override;
    void setMenuCaption(MenuItem item, const std::string& caption) override;
    bool menuFlag(MenuItem item, MenuFlag flag) const override;
    void setMenuFlag(MenuItem item, MenuFlag flag, bool value) override;

    void setBounds(Control control, std::optional<int32_t> left, std::optional<int32_t> top,
                   std::optional<int32_t> width, std::optional<int32_t> height) override;
    int32_t clientWidth() const override;
    int32_t clientHeight() const override;
    int32_t screenWidth() const override;
    int32_t screenHeight() const override;

    bool inputBox(const std::string& prompt, const std::string& title, const std::string& initial,
                  std::string& value, InputKind kind) override;
    bool openFileDialog() override;
    void popupMenu(Control window, MenuItem root) override;
    intptr_t sendWindowMessage(Control window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    WindowHandle nativeHandle(Control control) const override;
    void loadWindow(Window window, bool modal) override;

    bool writeRegistryValue(RegistryRoot root, const std::string& keyPath,
                            const RegistryValue& value) override;

    std::vector<std::string> commandLineArgs() const override;
    std::string programDirectory() const override;
    std::string executableName() const override;

    void setPanelText(int32_t panel, const std::string& text) override;
    std::string getPanelText(int32_t panel) const override;
    std::string buttonHint(int32_t button) const override;

    void showStatusNotice(const std::string& text, int32_t milliseconds) override;

    // Runs the clean-up if it has not run yet; endProgram and the end of the
    // message loop do this. The toolkit's destructor does not: the clean-up
    // may reach state that is gone by then.
    void runCleanupOnce();

private:
    struct MenuState {
        std::string caption;
        bool checked = false;
        bool visible = true;
        HMENU popup = nullptr; // top-level entries only
    };
    class ViewProxy;

    static LRESULT CALLBACK mainProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createMenus();
    void syncMenu(MenuItem topLevel);
    void syncMenuBar();
    void createControls();
    void createTimeLabelFont();
    void eraseBackground(HDC dc);
    void drawTransparentLabel(const DRAWITEMSTRUCT& item);
    RECT childRect(HWND child) const;

    const Designs& designs_;
    bool preferActiveX_;
    EventSink* sink_ = nullptr;
    bool ready_ = false; // controls exist: resizes go to the sink
    HWND main_ = nullptr;
    HWND statusBar_ = nullptr;
    HWND toolbar_ = nullptr;
    HWND seekBar_ = nullptr;
    HWND timeLabel_ = nullptr;
    HMENU bar_ = nullptr;
    HFONT uiFont_ = nullptr;
    HFONT timeFont_ = nullptr;
    HBRUSH background_ = nullptr;
    std::unique_ptr<MovieHost> host_;
    std::unique_ptr<ViewProxy> proxy_;
    std::array<MenuState, kMenuCount> menus_;
    std::vector<std::string> panels_;
    std::vector<std::wstring> hints_;
    int64_t backgroundColor_ = kDefaultColor;
    int64_t timerInterval_ = 0;
    int seekReported_ = -1;
    std::string filter_, fileName_;
    std::function<void()> cleanup_;
    bool cleanedUp_ = false;
};

} // namespace vexlo::platform::win32
