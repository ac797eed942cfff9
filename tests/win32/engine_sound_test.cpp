// The built-in view with sound: a movie with streamed music plays its frames
// and, where Wine has a sound device, hands the music to it; without one the
// pictures play on in silence.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <fstream>

#include "platform/win32/engine_view.h"
#include "tests/win32/movie_fixture.h"

namespace vexlo::platform::win32 {
namespace {

using swfwriter::Bytes;
using swfwriter::ByteWriter;
using swfwriter::SwfWriter;

// 12 fps, 48 frames, each with a block of a 300 Hz tone at 22 kHz (uncompressed).
std::string writeStreamedMovie() {
    SwfWriter w;
    w.header().frameRate88 = 12 * 256;
    w.background({0x20, 0x40, 0x60, 255});
    ByteWriter head;
    head.u8(0x0a);
    head.u8(0x3a);
    head.u16(1837);
    w.raw(swf::tag::SoundStreamHead2, head.data());
    size_t n = 0;
    for (int f = 0; f < 48; ++f) {
        ByteWriter block;
        size_t end = static_cast<size_t>((f + 1) * 22050 / 12);
        for (; n < end; ++n) {
            auto v = static_cast<int16_t>(
                12000 * std::sin(2 * 3.14159265358979 * 300 * static_cast<double>(n) / 22050));
            block.u16(static_cast<uint16_t>(v));
        }
        w.raw(swf::tag::SoundStreamBlock, block.data());
        w.showFrame();
    }
    Bytes bytes = w.bytes();
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + "vexlo_streamed_music.swf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(EngineSound, StreamedMusicPlaysWithItsFrames) {
    test::ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, RECT{0, 0, 550, 400}, {});
    ASSERT_TRUE(view);
    // The device waits for the first movie: the empty window never opens it.
    EXPECT_FALSE(view->soundOutput().running());
    view->setMovie(writeStreamedMovie());
    ASSERT_EQ(view->TotalFrames(), 48);
    ASSERT_TRUE(view->IsPlaying());
    // About a second: the frames move on at the movie's rate.
    test::pumpUntil([] { return false; }, 1000);
    if (!view->soundOutput().running()) {
        EXPECT_GE(view->FrameNum(), 6);
        EXPECT_LE(view->FrameNum(), 20);
        GTEST_SKIP() << "no sound device here: the pictures played in silence";
    }
    // With a device the music leads; the device may take a while to open,
    // and the frames wait for it. Music, not silence, is what went out.
    const auto& out = view->soundOutput();
    test::pumpUntil([&] { return out.framesQueued() > 44100u; }, 5000);
    EXPECT_GT(out.framesQueued(), 44100u);
    EXPECT_GT(out.audibleFrames(), 44100u / 2);
    EXPECT_GE(view->FrameNum(), 8);
    std::printf("engine sound: frame %d, %llu sound frames handed to the device, %llu audible\n",
                view->FrameNum(), static_cast<unsigned long long>(out.framesQueued()),
                static_cast<unsigned long long>(out.audibleFrames()));
}

} // namespace
} // namespace vexlo::platform::win32
