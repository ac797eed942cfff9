#include "fixture.h"
#include "player/modes.h"
#include "player/shell.h"

namespace vexlo::test {
namespace {

using sim::SimToolkit;

std::vector<std::pair<std::string, RegistryValue>> writes(const sim::SimToolkit& tk) {
    std::vector<std::pair<std::string, RegistryValue>> list;
    for (const sim::RegistryWrite& write : tk.registry) {
        EXPECT_EQ(write.root, RegistryRoot::CurrentUserClasses);
        list.emplace_back(write.keyPath, write.value);
    }
    return list;
}

using Registry = PlayerTest;
using Entries = std::vector<std::pair<std::string, RegistryValue>>;

TEST_F(Registry, EveryStartWritesTheAssociation) {
    tk.directory = "C:\\P";
    tk.executable = "x.exe";
    start();
    const Entries expected{{"Flash文件\\", std::string("Flash文件")},
                           {"Flash文件\\EditFlags", uint32_t{2}},
                           {"Flash文件\\Shell\\Open\\Command\\", std::string("\"C:\\P\\x.exe\" \"%1\"")},
                           {"Flash文件\\DefaultIcon\\", std::string("C:\\P\\x.exe,0")},
                           {".swf\\", std::string("Flash文件")}};
    EXPECT_EQ(writes(tk), expected);
}

TEST_F(Registry, ExtensionListsDefaultsAndBlanks) {
    tk.directory = "C:\\Program Files\\Vexlo";
    tk.executable = "Vexlo.exe";
    start();
    tk.registry.clear();
    registerFileType(context, {}, "swf|spl", {}, "Flash", "Movie");
    EXPECT_EQ(writes(tk),
              (Entries{{"Movie\\", std::string("Flash")},
                       {"Movie\\EditFlags", uint32_t{2}},
                       {"Movie\\Shell\\Open\\Command\\",
                        std::string("\"C:\\Program Files\\Vexlo\\Vexlo.exe\" \"%1\"")},
                       {"Movie\\DefaultIcon\\", std::string("C:\\Program Files\\Vexlo\\Vexlo.exe,0")},
                       {".swf\\", std::string("Movie")},
                       {".spl\\", std::string("Movie")}}));

    tk.registry.clear();
    registerFileType(context, "D:\\v.exe", "swf", "D:\\i.ico", "", "");
    EXPECT_EQ(writes(tk), (Entries{{"swf\\", std::string()},
                                   {"swf\\EditFlags", uint32_t{2}},
                                   {"swf\\Shell\\Open\\Command\\", std::string("\"D:\\v.exe\" \"%1\"")},
                                   {"swf\\DefaultIcon\\", std::string("D:\\i.ico,0")},
                                   {".swf\\", std::string("swf")}}));

    tk.directory = "E:\\"; // a drive root brings its own backslash
    tk.registry.clear();
    registerFileType(context, {}, ".swf", {}, "F", "T");
    EXPECT_EQ(std::get<std::string>(tk.registry[2].value), "\"E:\\Vexlo.exe\" \"%1\"");
    EXPECT_EQ(tk.registry[4].keyPath, "..swf\\");
}

// A callback that remembers what it was given.
std::vector<std::tuple<uint32_t, uint32_t, std::string, std::string>> gReceived;

intptr_t recordDrop(PlayerContext&, uint32_t count, uint32_t index, const char* path, const char* extension) {
    gReceived.emplace_back(count, index, path, extension);
    return 99;
}

class Drops : public PlayerTest {
protected:
    static constexpr WindowHandle kOther = 0x7000;
    void SetUp() override {
        gReceived.clear();
        start();
        native.addWindow(kOther, false, true, sim::SimNative::kProcessId, true);
    }
};

TEST_F(Drops, ThreeFilesInOrder) {
    native.setResult(kOther, 5);
    DropTarget(context).registerWindow(kOther, recordDrop);
    ASSERT_TRUE(native.dropFiles(kOther, {"C:\\d\\a.swf", "C:\\d\\b.txt", "C:\\d\\c.swf"}));
    using Call = std::tuple<uint32_t, uint32_t, std::string, std::string>;
    EXPECT_EQ(gReceived, (std::vector<Call>{{3, 1, "C:\\d\\a.swf", "swf"},
                                            {3, 2, "C:\\d\\b.txt", "txt"},
                                            {3, 3, "C:\\d\\c.swf", "swf"}}));
    EXPECT_EQ(native.finishedDrops.size(), 1u);
    EXPECT_TRUE(native.procCalls.empty()); // WM_DROPFILES never reaches the previous procedure

    ASSERT_TRUE(native.dropFiles(SimToolkit::kMovieHandle, {"C:\\d\\a.swf", "C:\\d\\b.txt", "C:\\d\\c.swf"}));
    std::vector<std::string> loaded;
    for (const std::string& call : movie.calls) {
        if (call.rfind("Movie=", 0) == 0) {
            loaded.push_back(call);
        }
    }
    EXPECT_EQ(loaded, (std::vector<std::string>{"Movie=C:\\d\\a.swf", "Movie=C:\\d\\c.swf"}));
    EXPECT_EQ(movie.Movie(), "C:\\d\\c.swf");
    EXPECT_EQ(context.state.sourceKind, SourceKind::local); // a dropped file is a local movie
    EXPECT_EQ(tk.getPanelText(4), "C:\\d\\c.swf");
}

// A file dropped after a network movie is laid out as the local file it is.
TEST_F(Drops, DropAfterNetworkMovieGetsTheLocalLayout) {
    openNetwork("https://m.example/x.swf");
    ASSERT_FALSE(tk.visible(Control::Toolbar));
    movie.setTotalFramesOf("C:\\m\\b.swf", 150);
    ASSERT_TRUE(native.dropFiles(SimToolkit::kMovieHandle, {"C:\\m\\b.swf"}));
    EXPECT_EQ(context.state.sourceKind, SourceKind::local);
    EXPECT_TRUE(tk.visible(Control::StatusBar) && tk.visible(Control::Toolbar) &&
                tk.visible(Control::SeekBar));
    EXPECT_TRUE(tk.menuFlag(MenuItem::ControlMenu, MenuFlag::Visible));
    EXPECT_EQ(tk.getProperty(Control::SeekBar, IntProperty::Maximum), 150);
    EXPECT_EQ(tk.bounds(Control::MovieView), (sim::Bounds{0, 0, tk.clientWidth(), tk.clientHeight() - 45}));
}

TEST_F(Drops, ExtensionDecidesTheLoad) {
    struct Case {
        std::string path;
        std::string extension;
        bool loads;
    };
    const std::string longPath = "C:\\" + std::string(300, 'd') + "\\long.swf";
    for (const Case& c :
         {Case{"C:\\m\\MOVIE.SWF", "SWF", true}, Case{"C:\\m\\Clip.Swf", "Swf", true},
          Case{"C:\\m\\clip.xswf", "xswf", true}, Case{"C:\\m\\clip.swx", "swx", false},
          Case{"C:\\films.old\\clip", "old\\clip", false}, Case{"C:\\m\\noswf", "C:\\m\\noswf", true},
          Case{"C:\\m\\plain", "C:\\m\\plain", false}, Case{"C:\\m\\a.", "", false},
          Case{"C:\\影片\\动画.swf", "swf", true}, Case{longPath, "swf", true}}) {
        gReceived.clear();
        DropTarget(context).registerWindow(kOther, recordDrop);
        ASSERT_TRUE(native.dropFiles(kOther, {c.path}));
        ASSERT_EQ(gReceived.size(), 1u);
        EXPECT_EQ(std::get<3>(gReceived[0]), c.extension) << c.path;
        movie.calls.clear();
        ASSERT_TRUE(native.dropFiles(SimToolkit::kMovieHandle, {c.path}));
        EXPECT_EQ(movie.Movie() == c.path, c.loads) << c.path;
        EXPECT_EQ(movie.calls.empty(), !c.loads) << c.path;
    }
}

TEST_F(Drops, UnreadableFilesAreSkippedAndKeepIndexes) {
    DropTarget(context).registerWindow(kOther, recordDrop);
    ASSERT_TRUE(native.dropFiles(kOther, {std::nullopt, "C:\\b.swf", std::string()}));
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(std::get<0>(gReceived[0]), 3u);
    EXPECT_EQ(std::get<1>(gReceived[0]), 2u);
    EXPECT_EQ(native.finishedDrops.size(), 1u);
}

TEST_F(Drops, RegistrationsChainWindowProcedures) {
    const WindowHandle movieWindow = SimToolkit::kMovieHandle;
    // Started: the movie view is registered; other messages reach its own procedure unchanged.
    native.setResult(movieWindow, 77);
    EXPECT_EQ(native.send(movieWindow, 0x0201, 1, 2), 77);
    ASSERT_EQ(native.procCalls.size(), 1u);
    EXPECT_STREQ(native.procCalls[0].proc, "own");
    EXPECT_EQ(native.send(movieWindow, kWmDropFiles, 0, 0), 1);
    EXPECT_EQ(native.procCalls.size(), 1u);

    // A second registration of the same window changes nothing.
    DropTarget(context).registerWindow(movieWindow, recordDrop);
    EXPECT_EQ(context.state.dropRegistrations.size(), 1u);
    ASSERT_TRUE(native.dropFiles(movieWindow, {"C:\\m\\a.swf"}));
    EXPECT_TRUE(gReceived.empty());
    EXPECT_EQ(movie.Movie(), "C:\\m\\a.swf");
    native.procCalls.clear();
    EXPECT_EQ(native.send(movieWindow, 0x0100), 77);
    EXPECT_EQ(native.procCalls.size(), 1u);

    // A window with another procedure gets its own back, never the movie view's.
    DropTarget(context).registerWindow(kOther, recordDrop);
    EXPECT_EQ(DropTarget(context).findRegistration(kOther), 2);
    native.procCalls.clear();
    native.send(movieWindow, 0x0100);
    native.send(kOther, 0x0100);
    ASSERT_EQ(native.procCalls.size(), 2u);
    EXPECT_STREQ(native.procCalls[0].proc, "own");
    EXPECT_STREQ(native.procCalls[1].proc, "other");

    // Unregistering: a stranger is left alone; the first entry's removal moves the second up.
    const WindowHandle stranger = 0x7100;
    native.addWindow(stranger, false, true, 1);
    native.dragAcceptFiles(stranger, true);
    DropTarget(context).unregisterWindow(stranger);
    EXPECT_TRUE(native.acceptsFiles(stranger));
    EXPECT_EQ(native.windowProc(stranger), native.originalProc(stranger));

    DropTarget(context).unregisterWindow(movieWindow);
    EXPECT_EQ(native.windowProc(movieWindow), native.originalProc(movieWindow));
    EXPECT_FALSE(native.acceptsFiles(movieWindow));
    EXPECT_FALSE(native.dropFiles(movieWindow, {"C:\\m\\z.swf"}));
    EXPECT_EQ(DropTarget(context).findRegistration(kOther), 1);
    DropTarget(context).unregisterWindow(kOther);
    EXPECT_EQ(native.windowProc(kOther), native.originalProc(kOther));
    EXPECT_TRUE(context.state.dropRegistrations.empty());
}

TEST_F(Drops, LoadInFramelessModeKeepsTheMode) {
    tk.pressKey(kKeyC);
    context.state.sourceKind = SourceKind::local; // as after an earlier local open
    ASSERT_TRUE(native.dropFiles(SimToolkit::kMovieHandle, {"C:\\m\\a.swf"}));
    EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Border), 0);
    EXPECT_TRUE(tk.visible(Control::TimeLabel));
    EXPECT_TRUE(tk.visible(Control::Toolbar));
    EXPECT_TRUE(tk.menuFlag(MenuItem::ControlMenu, MenuFlag::Visible));
    tk.pressKey(kKeyC);
    EXPECT_EQ(tk.getProperty(Control::MainWindow, IntProperty::Border), 1);
}

