// The view of a scripted movie: its scripts drive the timeline the clock and
// the seek bar show, the user's transport becomes gotos and plays on the root
// timeline, and the pointer, keys, getURL and sound pass between the view and
// the script player on the worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "swf/audio/mixer.h"
#include "swf/audio/output.h"
#include "swf/button.h"
#include "swf/playback.h"
#include "tests/swf/movie_files.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf {
namespace {

using swfwriter::Bytes;
using swfwriter::ByteWriter;

// ---- action bytes ----

Bytes pushString(const std::string& s) {
    ByteWriter w;
    w.u8(0x96);
    w.u16(static_cast<uint16_t>(s.size() + 2));
    w.u8(0);
    w.string(s);
    return w.data();
}

Bytes trace(const std::string& s) {
    Bytes b = pushString(s);
    b.push_back(0x26);
    return b;
}

Bytes getUrl(const std::string& url, const std::string& target) {
    ByteWriter w;
    w.u8(0x83);
    w.u16(static_cast<uint16_t>(url.size() + target.size() + 2));
    w.string(url);
    w.string(target);
    return w.data();
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes withEnd(Bytes code) {
    code.push_back(0);
    return code;
}

const Bytes kStop{0x07};

// A PlaceObject2 clip action record list (SWF 6 and later: 32-bit flags).
Bytes clipActions(const std::vector<std::pair<uint32_t, Bytes>>& handlers) {
    ByteWriter w;
    w.u16(0);
    uint32_t all = 0;
    for (const auto& [flags, code] : handlers) {
        all |= flags;
    }
    w.u32(all);
    for (const auto& [flags, code] : handlers) {
        const Bytes body = withEnd(code);
        w.u32(flags);
        w.u32(static_cast<uint32_t>(body.size()));
        w.bytes(body);
    }
    w.u32(0);
    return w.data();
}

constexpr uint32_t kMouseDown = 0x10, kMouseUp = 0x20, kKeyDown = 0x40;

// 100 x 50 px at 10 fps on blue; a red 10 px square at x = 10 * frame px
// (0-based frames), y = 20 px; scripts and tags in the frames they name, and
// clip event handlers on an empty sprite on the stage.
struct MovieSpec {
    int frames = 6;
    std::vector<std::pair<int, Bytes>> scripts; // DoAction code
    std::vector<std::pair<int, Bytes>> tags;    // complete tags
    std::vector<std::pair<uint32_t, Bytes>> handlers;
    Bytes head; // complete tags before the first frame
};

Bytes scriptedMovie(const MovieSpec& spec) {
    swfwriter::HeaderOptions h;
    h.stage = {0, 2000, 0, 1000};
    h.frameRate88 = 10 * 256;
    swfwriter::SwfWriter w(h);
    w.raw(spec.head);
    w.background({0, 0, 255, 255});
    w.defineRectShape(1, {0, 200, 0, 200}, {255, 0, 0, 255});
    swfwriter::TimelineWriter empty;
    empty.showFrame();
    w.defineSprite(2, empty);
    const Bytes actions = clipActions(spec.handlers);
    for (int f = 0; f < spec.frames; ++f) {
        PlaceObject p;
        p.depth = 1;
        p.move = f > 0;
        if (f == 0) {
            p.characterId = 1;
        }
        p.matrix = Matrix{65536, 65536, 0, 0, f * 200, 400};
        w.place(p);
        if (f == 0 && !spec.handlers.empty()) {
            PlaceObject clip;
            clip.depth = 2;
            clip.characterId = 2;
            clip.clipActions = std::span<const uint8_t>(actions);
            w.place(clip);
        }
        for (const auto& [at, code] : spec.scripts) {
            if (at == f) {
                w.raw(tag::DoAction, withEnd(code));
            }
        }
        for (const auto& [at, tags] : spec.tags) {
            if (at == f) {
                w.raw(tags);
            }
        }
        w.showFrame();
    }
    return w.bytes();
}

// A view on a fake clock whose frames are drawn at once on the test's thread.
struct Rig {
    double clock = 0;
    std::vector<std::string> diagnostics;
    std::vector<std::string> notices;
    std::vector<std::string> opened;
    Fetcher* fetcher = nullptr;
    Playback view{Playback::Host{[this] { return clock; }, [](uint32_t) {}, [] {},
                                 [this](const std::string& text) { notices.push_back(text); },
                                 [this](const std::string& text) { diagnostics.push_back(text); },
                                 [this](const std::string& address) { opened.push_back(address); }},
                  fetcher};
    FrameMaker maker;
    std::vector<uint8_t> pixels;

    explicit Rig(const std::string& name, const Bytes& movie, Fetcher* net = nullptr) : fetcher(net) {
        view.setMovie(writeTemp(name, movie));
        draw();
    }
    // What the host does on a paint and when the frame is finished.
    void draw() {
        FrameRequest r = view.frameRequest(100, 50);
        r.events = view.takeEvents();
        std::vector<std::string> said;
        maker.draw(r, pixels, said);
        for (const std::string& line : said) {
            view.diagnose(line);
        }
        view.frameDone(r.movieId, maker.script());
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            clock += 0.1;
            view.tick();
            draw();
        }
    }
    // Where the red square is drawn: its 0-based frame, or -1.
    int squareAt() const {
        for (int f = 0; f < 10; ++f) {
            const size_t i = (25u * 100u + static_cast<size_t>(f) * 10u + 5u) * 4u;
            if (i + 3 < pixels.size() && pixels[i] == 255 && pixels[i + 2] == 0) {
                return f;
            }
        }
        return -1;
    }
    bool said(const std::string& line) const {
        for (const std::string& d : diagnostics) {
            if (d.find(line) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST(ScriptedPlayback, AStopInAFrameScriptPausesTheClockThereWithItsPicture) {
    Rig rig("scripted_stop.swf", scriptedMovie({.scripts = {{1, kStop}}}));
    ASSERT_TRUE(rig.view.scripted());
    EXPECT_EQ(rig.squareAt(), 0);
    rig.ticks(4);
    EXPECT_EQ(rig.view.frameNum(), 1);
    EXPECT_FALSE(rig.view.isPlaying()) << "the script's stop() shows as paused";
    EXPECT_EQ(rig.squareAt(), 1);
    // The movie itself goes on running (its clips and timers), so ticks do.
    EXPECT_EQ(rig.view.tickInterval(), 100u);

    // The user's Play resumes the root timeline.
    rig.view.play();
    rig.ticks(2);
    EXPECT_EQ(rig.view.frameNum(), 3);
    EXPECT_TRUE(rig.view.isPlaying());
    EXPECT_EQ(rig.squareAt(), 3);

    // The user's pause stops the root timeline and the steps.
    rig.view.stop();
    rig.ticks(3);
    EXPECT_EQ(rig.view.frameNum(), 3);
    EXPECT_FALSE(rig.view.isPlaying());
    EXPECT_EQ(rig.view.tickInterval(), 0u);

    // A movie without scripts keeps the clock's own frames.
    Rig plain("scripted_none.swf", scriptedMovie({}));
    EXPECT_FALSE(plain.view.scripted());
    plain.ticks(4);
    EXPECT_EQ(plain.view.frameNum(), 4);
    EXPECT_EQ(plain.squareAt(), 4);
}

TEST(ScriptedPlayback, ASeekIsAGotoOnTheRootTimelineAndRewindStartsAgain) {
    Rig rig("scripted_seek.swf", scriptedMovie({.scripts = {{1, kStop}}}));
    rig.ticks(2);
    ASSERT_EQ(rig.view.frameNum(), 1);

    // The seek bar shows the new frame at once; a frame drawn before the
    // worker took the seek does not move it back.
    rig.view.setFrameNum(4);
    EXPECT_EQ(rig.view.frameNum(), 4);
    ScriptState stale;
    stale.running = true;
    stale.frame = 1;
    stale.playing = true;
    rig.view.frameDone(rig.view.frameRequest(100, 50).movieId, stale);
    EXPECT_EQ(rig.view.frameNum(), 4);
    rig.draw();
    EXPECT_EQ(rig.view.frameNum(), 4);
    EXPECT_FALSE(rig.view.isPlaying());
    EXPECT_EQ(rig.squareAt(), 4);

    // Seek and play, as the player does: the timeline plays on from there and loops.
    rig.view.setFrameNum(4);
    rig.view.play();
    rig.ticks(2);
    EXPECT_EQ(rig.view.frameNum(), 0);
    EXPECT_EQ(rig.squareAt(), 0);
    rig.ticks(2);
    EXPECT_EQ(rig.view.frameNum(), 1) << "the frame script stops it again";
    EXPECT_FALSE(rig.view.isPlaying());

    // Rewind starts the movie afresh: it plays from frame 0 until the stop.
    rig.view.rewind();
    EXPECT_EQ(rig.view.frameNum(), 0);
    EXPECT_TRUE(rig.view.isPlaying());
    rig.draw();
    EXPECT_EQ(rig.squareAt(), 0);
    rig.ticks(3);
    EXPECT_EQ(rig.view.frameNum(), 1);
    EXPECT_FALSE(rig.view.isPlaying());
}

// Steps the clock asked for while the worker was busy are run up to a cap;
// the rest are dropped rather than replayed.
TEST(ScriptedPlayback, AFrameThatFallsBehindDropsStepsInsteadOfQueueingThem) {
    Rig rig("scripted_behind.swf", scriptedMovie({.frames = 20, .scripts = {{0, {}}}}));
    for (int i = 0; i < 3; ++i) { // three ticks of a second each, none drawn
        rig.clock += 1;
        rig.view.tick();
    }
    EXPECT_EQ(rig.view.frameRequest(100, 50).steps, 3u * Clock::maxCatchUpSteps);
    rig.draw();
    EXPECT_EQ(rig.view.frameNum(), static_cast<int32_t>(FrameMaker::kMaxScriptSteps));
    EXPECT_EQ(rig.squareAt(), static_cast<int>(FrameMaker::kMaxScriptSteps));
    rig.ticks(1);
    EXPECT_EQ(rig.view.frameNum(), static_cast<int32_t>(FrameMaker::kMaxScriptSteps) + 1);
}

// Presses, releases and keys over the view go through the worker to the
// movie's clip events, in order; a movie without scripts is not sent any.
TEST(ScriptedPlayback, PointerAndKeysReachTheScripts) {
    std::vector<std::string> diagnostics;
    Playback view(Playback::Host{[] { return 0.0; }, [](uint32_t) {}, [] {}, [](const std::string&) {},
                                 [&](const std::string& text) { diagnostics.push_back(text); }},
                  nullptr);
    view.setMovie(writeTemp("scripted_input.swf", scriptedMovie({.frames = 2,
                                                                 .handlers = {{kMouseDown, trace("down")},
                                                                              {kMouseUp, trace("up")},
                                                                              {kKeyDown, trace("key")}}})));
    ASSERT_TRUE(view.scripted());
    FrameWorker worker(Playback::PixelOrder::Bgra, nullptr);
    FrameWorker::Frame frame;
    // What the host does when a frame is finished.
    auto wait = [&] {
        while (frame.serial != worker.lastRequest()) {
            worker.take(frame);
            std::this_thread::yield();
        }
        for (const std::string& notice : frame.notices) {
            view.diagnose(notice);
        }
        frame.notices.clear();
        view.frameDone(frame.movieId, frame.script);
    };
    auto show = [&] {
        worker.send(view.takeEvents());
        worker.request(view.frameRequest(100, 50));
        wait();
    };
    show();
    view.pointerMoved(10, 10);
    view.pointerButton(10, 10, true);
    view.pointerButton(10, 10, true); // no second press without a release
    // Events sent while nothing else changed are handed over with the last request again.
    worker.send(view.takeEvents());
    wait();
    view.pointerButton(12, 10, false);
    view.key(65, true);
    show();
    std::vector<std::string> traces;
    for (const std::string& d : diagnostics) {
        const size_t at = d.find("trace: ");
        if (at != std::string::npos) {
            traces.push_back(d.substr(at + 7));
        }
    }
    EXPECT_EQ(traces, (std::vector<std::string>{"down", "up", "key"}));

    Playback plain(Playback::Host{}, nullptr);
    plain.setMovie(writeTemp("scripted_input_none.swf", scriptedMovie({.frames = 2})));
    plain.pointerButton(1, 1, true);
    plain.key(65, true);
    EXPECT_TRUE(plain.takeEvents().empty());
}

// A button under the pointer: the view knows to show the hand, and a click runs its actions.
TEST(ScriptedPlayback, ButtonsTakeThePointer) {
    swfwriter::TimelineWriter button;
    button.raw(tag::DefineButton2,
               swfwriter::defineButton2Body(9, false, {{0x0F, 1, 1, {}, {}, {}, {}}},
                                            {{kOverDownToOverUp, 0, withEnd(trace("clicked"))}}));
    button.place(9, 3);
    Rig rig("scripted_button.swf", scriptedMovie({.frames = 2, .tags = {{0, button.tags()}}}));
    rig.view.pointerMoved(50, 40);
    rig.draw();
    EXPECT_FALSE(rig.view.overButton());
    rig.view.pointerMoved(5, 5);
    rig.draw();
    EXPECT_TRUE(rig.view.overButton());
    rig.view.pointerButton(5, 5, true);
    rig.draw();
    EXPECT_FALSE(rig.said("trace: clicked"));
    rig.view.pointerButton(5, 5, false);
    rig.draw();
    EXPECT_TRUE(rig.said("trace: clicked"));
}

// Over an enabled button the view says so (the cursor becomes a hand) and
// draws the button's over state; off it, neither.
TEST(ScriptedPlayback, TheOverStateShowsWhileThePointerIsOnAButton) {
    swfwriter::HeaderOptions h;
    h.stage = {0, 2000, 0, 1000};
    h.frameRate88 = 10 * 256;
    swfwriter::SwfWriter w(h);
    w.background({0, 0, 255, 255});
    w.defineRectShape(1, {0, 400, 0, 400}, {255, 0, 0, 255});
    w.defineRectShape(2, {0, 400, 0, 400}, {0, 255, 0, 255});
    w.raw(tag::DefineButton2,
          swfwriter::defineButton2Body(
              3, false,
              {swfwriter::ButtonRecordSpec{kButtonUp | kButtonHit, 1, 1, {}, {}, {}, {}},
               swfwriter::ButtonRecordSpec{kButtonOver | kButtonDown, 2, 1, {}, {}, {}, {}}},
              {}));
    w.place(3, 1, Matrix{65536, 65536, 0, 0, 800, 200}); // 40..60 x 10..30 px
    w.showFrame();
    Rig rig("scripted_button_over.swf", w.bytes());
    ASSERT_TRUE(rig.view.scripted());
    auto green = [&] {
        const size_t i = (20u * 100u + 50u) * 4u;
        return rig.pixels[i] == 0 && rig.pixels[i + 1] == 255;
    };
    const std::pair<float, bool> moves[] = {{5, false}, {50, true}, {70, false}, {45, true}};
    for (const auto& [x, over] : moves) {
        rig.view.pointerMoved(x, 20);
        rig.draw();
        EXPECT_EQ(rig.view.overButton(), over) << x;
        rig.draw(); // the state the pointer left shows in the next frame at the latest
        EXPECT_EQ(green(), over) << x;
    }
}

TEST(ScriptedPlayback, OnlyWebAndMailAddressesOpen) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.com/a?b=1&c=%20", true},
        {"HTTPS://example.com/", true},
        {"mailto:someone@example.com", true},
        {"http://", false},
        {"javascript:alert(1)", false},
        {"file:///C:/Windows/system32/calc.exe", false},
        {"C:\\Windows\\notepad.exe", false},
        {"cmd.exe /c del x", false},
        {"http://example.com/a b", false},
        {"http://example.com/\"&calc", false},
        {"http://example.com/\n", false},
        {"ftp://example.com/", false},
        {"", false},
    };
    for (const auto& [address, ok] : cases) {
        EXPECT_EQ(isOpenableAddress(address), ok) << address;
    }
    EXPECT_FALSE(isOpenableAddress("http://example.com/" + std::string(3000, 'a')));
}

// getURL opens a web address only in answer to the user, one per press;
// other schemes and fscommand (quit too) are said in the diagnostics and the
// movie plays on.
TEST(ScriptedPlayback, ScriptsOpenAddressesOnlyForTheUserAndNeverQuitThePlayer) {
    Rig rig("scripted_links.swf",
            scriptedMovie({.frames = 4,
                           .scripts = {{0, getUrl("http://example.com/on-load", "_blank")}},
                           .handlers = {{kMouseDown, join({getUrl("javascript:alert(1)", ""),
                                                           getUrl("https://example.com/pressed", "_blank"),
                                                           getUrl("mailto:someone@example.com", ""),
                                                           getUrl("FSCommand:quit", "")})}}}));
    rig.ticks(1);
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_TRUE(rig.said("getURL not opened: http://example.com/on-load"));
    rig.view.pointerButton(5, 5, true);
    rig.draw();
    rig.view.pointerButton(5, 5, false);
    rig.ticks(1);
    EXPECT_EQ(rig.opened, (std::vector<std::string>{"https://example.com/pressed"}));
    EXPECT_TRUE(rig.said("getURL not opened: javascript:alert(1)"));
    EXPECT_TRUE(rig.said("getURL not opened: mailto:someone@example.com"));
    EXPECT_TRUE(rig.said("fscommand ignored: quit"));
    // A gesture long past opens nothing.
    rig.view.pointerButton(5, 5, true);
    rig.clock += 10;
    rig.draw();
    EXPECT_EQ(rig.opened.size(), 1u);
    rig.ticks(1);
    EXPECT_TRUE(rig.view.isPlaying());
}

// A script that runs too long is stopped by the time-out; the view says so
// once per movie and the movie goes on.
TEST(ScriptedPlayback, AScriptStoppedForRunningTooLongIsSaidOnce) {
    ByteWriter limits; // ScriptLimits: recursion 256, time-out 1 s
    limits.u16(256);
    limits.u16(1);
    ByteWriter endless; // a jump back onto itself
    endless.u8(0x99);
    endless.u16(2);
    endless.u16(static_cast<uint16_t>(-5));
    Rig rig("scripted_endless.swf",
            scriptedMovie(
                {.frames = 2, .scripts = {{0, endless.data()}}, .head = swfwriter::tag(65, limits.data())}));
    EXPECT_EQ(rig.view.notice(), Playback::kScriptStoppedNotice);
    EXPECT_TRUE(rig.said("script"));
    rig.ticks(2); // frame 0 again: stopped again, said no more
    EXPECT_EQ(std::count(rig.notices.begin(), rig.notices.end(), Playback::kScriptStoppedNotice), 1);
    rig.clock += Playback::kShortNoticeSeconds;
    rig.ticks(1);
    EXPECT_EQ(rig.view.notice(), "");
}

// The sound tags the script player's timelines reach play in the view's mixer.
TEST(ScriptedPlayback, FrameSoundsOfScriptedMoviesPlay) {
    ByteWriter sound; // DefineSound 9: 0.1 s of a square wave, uncompressed 16-bit mono at 44 kHz
    sound.u16(9);
    sound.u8(0x3e);
    sound.u32(4410);
    for (int i = 0; i < 4410; ++i) {
        sound.u16(static_cast<uint16_t>((i / 50) % 2 ? 8000 : -8000));
    }
    ByteWriter start; // StartSound 9, plain
    start.u16(9);
    start.u8(0);
    Rig rig("scripted_sound.swf", scriptedMovie({.frames = 3,
                                                 .scripts = {{0, {}}},
                                                 .tags = {{1, swfwriter::tag(tag::StartSound, start.data())}},
                                                 .head = swfwriter::tag(tag::DefineSound, sound.data())}));
    ASSERT_TRUE(rig.view.scripted());
    auto mixer = std::make_shared<audio::Mixer>();
    rig.view.setMixer(mixer);
    rig.draw();
    EXPECT_EQ(mixer->voiceCount(), 0u);
    rig.ticks(1);
    EXPECT_EQ(rig.view.frameNum(), 1);
    // Played once: by the script player's frame, not by the clock's as well.
    EXPECT_EQ(mixer->voiceCount(), 1u);
}

// A stream on the root timeline leads a scripted movie as it does a plain
// one: its frames keep the sound's pace whatever the host's clock says.
TEST(ScriptedPlayback, TheStreamLeadsAScriptedMovie) {
    ByteWriter head; // SoundStreamHead2: 22 kHz 16-bit mono, uncompressed, 2205 samples a frame
    head.u8(0x0a);
    head.u8(0x3a);
    head.u16(2205);
    MovieSpec spec{.frames = 40, .scripts = {{0, {}}}};
    spec.head = swfwriter::tag(tag::SoundStreamHead2, head.data());
    for (int f = 0; f < 40; ++f) {
        ByteWriter block;
        for (int i = 0; i < 2205; ++i) {
            block.u16(static_cast<uint16_t>((i / 37) % 2 ? 6000 : -6000));
        }
        spec.tags.emplace_back(f, swfwriter::tag(tag::SoundStreamBlock, block.data(), true));
    }
    for (const double wallPerTick :
         {0.005, 0.05}) { // the host's clock at half and five times the sound's pace
        Rig rig("scripted_stream.swf", scriptedMovie(spec));
        auto mixer = std::make_shared<audio::Mixer>();
        rig.view.setMixer(mixer);
        audio::NullOutput out;
        audio::StepMixer device(*mixer, &out);
        for (int i = 0; i < 100; ++i) { // a second of sound
            device.step(0.01);
            rig.clock += wallPerTick;
            rig.view.tick();
            rig.draw();
        }
        EXPECT_NEAR(rig.view.frameNum(), 10, 2) << wallPerTick;
    }
}

// name = new Sound(); name.onLoad = function(ok) { trace("loaded " + name + " " + ok) };
// name.loadSound(url, false)
Bytes loadSoundScript(const std::string& name, const std::string& url) {
    const Bytes i0{0x96, 5, 0, 7, 0, 0, 0, 0}, i2{0x96, 5, 0, 7, 2, 0, 0, 0}, no{0x96, 2, 0, 5, 0};
    const Bytes body = join({pushString("loaded " + name + " "), pushString("ok"), {0x1c, 0x47, 0x26}});
    ByteWriter fn; // DefineFunction: no name, one parameter
    fn.u8(0);
    fn.u16(1);
    fn.string("ok");
    fn.u16(static_cast<uint16_t>(body.size()));
    ByteWriter define;
    define.u8(0x9b);
    define.u16(static_cast<uint16_t>(fn.size()));
    define.bytes(fn.data());
    define.bytes(body);
    return join({pushString(name),
                 i0,
                 pushString("Sound"),
                 {0x40, 0x1d}, // new Sound
                 pushString(name),
                 {0x1c},
                 pushString("onLoad"),
                 define.data(),
                 {0x4f}, // onLoad
                 no,
                 pushString(url),
                 i2,
                 pushString(name),
                 {0x1c},
                 pushString("loadSound"),
                 {0x52, 0x17}}); // load
}

struct FakeFetcher final : Fetcher {
    std::vector<std::pair<std::string, Completion>> asked;
    void fetch(const std::string& address, Completion done) override {
        asked.emplace_back(address, std::move(done));
    }
};

// A script's loadSound of a web address goes through the view's own fetcher,
// on the host's thread, and its answer comes back to the script.
TEST(ScriptedPlayback, ScriptsLoadSoundsThroughTheViewsFetcher) {
    FakeFetcher net;
    Rig rig(
        "scripted_load_sound.swf",
        scriptedMovie({.frames = 4,
                       .scripts = {{0, join({loadSoundScript("a", "http://example.test/a.mp3"),
                                             loadSoundScript("b", "https://example.test/b.mp3"), kStop})}}}),
        &net);
    rig.ticks(1);
    ASSERT_EQ(net.asked.size(), 2u);
    EXPECT_EQ(net.asked[0].first, "http://example.test/a.mp3");
    EXPECT_EQ(net.asked[1].first, "https://example.test/b.mp3");
    EXPECT_FALSE(rig.said("loaded"));
    FetchResult arrived;
    arrived.bytes = {0xff, 0xfb, 0x10, 0xc4};
    net.asked[0].second(arrived);
    FetchResult refused;
    refused.error = "connection refused";
    refused.failure = FetchFailure::CannotConnect;
    net.asked[1].second(refused);
    rig.ticks(2);
    EXPECT_TRUE(rig.said("loaded a true"));
    EXPECT_TRUE(rig.said("loaded b false"));
    EXPECT_TRUE(rig.said("connection refused"));
}

} // namespace
} // namespace vexlo::swf
