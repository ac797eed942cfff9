// The whole program with a movie whose frames cost seconds to draw, and with
// one that costs seconds to load: the main window keeps answering, seeking
// does not wait for a frame, and closing waits for neither.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/swfwriter/hostile.h"
#include "tests/swfwriter/swf_writer.h"
#include "tests/win32/program_fixture.h"

namespace vexlo::platform::win32::test {
namespace {

// A stage of 640 x 360 px crossed by `edges` straight lines under one stroke
// 65535 twips wide, the shape moved by a pixel every frame so that each frame
// is drawn afresh. Made here rather than stored: it is large and plain.
swfwriter::Bytes heavyMovie(int edges, uint16_t frames) {
    constexpr int32_t kWidth = 640 * 20, kHeight = 360 * 20;
    swfwriter::HeaderOptions header;
    header.stage = {0, kWidth, 0, kHeight};
    header.frameRate88 = 12 * 256;
    swfwriter::SwfWriter w(header);
    w.background({0x20, 0x40, 0x60, 255});

    swfwriter::ByteWriter shape;
    shape.u16(1); // character id
    shape.rect({0, kWidth, 0, kHeight});
    shape.u8(0); // no fills
    shape.u8(1); // one line style: the widest there is
    shape.u16(65535);
    shape.rgb({200, 30, 30, 255});
    shape.ub(0, 4); // fill index bits
    shape.ub(1, 4); // line index bits
    // Move to the origin with line style 1.
    shape.ub(0, 1);
    shape.ub(0, 1); // new styles
    shape.ub(1, 1); // line style
    shape.ub(0, 1);
    shape.ub(0, 1);
    shape.ub(1, 1); // move to
    shape.ub(15, 5);
    shape.sb(0, 15);
    shape.sb(0, 15);
    shape.ub(1, 1);
    // Edges from side to side, down the stage.
    const int32_t rise = std::max(1, kHeight / edges);
    for (int i = 0; i < edges; ++i) {
        shape.ub(1, 1); // edge
        shape.ub(1, 1); // straight
        shape.ub(16 - 2, 4);
        shape.ub(1, 1); // general line
        shape.sb(i % 2 == 0 ? kWidth : -kWidth, 16);
        shape.sb(rise, 16);
    }
    shape.ub(0, 6);         // end of shape
    w.raw(2, shape.data()); // DefineShape

    for (uint16_t f = 0; f < frames; ++f) {
        swf::PlaceObject p;
        p.depth = 1;
        p.move = f > 0;
        if (f == 0)
            p.characterId = 1;
        p.matrix = swf::Matrix{65536, 65536, 0, 0, f * 20, 0};
        w.place(p);
        w.showFrame();
    }
    return w.bytes();
}

// While the movie plays, every probe of the main window is answered within
// the 200 ms a user notices; the exit question comes at once, and Yes ends
// the program, though a frame may still be being drawn.
TEST(HeavyMovie, TheWindowAnswersAndClosesWhileFramesAreDrawn) {
    const std::wstring dir = makeTempDir(L"vexlo heavy");
    const std::wstring movie = dir + L"\\heavy.swf";
    ASSERT_TRUE(writeFile(movie, heavyMovie(100000, 24)));
    Child vexlo(L"\"" + vexloExe() + L"\" \"" + movie + L"\"");
    ASSERT_TRUE(vexlo.started);
    HWND main = vexlo.window(kMainWindowClass);
    ASSERT_NE(main, nullptr);
    HWND status = FindWindowExW(main, nullptr, STATUSCLASSNAMEW, nullptr);
    // The movie is loaded (the total frame count shows) before the probes start.
    ASSERT_TRUE(waitFor([&] { return SendMessageW(status, SB_GETTEXTLENGTHW, 3, 0) > 0; }, 20000));

    int answered = 0;
    for (int probe = 0; probe < 12; ++probe) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result) != 0)
            ++answered;
        Sleep(150);
    }
    EXPECT_EQ(answered, 12);

    // Seeking with the seek bar asks for another frame and returns: the
    // frame is built on the worker, not while the bar waits.
    HWND seekBar = FindWindowExW(main, nullptr, TRACKBAR_CLASSW, nullptr);
    ASSERT_NE(seekBar, nullptr);
    int seeks = 0;
    for (int probe = 0; probe < 6; ++probe) {
        const int frame = (probe * 7 + 3) % 24;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(seekBar, TBM_SETPOS, TRUE, frame, SMTO_NORMAL, 200, &result);
        if (SendMessageTimeoutW(main, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, frame),
                                reinterpret_cast<LPARAM>(seekBar), SMTO_NORMAL, 200, &result) != 0)
            ++seeks;
        Sleep(150);
    }
    EXPECT_EQ(seeks, 6);

    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = vexlo.window(L"#32770", 2000);
    ASSERT_NE(box, nullptr) << "the exit question did not come";
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    EXPECT_EQ(vexlo.waitExit(5000), std::optional<DWORD>(0));
}

// A 300 KB file that inflates to the 256 MiB cap: its frame count shows at
// once, the view says it loads, and the window answers every probe while
// the rest is read on the load worker.
TEST(HeavyMovie, TheWindowAnswersWhileAMovieLoads) {
    const std::wstring dir = makeTempDir(L"vexlo heavy");
    const std::wstring movie = dir + L"\\bomb.swf";
    ASSERT_TRUE(writeFile(movie, swfwriter::hostile::zlibBomb()));
    Child vexlo(L"\"" + vexloExe() + L"\" \"" + movie + L"\"");
    ASSERT_TRUE(vexlo.started);
    HWND main = vexlo.window(kMainWindowClass);
    ASSERT_NE(main, nullptr);
    HWND status = FindWindowExW(main, nullptr, STATUSCLASSNAMEW, nullptr);
    HWND view = FindWindowExW(main, nullptr, L"VexloMovieView", nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return SendMessageW(status, SB_GETTEXTLENGTHW, 3, 0) > 0; }, 20000));

    int answered = 0;
    int whileLoading = 0;
    for (int probe = 0; probe < 12; ++probe) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result) != 0)
            ++answered;
        wchar_t text[64] = {};
        if (SendMessageTimeoutW(view, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 200,
                                &result) != 0 &&
            std::wstring(text).rfind(L"正在载入", 0) == 0)
            ++whileLoading;
        Sleep(100);
    }
    EXPECT_EQ(answered, 12);
    EXPECT_GT(whileLoading, 0) << "the load ended before the probes: they proved nothing";

    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = vexlo.window(L"#32770", 2000);
    ASSERT_NE(box, nullptr) << "the exit question did not come";
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    EXPECT_EQ(vexlo.waitExit(5000), std::optional<DWORD>(0));
}

} // namespace
} // namespace vexlo::platform::win32::test
