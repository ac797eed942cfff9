// Shell integration of the real program: dropped files through a real HDROP,
// the registry association, the command line as the shell passes it, the exit
// question, and the end of the program with its clean-up.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include "player/shell.h"
#include "tests/win32/program_fixture.h"

namespace vexlo::platform::win32::test {
namespace {

// A drop as the shell makes it: DROPFILES followed by wide, zero-ended paths.
HDROP makeDrop(const std::vector<std::wstring>& files) {
    size_t chars = 1;
    for (const auto& f : files)
        chars += f.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
    for (const auto& f : files) {
        std::copy(f.begin(), f.end(), out);
        out += f.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// The player writes the association into the user's classes, which Windows
// merges into HKEY_CLASSES_ROOT; Wine does not merge them, so read them there.
const std::wstring kClasses = L"Software\\Classes\\";

std::wstring registryText(const std::wstring& key, const wchar_t* name = nullptr) {
    wchar_t data[2048] = {};
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, (kClasses + key).c_str(), name, RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return L"(missing)";
    return data;
}

std::wstring thisProgram() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

using DropTest = ProgramTest;

TEST_F(DropTest, NativeLayerReadsEveryPathOfARealDrop) {
    const std::wstring longPath = L"C:\\" + std::wstring(300, L'd') + L"\\clip.swf";
    const std::vector<std::wstring> files = {L"C:\\影片 目录\\动画.swf", L"C:\\notes.txt", longPath};
    HDROP drop = makeDrop(files);
    const auto handle = reinterpret_cast<DropHandle>(drop);
    ASSERT_EQ(native.dragFileCount(handle), 3u);
    EXPECT_EQ(native.dragQueryFile(handle, 0), toUtf8(files[0]));
    EXPECT_EQ(native.dragQueryFile(handle, 1), "C:\\notes.txt");
    EXPECT_EQ(native.dragQueryFile(handle, 2), toUtf8(longPath)) << "longer than 259 bytes, whole";
    EXPECT_EQ(native.dragQueryFile(handle, 3), std::nullopt);
    native.dragFinish(handle);
}

TEST_F(DropTest, DisplayAndTaskbarQueriesAnswer) {
    EXPECT_EQ(native.displayHeight(), GetSystemMetrics(SM_CYSCREEN));
    const ScreenRect bar = native.taskbarRect(); // Wine has no taskbar: a zero rectangle
    EXPECT_LE(bar.top, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(native.currentProcessId(), GetCurrentProcessId());
    EXPECT_EQ(native.windowProcessId(reinterpret_cast<WindowHandle>(main)), GetCurrentProcessId());
    bool sawMain = false;
    native.enumWindows([&](WindowHandle w) {
        sawMain = sawMain || reinterpret_cast<HWND>(w) == main;
        return !sawMain;
    });
    EXPECT_TRUE(sawMain);
}

TEST_F(DropTest, DroppedMoviesLoadInTurnAndUnregisteringRestoresTheProcedure) {
    const std::wstring dir = makeTempDir(L"vexlo drop 电影");
    const std::wstring first = writeMovie(dir + L"\\first.swf", 10);
    const std::wstring text = dir + L"\\readme.txt";
    writeFile(text, {'h', 'i'});
    const std::wstring last = writeMovie(dir + L"\\剪辑 二.swf", 20);

    ASSERT_EQ(context->state.dropRegistrations.size(), 1u);
    const WindowProc original = context->state.dropRegistrations[0].previousWindowProc;
    ASSERT_NE(original, nullptr);
    EXPECT_NE(GetWindowLongPtrW(view(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    EXPECT_EQ(GetWindowLongPtrW(view(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&dropWindowProc));

    const LRESULT result =
        SendMessageW(view(), WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop({first, text, last})), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(toWide(context->movie.Movie()), last);
    EXPECT_EQ(context->movie.TotalFrames(), 20);
    EXPECT_TRUE(context->movie.IsPlaying());
    // Every other message still reaches the view.
    EXPECT_EQ(SendMessageW(view(), WM_GETDLGCODE, 0, 0),
              CallWindowProcW(reinterpret_cast<WNDPROC>(reinterpret_cast<void (*)()>(original)), view(),
                              WM_GETDLGCODE, 0, 0));

    DropTarget(*context).unregisterWindow(reinterpret_cast<WindowHandle>(view()));
    EXPECT_EQ(GetWindowLongPtrW(view(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(original));
    EXPECT_EQ(GetWindowLongPtrW(view(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    HDROP late = makeDrop({first});
    SendMessageW(view(), WM_DROPFILES, reinterpret_cast<WPARAM>(late), 0);
    EXPECT_EQ(toWide(context->movie.Movie()), last) << "no longer a drop target";
    DragFinish(late);
}

TEST_F(DropTest, StartWritesTheFileTypeAssociation) {
    const std::wstring program = thisProgram();
    EXPECT_EQ(registryText(L"Flash文件"), L"Flash文件");
    DWORD flags = 0, size = sizeof(flags);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, (kClasses + L"Flash文件").c_str(), L"EditFlags",
                           RRF_RT_REG_DWORD, nullptr, &flags, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(flags, 2u);
    EXPECT_EQ(registryText(L"Flash文件\\Shell\\Open\\Command"), L"\"" + program + L"\" \"%1\"");
    EXPECT_EQ(registryText(L"Flash文件\\DefaultIcon"), program + L",0");
    EXPECT_EQ(registryText(L".swf"), L"Flash文件");
}

TEST_F(DropTest, RegistryWritesGoToTheRootTheToolkitIsTold) {
    struct Case {
        RegistryRoot root;
        HKEY base;
        const wchar_t* prefix;
    };
    for (const Case& c :
         {Case{RegistryRoot::ClassesRoot, HKEY_CLASSES_ROOT, L""},
          Case{RegistryRoot::CurrentUserClasses, HKEY_CURRENT_USER, L"Software\\Classes\\"}}) {
        const std::wstring key = std::wstring(c.prefix) + L"VexloTest类型";
        RegDeleteTreeW(c.base, key.c_str());
        EXPECT_TRUE(
            toolkit->writeRegistryValue(c.root, "VexloTest类型\\Shell\\Open\\", std::string("默认 值")));
        EXPECT_TRUE(toolkit->writeRegistryValue(c.root, "VexloTest类型\\Flags", uint32_t{7}));
        wchar_t text[64] = {};
        DWORD size = sizeof(text);
        EXPECT_EQ(RegGetValueW(c.base, (key + L"\\Shell\\Open").c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                               text, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(text), L"默认 值");
        DWORD number = 0;
        size = sizeof(number);
        EXPECT_EQ(RegGetValueW(c.base, key.c_str(), L"Flags", RRF_RT_REG_DWORD, nullptr, &number, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(number, 7u);
        RegDeleteTreeW(c.base, key.c_str());
    }
}

// ---- the whole program as a child process ----

class VexloProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed in a folder with a blank, as the shell association must cope with.
        dir_ = makeTempDir(L"Vexlo 安装 dir");
        exe_ = dir_ + L"\\Vexlo.exe";
        ASSERT_TRUE(CopyFileW(vexloExe().c_str(), exe_.c_str(), FALSE)) << toUtf8(vexloExe());
    }
    static HWND trackbar(HWND main) { return FindWindowExW(main, nullptr, TRACKBAR_CLASSW, nullptr); }
    static int panelLength(HWND main, int index) {
        HWND status = FindWindowExW(main, nullptr, STATUSCLASSNAMEW, nullptr);
        return LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, static_cast<WPARAM>(index), 0));
    }
    std::wstring dir_, exe_;
};

TEST_F(VexloProcess, LoadsTheQuotedPathTheShellPassesAndRegistersItsOwnPath) {
    // Upper case, as the shell passes a file named so.
    const std::wstring movie = writeMovie(dir_ + L"\\MY MOVIE 影片.SWF", 200, 24);
    Child vexlo(L"\"" + exe_ + L"\" \"" + movie + L"\"");
    ASSERT_TRUE(vexlo.started);
    HWND main = vexlo.window(kMainWindowClass);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(registryText(L"Flash文件\\Shell\\Open\\Command"), L"\"" + exe_ + L"\" \"%1\"");
    EXPECT_EQ(registryText(L"Flash文件\\DefaultIcon"), exe_ + L",0");
    // Plays at once: the timer moves the seek bar and writes panel 1.
    EXPECT_TRUE(waitFor([&] { return SendMessageW(trackbar(main), TBM_GETPOS, 0, 0) > 0; }, 8000));
    EXPECT_GT(panelLength(main, 1), 0);
    // A local movie: the seek bar spans it and the panels name it.
    EXPECT_EQ(SendMessageW(trackbar(main), TBM_GETRANGEMAX, 0, 0), 200);
    EXPECT_EQ(panelLength(main, 4), static_cast<int>(movie.size()));
}

TEST_F(VexloProcess, AnUnquotedPathWithABlankIsTwoArgumentsAndLoadsNothing) {
    const std::wstring movie = writeMovie(dir_ + L"\\two words.swf", 200, 24);
    Child vexlo(L"\"" + exe_ + L"\" " + movie);
    HWND main = vexlo.window(kMainWindowClass);
    ASSERT_NE(main, nullptr);
    Sleep(1200);
    EXPECT_EQ(SendMessageW(trackbar(main), TBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(panelLength(main, 1), 0);
}

TEST_F(VexloProcess, ExitQuestionNoKeepsRunningYesEndsWithZero) {
    Child vexlo(L"\"" + exe_ + L"\"");
    HWND main = vexlo.window(kMainWindowClass);
    ASSERT_NE(main, nullptr);

    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = vexlo.window(L"#32770", 10000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(windowText(box), L"友情提醒");
    std::wstring text;
    for (HWND c : childWindows(box)) {
        if (className(c) == L"Static" && !windowText(c).empty())
            text = windowText(c);
    }
    EXPECT_EQ(text, L"确定要退出Vexlo吗?");
    EXPECT_NE(GetDlgItem(box, IDYES), nullptr);
    EXPECT_NE(GetDlgItem(box, IDNO), nullptr);
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(box, IDYES), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON)
        << "Enter answers Yes";
    EXPECT_EQ(GetWindow(box, GW_OWNER), main);
    EXPECT_FALSE(IsWindowEnabled(main)) << "the owner waits for the answer";

    PostMessageW(box, WM_COMMAND, IDNO, 0);
    EXPECT_TRUE(waitFor([&] { return !IsWindow(box); }, 5000));
    Sleep(300);
    EXPECT_TRUE(vexlo.running());
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_TRUE(waitFor([&] { return IsWindowEnabled(main) != FALSE; }, 2000));

    // The File menu's exit asks the same; Yes ends with 0.
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(kMenuIdBase + static_cast<UINT>(MenuItem::FileExit), 0), 0);
    box = vexlo.window(L"#32770", 10000);
    ASSERT_NE(box, nullptr);
    // Enter, as a user answers: the default button is Yes.
    PostMessageW(GetDlgItem(box, IDYES), WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(GetDlgItem(box, IDYES), WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001));
    EXPECT_EQ(vexlo.waitExit(10000), std::optional<DWORD>(0));
}

// Runs a command, collecting its standard output.
DWORD runCapturing(const std::wstring& commandLine, std::string& output) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &sa, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = commandLine;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    CloseHandle(writeEnd);
    char buf[256];
    DWORD n = 0;
    while (ReadFile(readEnd, buf, sizeof(buf), &n, nullptr) && n > 0)
        output.append(buf, n);
    WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(readEnd);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST(EndProgram, RunsTheCleanUpOnceAndEndsWithTheCode) {
    const std::wstring helper = winePath(VEXLO_HELPER_UNIX_PATH);
    std::string out;
    EXPECT_EQ(runCapturing(L"\"" + helper + L"\" end 7", out), 7u);
    EXPECT_EQ(out, "cleanup\n");
    out.clear();
    EXPECT_EQ(runCapturing(L"\"" + helper + L"\" loop 3", out), 3u);
    EXPECT_EQ(out, "cleanup\nloop ended\n") << "the loop's end runs the clean-up too";
}

} // namespace
} // namespace vexlo::platform::win32::test