using Exit = PlayerTest;

TEST_F(Exit, NoKeepsEverythingGoing) {
    start();
    openLocal("C:\\m\\a.swf");
    // A foreign window above ours and a hidden one of ours: the main window owns the box.
    native.addWindow(0x9000, true, false, sim::SimNative::kProcessId);
    native.addWindow(0x9100, true, true, 7);
    native.messageAnswers.push_back({7, {}});
    EXPECT_FALSE(tk.closeMainWindow());
    ASSERT_EQ(native.messageBoxes.size(), 1u);
    const sim::MessageBoxCall& box = native.messageBoxes[0];
    EXPECT_EQ(box.text, "确定要退出Vexlo吗?");
    EXPECT_EQ(box.title, "友情提醒");
    EXPECT_EQ(box.flags, 36u);
    EXPECT_EQ(box.owner, SimToolkit::kMainHandle);
    EXPECT_TRUE(context.state.visibleWindows.empty());
    EXPECT_TRUE(movie.IsPlaying());
    ASSERT_TRUE(native.dropFiles(SimToolkit::kMovieHandle, {"C:\\m\\b.swf"}));
    EXPECT_EQ(movie.Movie(), "C:\\m\\b.swf");

    // A box that cannot be shown counts as No; so does the File menu's No.
    ASSERT_TRUE(tk.chooseMenu(MenuItem::FileExit));
    native.messageAnswers.push_back({7, {}});
    ASSERT_TRUE(tk.chooseMenu(MenuItem::FileExit));
    EXPECT_FALSE(tk.ended);
    EXPECT_EQ(tk.cleanupRuns, 0);
}

