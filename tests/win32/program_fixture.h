// Helpers of the Windows program tests: the real toolkit and player in the
// test process, bounded message pumps, answers to modal boxes from timers,
// generated movies, and child processes of Vexlo.exe.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/native_win32.h"
#include "platform/win32/toolkit_win32.h"
#include "platform/win32/wide.h"
#include "player/context.h"
#include "player/controller.h"
#include "player/design/designs.h"
#include "player/program.h"
#include "tests/win32/movie_fixture.h"

namespace vexlo::platform::win32::test {

using namespace vexlo::player;

// Pumps this thread's messages for a while.
inline void pumpFor(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

// The Wine path of a Unix path: the Unix root is drive Z:.
inline std::wstring winePath(const std::string& unixPath) {
    std::wstring p = L"Z:" + toWide(unixPath);
    for (auto& c : p) {
        if (c == L'/')
            c = L'\\';
    }
    return p;
}

inline std::wstring vexloExe() {
    return winePath(VEXLO_EXE_UNIX_PATH);
}

// A fresh directory under the temp folder; name may hold blanks and non-ASCII.
inline std::wstring makeTempDir(const std::wstring& name) {
    std::wstring dir = tempDir() + name;
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

inline std::wstring writeMovie(const std::wstring& path, uint16_t frames = 30, double fps = 12) {
    EXPECT_TRUE(writeFile(path, makeMovie(frames, fps))) << toUtf8(path);
    return path;
}

inline std::wstring windowText(HWND w) {
    std::wstring s(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
    return s;
}

inline std::wstring className(HWND w) {
    wchar_t buf[256] = {};
    GetClassNameW(w, buf, 256);
    return buf;
}

// The first visible top-level window of this thread with the class.
inline HWND findThreadWindow(const std::wstring& cls) {
    struct Find {
        const std::wstring* cls;
        HWND found;
    } find{&cls, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            if (IsWindowVisible(w) && className(w) == *f->cls) {
                f->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// The children of a window, in Z order.
inline std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// Runs action once find() yields a window, checking from the thread's timer,
// so it runs inside whatever modal loop is waiting then. Gives up after timeoutMs.
class WhenWindow {
public:
    WhenWindow(std::function<HWND()> find, std::function<void(HWND)> action, int timeoutMs = 10000)
        : find_(std::move(find)), action_(std::move(action)),
          end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
        id_ = SetTimer(nullptr, 0, 30, &tick);
        live()[id_] = this;
    }
    ~WhenWindow() { stop(); }
    WhenWindow(const WhenWindow&) = delete;
    WhenWindow& operator=(const WhenWindow&) = delete;
    bool done() const { return done_; }

private:
    static std::map<UINT_PTR, WhenWindow*>& live() {
        static std::map<UINT_PTR, WhenWindow*> m;
        return m;
    }
    static void CALLBACK tick(HWND, UINT, UINT_PTR id, DWORD) {
        auto it = live().find(id);
        if (it == live().end())
            return;
        WhenWindow* self = it->second;
        if (self->busy_)
            return;
        if (std::chrono::steady_clock::now() > self->end_) {
            self->stop();
            return;
        }
        if (HWND w = self->find_()) {
            self->busy_ = true;
            self->stop();
            self->done_ = true;
            self->action_(w);
        }
    }
    void stop() {
        if (id_ != 0) {
            KillTimer(nullptr, id_);
            live().erase(id_);
            id_ = 0;
        }
    }
    std::function<HWND()> find_;
    std::function<void(HWND)> action_;
    std::chrono::steady_clock::time_point end_;
    UINT_PTR id_ = 0;
    bool busy_ = false;
    bool done_ = false;
};

// The real toolkit, native layer and player, started as Vexlo.exe starts them.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit = std::make_unique<Win32Toolkit>(player::design::kDesigns, false);
        context = std::make_unique<PlayerContext>(*toolkit, native, toolkit->movieView());
        startProgram(*context);
        main = toolkit->mainWindow();
        ASSERT_NE(main, nullptr);
        pumpFor(50);
    }
    void TearDown() override {
        // The windows go first, while the drop procedure still finds its context.
        toolkit.reset();
        setActiveContext(nullptr);
        context.reset();
        // Nothing of this test may reach the next one.
        pumpFor(20);
    }

    HWND control(Control c) const { return toolkit->controlWindow(c); }
    HWND view() const { return control(Control::MovieView); }
    RECT outerRect() const {
        RECT r{};
        GetWindowRect(main, &r);
        return r;
    }
    RECT childRect(Control c) const {
        RECT r{};
        GetWindowRect(control(c), &r);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    RECT client() const {
        RECT r{};
        GetClientRect(main, &r);
        return r;
    }
    void chooseMenu(MenuItem item) {
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(kMenuIdBase + static_cast<UINT>(item), 0), 0);
    }
    void clickToolbar(int index) {
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(kToolbarIdBase + static_cast<UINT>(index), BN_CLICKED),
                     reinterpret_cast<LPARAM>(control(Control::Toolbar)));
    }
    void key(int vk) {
        SendMessageW(view(), WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
        SendMessageW(view(), WM_KEYUP, static_cast<WPARAM>(vk), static_cast<LPARAM>(0xC0000001));
    }
    bool hasBorder() const { return (GetWindowLongPtrW(main, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }
    std::wstring panel(int index) const {
        wchar_t buf[1024] = {};
        SendMessageW(control(Control::StatusBar), SB_GETTEXTW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(buf));
        return buf;
    }

    Win32Native native;
    std::unique_ptr<Win32Toolkit> toolkit;
    std::unique_ptr<PlayerContext> context;
    HWND main = nullptr;
};

inline bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string show(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + ")";
}

// A child process and its end.
struct Child {
    PROCESS_INFORMATION pi{};
    bool started = false;

    explicit Child(const std::wstring& commandLine) {
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        std::wstring cmd = commandLine;
        started =
            CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    ~Child() {
        if (!started)
            return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or nullopt if it has not ended within the time.
    std::optional<DWORD> waitExit(int timeoutMs) const {
        if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
    // A visible top-level window of the child with the class, waiting for it.
    HWND window(const std::wstring& cls, int timeoutMs = 30000) const {
        struct Find {
            DWORD pid;
            const std::wstring* cls;
            HWND found;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Find f{pi.dwProcessId, &cls, nullptr};
            EnumWindows(
                [](HWND w, LPARAM p) -> BOOL {
                    auto* find = reinterpret_cast<Find*>(p);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    if (pid == find->pid && IsWindowVisible(w) && className(w) == *find->cls) {
                        find->found = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&f));
            if (f.found != nullptr || std::chrono::steady_clock::now() > end || !running())
                return f.found;
            Sleep(20);
        }
    }
};

// Waits, without pumping, until done() holds or the time is up.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(20);
    }
    return true;
}

} // namespace vexlo::platform::win32::test