TEST_F(Exit, YesUnregistersAndEndsWithZero) {
    for (const bool fromMenu : {false, true}) {
        sim::SimPlatform local;
        PlayerContext localContext(local.toolkit, local.native, local.movie);
        startProgram(localContext);
        bool restoredBeforeCleanup = false;
        local.native.messageAnswers.push_back({6, [&] {
                                                   // Only our windows: a process without a visible one has no
                                                   // owner.
                                               }});
        local.toolkit.registerCleanup([&] {
            restoredBeforeCleanup = local.native.windowProc(SimToolkit::kMovieHandle) ==
                                    local.native.originalProc(SimToolkit::kMovieHandle);
            releasePlayerState(localContext);
        });
        if (fromMenu) {
            EXPECT_TRUE(local.toolkit.chooseMenu(MenuItem::FileExit));
        } else {
            EXPECT_TRUE(local.toolkit.closeMainWindow());
        }
        EXPECT_TRUE(local.toolkit.ended);
        EXPECT_EQ(local.toolkit.exitCode, 0);
        EXPECT_EQ(local.toolkit.cleanupRuns, 1);
        EXPECT_TRUE(restoredBeforeCleanup);
        EXPECT_FALSE(local.native.acceptsFiles(SimToolkit::kMovieHandle));
        setActiveContext(nullptr);
    }
}

TEST_F(Exit, NoVisibleWindowOfOursMeansNoOwner) {
    start();
    native.setVisible(SimToolkit::kMainHandle, false);
    native.addWindow(0x9100, true, true, 7);
    EXPECT_EQ(findProcessWindow(context, sim::SimNative::kProcessId), 0u);
    EXPECT_EQ(showMessageBox(context, "t", 0), -1);
    EXPECT_EQ(native.messageBoxes.back().owner, 0u);
    EXPECT_EQ(showMessageBox(context, "t", 0, std::string(), WindowHandle{5}), -1);
    EXPECT_EQ(native.messageBoxes.back().title, "");
    EXPECT_EQ(native.messageBoxes.back().owner, 5u);
}

} // namespace
} // namespace vexlo::test
