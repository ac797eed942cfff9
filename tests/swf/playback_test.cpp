// The engine-backed movie view's policy, on a fake clock and a fake fetcher:
// what is fetched, the notice, when ticks run and when frames are drawn again.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "swf/playback.h"
#include "tests/swf/movie_files.h"
#include "tests/swfwriter/hostile.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf {
namespace {

class FakeFetcher : public Fetcher {
public:
    void fetch(const std::string& address, Completion done) override {
        requests.emplace_back(address, std::move(done));
        progress.emplace_back();
    }
    void fetchWithProgress(const std::string& address, Completion done, Progress report) override {
        requests.emplace_back(address, std::move(done));
        progress.push_back(std::move(report));
    }
    std::vector<std::pair<std::string, Completion>> requests;
    std::vector<Progress> progress;
};

// Holds the loads it is given until the test runs them, on the test's thread.
struct HeldLoads : LoadRunner {
    void run(Job job, Done done) override { loads.emplace_back(std::move(job), std::move(done)); }
    void finish(size_t i) {
        const std::atomic<bool> wanted{false};
        loads.at(i).second(loads.at(i).first(wanted));
    }
    std::vector<std::pair<Job, Done>> loads;
};

// What a host sees: the clock it sets, the intervals it is asked for, repaints and notices.
struct FakeHost {
    double clock = 0;
    std::vector<uint32_t> schedules;
    int repaints = 0;
    std::vector<std::string> notices;
    std::vector<std::string> diagnostics;

    Playback::Host host() {
        return {[this] { return clock; }, [this](uint32_t ms) { schedules.push_back(ms); },
                [this] { ++repaints; }, [this](const std::string& text) { notices.push_back(text); },
                [this](const std::string& text) { diagnostics.push_back(text); }};
    }
};

TEST(MovieSource, DriveLettersAreLocalAndOnlyHttpIsFetched) {
    const std::pair<const char*, SourceType> cases[] = {
        {"", SourceType::Empty},
        {"C:\\movies\\a.swf", SourceType::LocalPath},
        {"c:/a.swf", SourceType::LocalPath},
        {"\\\\server\\share\\a.swf", SourceType::LocalPath},
        {"影片.swf", SourceType::LocalPath},
        {"http://127.0.0.1/a.swf", SourceType::Network},
        {"HTTPS://example.com/a.swf", SourceType::Network},
        {"http:a.swf", SourceType::Unsupported},
        {"ftp://127.0.0.1/a.swf", SourceType::Unsupported},
        {"file:///C:/a.swf", SourceType::Unsupported},
        {"javascript:alert(1)", SourceType::Unsupported},
    };
    for (const auto& [source, type] : cases) {
        EXPECT_EQ(classifySource(source), type) << source;
    }
}

TEST(Playback, TicksAtTheFrameRateWhilePlayingAndStopsThem) {
    FakeHost h;
    Playback view(h.host(), nullptr);
    EXPECT_EQ(view.tickInterval(), 0u);
    view.setFrameNum(0);
    view.setMovie(writeTemp("playback_four.swf", movieBytes(4, 20 * 256)));
    EXPECT_EQ(view.totalFrames(), 4);
    EXPECT_TRUE(view.isPlaying());
    EXPECT_EQ(h.schedules, (std::vector<uint32_t>{50}));
    EXPECT_EQ(view.notice(), "");

    // Coarse ticks keep the rate: 0.12 s of wall time is two frames.
    h.clock += 0.12;
    view.tick();
    EXPECT_EQ(view.frameNum(), 2);
    h.clock += 0.1;
    view.tick();
    EXPECT_EQ(view.frameNum(), 0); // looped

    view.stop();
    EXPECT_EQ(h.schedules.back(), 0u);
    view.setFrameNum(3);
    EXPECT_EQ(view.frameNum(), 3);
    EXPECT_FALSE(view.isPlaying());
    view.play();
    EXPECT_EQ(h.schedules.back(), 50u);
    // A long pause restarts the clock rather than replaying what was missed.
    h.clock += 100;
    view.stop();
    view.play();
    h.clock += 0.06;
    view.tick();
    EXPECT_EQ(view.frameNum(), 0);
}

TEST(Playback, NoticesForRefusedMissingAndLoadingSources) {
    FakeHost h;
    FakeFetcher fetcher;
    Playback view(h.host(), &fetcher);

    view.setMovie("ftp://example.com/a.swf");
    EXPECT_EQ(view.movie(), "ftp://example.com/a.swf");
    EXPECT_EQ(view.notice(), "无法载入影片\n只支持 http 和 https 地址");
    EXPECT_TRUE(fetcher.requests.empty());
    EXPECT_EQ(view.totalFrames(), 0);

    view.setMovie(::testing::TempDir() + "no such movie.swf");
    EXPECT_EQ(view.notice().rfind("无法载入影片\n", 0), 0u) << view.notice();
    EXPECT_FALSE(view.hasFrame());

    // A network movie polls for its arrival, then plays at its rate.
    view.setMovie("http://example.com/m.swf");
    EXPECT_EQ(view.notice(), "正在载入…");
    EXPECT_EQ(view.tickInterval(), Playback::kLoadingPollMs);
    ASSERT_EQ(fetcher.requests.size(), 1u);
    fetcher.requests[0].second({movieBytes(3), ""});
    EXPECT_EQ(view.notice(), "");
    view.tick();
    EXPECT_EQ(view.tickInterval(), 100u);
    EXPECT_EQ(view.totalFrames(), 3);

    // A failed fetch says why, on one short line.
    view.setMovie("http://example.com/n.swf");
    fetcher.requests[1].second({{}, std::string(300, 'x') + "\nsecond line"});
    const std::string notice = view.notice();
    EXPECT_EQ(notice.rfind("无法载入影片\n", 0), 0u);
    EXPECT_EQ(notice.find("second line"), std::string::npos);
    EXPECT_LT(notice.size(), 200u);
    view.tick();
    EXPECT_EQ(view.tickInterval(), 0u);

    view.setMovie("");
    EXPECT_EQ(view.notice(), kEmptyViewHint);
    // The host heard each change once, in order.
    EXPECT_EQ(h.notices.front(), "无法载入影片\n只支持 http 和 https 地址");
    EXPECT_EQ(h.notices.back(), kEmptyViewHint);
    for (size_t i = 1; i < h.notices.size(); ++i) {
        EXPECT_NE(h.notices[i], h.notices[i - 1]);
    }
}

// A movie whose frames differ: a red square moves right by 10 px a frame, and
// from frame 4 on a green one stands beside it.
swfwriter::Bytes movingMovie(int frames) {
    swfwriter::HeaderOptions h;
    h.stage = {0, 2000, 0, 1000};
    swfwriter::SwfWriter w(h);
    w.background({0, 0, 255, 255});
    w.defineRectShape(1, {0, 200, 0, 200}, {255, 0, 0, 255});
    w.defineRectShape(2, {0, 200, 0, 200}, {0, 255, 0, 255});
    for (int f = 0; f < frames; ++f) {
        swf::PlaceObject p;
        p.depth = 1;
        p.move = f > 0;
        if (f == 0) {
            p.characterId = 1;
        }
        p.matrix = swf::Matrix{65536, 65536, 0, 0, f * 200, 400};
        w.place(p);
        if (f == 4) {
            w.place(2, 2, swf::Matrix{65536, 65536, 0, 0, 1600, 0});
        }
        w.showFrame();
    }
    return w.bytes();
}

// The view asks for a new frame only when the frame, the movie, the size or
// the placement changed; the worker draws each request once.
TEST(Playback, AsksForAFrameAgainOnlyWhenWhatItShowsChanged) {
    FakeHost h;
    Playback view(h.host(), nullptr);
    EXPECT_FALSE(view.frameRequest(40, 30).movie);
    view.setMovie(writeTemp("playback_three.swf", movieBytes(3)));
    view.stop();
    ASSERT_TRUE(view.hasFrame());
    const FrameRequest first = view.frameRequest(40, 30);
    EXPECT_TRUE(first.movie);
    view.painted();

    const int repaints = h.repaints;
    h.clock += 1;
    view.tick(); // stopped and shown: nothing to repaint
    EXPECT_EQ(h.repaints, repaints);
    EXPECT_EQ(view.frameRequest(40, 30), first);
    EXPECT_NE(view.frameRequest(41, 30), first);
    view.setScaleMode(3);
    EXPECT_GT(h.repaints, repaints);
    const FrameRequest scaled = view.frameRequest(40, 30);
    EXPECT_NE(scaled, first);
    view.setFrameNum(2);
    const FrameRequest moved = view.frameRequest(40, 30);
    EXPECT_NE(moved, scaled);
    view.setSAlign("LT");
    EXPECT_NE(view.frameRequest(40, 30), moved);
    EXPECT_EQ(view.salign(), "LT");
    EXPECT_EQ(view.scaleMode(), 3);
    // The same file loaded again is another movie.
    view.setMovie(view.movie());
    EXPECT_NE(view.frameRequest(40, 30).movieId, first.movieId);

    std::mutex lock;
    std::vector<FrameRequest> drawn;
    FrameWorker worker(
        [&](const FrameRequest& r, FrameWorker::Frame&) {
            std::lock_guard<std::mutex> hold(lock);
            drawn.push_back(r);
        },
        nullptr);
    FrameWorker::Frame frame;
    for (const FrameRequest& r : {first, first, scaled, scaled, first}) {
        worker.request(r);
        while (frame.serial != worker.lastRequest()) {
            worker.take(frame);
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(worker.draws(), 3u);
    EXPECT_EQ(drawn, (std::vector<FrameRequest>{first, scaled, first}));
}

// However the view reaches a frame (stepping on while it plays, looping, or
// seeking), the maker draws what a fresh one draws there, in the host's byte order.
TEST(Playback, FramesAreTheSameWhetherSteppedOrSought) {
    FakeHost h;
    Playback view(h.host(), nullptr);
    view.setMovie(writeTemp("playback_moving.swf", movingMovie(12)));
    view.stop();
    FrameMaker maker(Playback::PixelOrder::Bgra);
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> fresh;
    std::vector<std::string> notices;
    for (const int32_t frame : {0, 1, 2, 3, 5, 11, 0, 1, 9, 4, 3, 10, 11, 2}) {
        view.setFrameNum(frame);
        const FrameRequest request = view.frameRequest(100, 50);
        maker.draw(request, pixels, notices);
        EXPECT_EQ(maker.frame(), frame);
        FrameMaker once(Playback::PixelOrder::Bgra);
        once.draw(request, fresh, notices);
        ASSERT_EQ(pixels.size(), 100u * 50u * 4u);
        EXPECT_TRUE(pixels == fresh) << "frame " << frame;
    }
    // The background (0, 0, 255) as B G R A bytes at the corner, the red square
    // at its place of frame 2 (x and y 20 to 30 px).
    view.setFrameNum(2);
    maker.draw(view.frameRequest(100, 50), pixels, notices);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    const size_t red = (25u * 100u + 25u) * 4u;
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + red, pixels.begin() + red + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    // Without a movie the maker lets the movie go and draws nothing.
    view.setMovie("");
    maker.draw(view.frameRequest(100, 50), pixels, notices);
    EXPECT_TRUE(pixels.empty());
    EXPECT_TRUE(notices.empty());
}

// What a frame leaves out to stay within its budgets reaches the diagnostics
// through the worker, once per movie, with the movie's name.
TEST(Playback, WhatFramesLeaveOutIsSaidOnce) {
    FakeHost h;
    Playback view(h.host(), nullptr);
    const std::string path =
        writeTemp("playback_self_placing.swf", swfwriter::hostile::selfPlacingSprite(1000));
    view.setMovie(path);
    view.stop();
    FrameWorker worker(Playback::PixelOrder::Bgra, nullptr);
    FrameWorker::Frame frame;
    std::vector<size_t> said;
    for (const int32_t width : {64, 32}) {
        worker.request(view.frameRequest(width, 48));
        while (frame.serial != worker.lastRequest()) {
            worker.take(frame);
            std::this_thread::yield();
        }
        EXPECT_EQ(frame.pixels.size(), static_cast<size_t>(width) * 48u * 4u);
        for (const std::string& notice : frame.notices) {
            view.diagnose(notice);
        }
        said.push_back(frame.notices.size());
        frame.notices.clear();
    }
    EXPECT_EQ(said, (std::vector<size_t>{1, 0}));
    ASSERT_EQ(h.diagnostics.size(), 1u);
    EXPECT_EQ(h.diagnostics[0].rfind(path + ": ", 0), 0u) << h.diagnostics[0];
    EXPECT_NE(h.diagnostics[0].find("display objects"), std::string::npos) << h.diagnostics[0];
}

// A frame asked for while another is drawn replaces the one waiting: when
// the slow frame ends only the newest request is drawn. Nothing waits for
// the drawing: neither asking, nor taking, nor stopping the worker.
TEST(Playback, FramesThatOverrunAreDroppedAndNobodyWaitsForThem) {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool drawing = false;
    std::vector<int32_t> drawn;
    int readies = 0;
    auto draw = [&](const FrameRequest& r, FrameWorker::Frame& out) {
        std::unique_lock<std::mutex> hold(lock);
        drawing = true;
        changed.notify_all();
        changed.wait(hold, [&] { return open; });
        drawn.push_back(r.frame);
        changed.notify_all();
        out.pixels.assign(4, static_cast<uint8_t>(r.frame));
    };
    auto ready = [&] {
        std::lock_guard<std::mutex> hold(lock);
        ++readies;
    };
    auto ask = [](FrameWorker& worker, int32_t frame) {
        FrameRequest r;
        r.frame = frame;
        worker.request(r);
    };
    {
        FrameWorker worker(draw, ready);
        ask(worker, 1);
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return drawing; });
        }
        for (const int32_t frame : {2, 3, 4}) {
            ask(worker, frame);
        }
        FrameWorker::Frame frame;
        EXPECT_FALSE(worker.take(frame)) << "nothing is finished yet";
        {
            std::lock_guard<std::mutex> hold(lock);
            open = true;
            changed.notify_all();
        }
        while (frame.serial != worker.lastRequest()) {
            worker.take(frame);
            std::this_thread::yield();
        }
        EXPECT_EQ(frame.pixels, std::vector<uint8_t>(4, 4));
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(drawn, (std::vector<int32_t>{1, 4}));
        EXPECT_EQ(readies, 2);
        open = false;
        drawing = false;
    }

    // Stopped in the middle of a frame that does not end: the worker is left
    // to finish it alone and says nothing more.
    {
        FrameWorker worker(draw, ready);
        ask(worker, 7);
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return drawing; });
    }
    std::unique_lock<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
    changed.wait(hold, [&] { return drawn.size() == 3; });
    EXPECT_EQ(drawn.back(), 7);
    EXPECT_EQ(readies, 2);
}

TEST(Playback, EmptyViewAsksForAMovie) {
    FakeHost h;
    Playback view(h.host(), nullptr);
    EXPECT_EQ(view.notice(), "打开或拖入一个 SWF 文件");
    view.setMovie(writeTemp("playback_hint.swf", movieBytes(2)));
    EXPECT_EQ(view.notice(), "");
}

TEST(Playback, ByteCountsReadAsPeopleSayThem) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {348 * 1024, "348 KB"},
        {1048575, "1023 KB"},
        {1048576, "1.0 MB"},
        {1258291, "1.2 MB"},
        {3460300, "3.3 MB"},
        {1048576 * 10 - 1, "10.0 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formatByteCount(bytes), text) << bytes;
    }
}

// A slow load says how far it has come, as the bytes arrive.
TEST(Playback, LoadingNoticeFollowsTheBytesReceived) {
    FakeHost h;
    FakeFetcher fetcher;
    Playback view(h.host(), &fetcher);
    view.setMovie("http://example.com/slow.swf");
    ASSERT_EQ(fetcher.progress.size(), 1u);
    ASSERT_TRUE(fetcher.progress[0]);
    EXPECT_EQ(view.notice(), "正在载入…");
    fetcher.progress[0]({1258291, 3460300});
    h.clock += 0.1;
    view.tick();
    EXPECT_EQ(h.notices.back(), "正在载入… 1.2 MB / 3.3 MB");
    fetcher.progress[0]({2097152, 3460300});
    view.tick();
    EXPECT_EQ(h.notices.back(), "正在载入… 2.0 MB / 3.3 MB");

    // Without a declared length only the bytes so far.
    view.setMovie("http://example.com/chunked.swf");
    fetcher.progress[1]({348 * 1024, std::nullopt});
    EXPECT_EQ(view.notice(), "正在载入… 348 KB");
    // A report for the load that was replaced changes nothing.
    fetcher.progress[0]({3460300, 3460300});
    EXPECT_EQ(view.notice(), "正在载入… 348 KB");
}

// Each failure gets plain words; a system error number is only a detail, and
// the engine's own account goes to the diagnostics.
TEST(Playback, FailuresSayWhatHappenedInPlainWords) {
    struct Case {
        FetchResult result;
        const char* notice;
    };
    const Case cases[] = {
        {{{}, "WinHTTP error 12029", FetchFailure::CannotConnect, 12029}, "无法连接服务器（代码 12029）"},
        {{{}, "timed out", FetchFailure::TimedOut, 0}, "连接超时"},
        {{{}, "redirect loop", FetchFailure::TooManyRedirects, 12156}, "重定向次数过多"},
        {{{}, "HTTP 404", FetchFailure::ServerError, 404}, "服务器错误 404"},
        {{{}, "HTTP 503", FetchFailure::ServerError, 503}, "服务器错误 503"},
        {{{}, "not HTTP", FetchFailure::InvalidResponse, 12152}, "服务器的回应无效（代码 12152）"},
        {{{}, "ended early", FetchFailure::Incomplete, 0}, "下载不完整"},
        {{{}, "HTTP 404", FetchFailure::None, 0}, "网络错误"},
        {{{'<', 'h', 't', 'm', 'l', '>', '\n', '<', '/', 'h', 't', 'm', 'l', '>'}, ""},
         "下载的内容不是 SWF 影片"},
    };
    FakeHost h;
    FakeFetcher fetcher;
    Playback view(h.host(), &fetcher);
    for (const Case& c : cases) {
        h.diagnostics.clear();
        view.setMovie("http://example.com/m.swf");
        fetcher.requests.back().second(c.result);
        EXPECT_EQ(view.notice(), std::string("无法载入影片\n") + c.notice);
        ASSERT_EQ(h.diagnostics.size(), 1u) << c.notice;
        EXPECT_EQ(h.diagnostics[0].rfind("http://example.com/m.swf: ", 0), 0u) << h.diagnostics[0];
    }
    EXPECT_NE(h.diagnostics[0].find("not an SWF file"), std::string::npos) << h.diagnostics[0];

    // Local files: the same plain words.
    view.setMovie(writeTemp("playback_text.swf", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}));
    EXPECT_EQ(view.notice(), "无法载入影片\n这个文件不是 SWF 影片");
    view.setMovie(::testing::TempDir() + "no such movie.swf");
    EXPECT_EQ(view.notice(), "无法载入影片\n无法读取文件");
    view.setMovie(writeTemp("playback_cut.swf", {'F', 'W', 'S', 10, 30, 0, 0, 0, 0x78}));
    EXPECT_EQ(view.notice(), "无法载入影片\n影片文件已损坏");
}

// A download cut short plays what arrived and says so for a while.
TEST(Playback, IncompleteDownloadPlaysAndSaysSo) {
    FakeHost h;
    FakeFetcher fetcher;
    Playback view(h.host(), &fetcher);
    view.setMovie("http://example.com/short.swf");
    fetcher.progress[0]({900, 2000});
    FetchResult shortResult{movieBytes(3), ""};
    shortResult.incomplete = true;
    fetcher.requests[0].second(shortResult);
    EXPECT_EQ(view.totalFrames(), 3);
    EXPECT_TRUE(view.isPlaying());
    EXPECT_EQ(view.notice(), "下载不完整，只播放已收到的部分");
    ASSERT_EQ(h.diagnostics.size(), 1u);
    EXPECT_NE(h.diagnostics[0].find("900 of 2000 bytes"), std::string::npos) << h.diagnostics[0];
    // Stopped, the clock still comes back to take the notice away.
    view.stop();
    EXPECT_EQ(view.tickInterval(), Playback::kLoadingPollMs);
    h.clock += Playback::kShortNoticeSeconds + 0.1;
    view.tick();
    EXPECT_EQ(view.notice(), "");
    EXPECT_EQ(h.notices.back(), "");
    EXPECT_EQ(view.tickInterval(), 0u);
}

} // namespace
} // namespace vexlo::swf

namespace vexlo::swf {
namespace {

// With a load runner only the header is read at once: the frame count and
// rate are there, the movie plays from the player's side, the view says it
// loads and draws nothing until the parsed movie arrives; a seek meanwhile
// is where it starts.
TEST(Playback, MoviesLoadThroughTheRunnerWithTheirHeaderKnownAtOnce) {
    FakeHost h;
    HeldLoads runner;
    Playback view(h.host(), nullptr);
    view.setLoadRunner(&runner);
    view.setMovie(writeTemp("playback_seven.swf", movieBytes(7, 20 * 256)));
    ASSERT_EQ(runner.loads.size(), 1u);
    EXPECT_EQ(view.clock().state(), Clock::State::Loading);
    EXPECT_EQ(view.totalFrames(), 7);
    EXPECT_TRUE(view.isPlaying());
    EXPECT_EQ(view.tickInterval(), 50u);
    EXPECT_EQ(view.notice(), "正在载入…");
    EXPECT_FALSE(view.hasFrame());
    EXPECT_EQ(view.frameRequest(64, 48).movie, nullptr);
    h.clock += 1;
    view.tick();
    EXPECT_EQ(view.frameNum(), 0) << "no frame passes before the movie is there";
    view.setFrameNum(5);
    view.setFrameNum(9);
    EXPECT_EQ(view.frameNum(), 6);

    runner.finish(0);
    EXPECT_EQ(view.clock().state(), Clock::State::Loaded);
    EXPECT_EQ(view.frameNum(), 6);
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(view.notice(), "");
    EXPECT_NE(view.frameRequest(64, 48).movie, nullptr);

    // A newer open wins: the older load, finishing late, is dropped.
    view.setMovie(writeTemp("playback_three.swf", movieBytes(3)));
    view.setMovie(writeTemp("playback_five.swf", movieBytes(5)));
    ASSERT_EQ(runner.loads.size(), 3u);
    EXPECT_FALSE(view.hasFrame());
    runner.finish(1);
    EXPECT_EQ(view.clock().state(), Clock::State::Loading);
    runner.finish(2);
    EXPECT_EQ(view.totalFrames(), 5);
    EXPECT_EQ(view.clock().source(), ::testing::TempDir() + "playback_five.swf");
    EXPECT_TRUE(view.isPlaying());
}

// Errors come as the same notices as without a runner: at once when the
// first bytes decide, once the runner is done otherwise; downloads too.
TEST(Playback, LoadFailuresThroughTheRunnerSayTheSame) {
    struct Case {
        swfwriter::Bytes bytes;
        bool atOnce;
        const char* notice;
    };
    swfwriter::Bytes cwsGarbage = {'C', 'W', 'S', 10, 100, 0, 0, 0};
    cwsGarbage.resize(64, 0xAB);
    const Case cases[] = {
        {{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, true, "这个文件不是 SWF 影片"},
        {{'F', 'W', 'S', 10, 30, 0, 0, 0, 0x78}, false, "影片文件已损坏"},
        {cwsGarbage, false, "影片文件已损坏"},
    };
    FakeHost h;
    HeldLoads runner;
    FakeFetcher fetcher;
    Playback view(h.host(), &fetcher);
    view.setLoadRunner(&runner);
    for (const Case& c : cases) {
        for (const bool download : {false, true}) {
            const size_t before = runner.loads.size();
            if (download) {
                view.setMovie("http://example.com/m.swf");
                fetcher.requests.back().second(FetchResult{c.bytes});
            } else {
                view.setMovie(writeTemp("playback_failure.swf", c.bytes));
            }
            const std::string failed =
                std::string("无法载入影片\n") + (download && c.atOnce ? "下载的内容不是 SWF 影片" : c.notice);
            if (c.atOnce) {
                EXPECT_EQ(runner.loads.size(), before);
            } else {
                ASSERT_EQ(runner.loads.size(), before + 1);
                EXPECT_EQ(view.notice(), "正在载入…");
                runner.finish(before);
            }
            EXPECT_EQ(view.notice(), failed) << c.notice << (download ? " downloaded" : "");
            EXPECT_EQ(view.totalFrames(), 0);
            EXPECT_FALSE(view.isPlaying());
        }
    }
    view.setMovie(::testing::TempDir() + "no such movie.swf");
    EXPECT_EQ(view.notice(), "无法载入影片\n无法读取文件");
}

// The worker runs one load at a time: a newer one cancels what runs, only the
// newest is handed over, and stopping never waits for a load that will not end.
TEST(Playback, TheLoadWorkerKeepsOnlyTheNewestLoad) {
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool open = false;
    int readies = 0;
    // Runs until cancelled (or, ignoring that, until opened), with the stage width as its mark.
    auto job = [&](int32_t mark, bool heedCancel) {
        return [&, mark, heedCancel](const std::atomic<bool>& cancelled) {
            std::unique_lock<std::mutex> hold(lock);
            running = true;
            changed.notify_all();
            while (!open && !(heedCancel && cancelled.load())) {
                changed.wait_for(hold, std::chrono::milliseconds(1));
            }
            running = false;
            changed.notify_all();
            Movie m;
            m.header.stage.xMax = mark;
            return m;
        };
    };
    std::vector<int32_t> delivered;
    auto done = [&](Movie m) { delivered.push_back(m.header.stage.xMax); };
    auto ready = [&] {
        std::lock_guard<std::mutex> hold(lock);
        ++readies;
        changed.notify_all();
    };
    {
        LoadWorker worker(ready);
        worker.run(job(1, true), done);
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return running; });
        }
        worker.run(job(2, true), done);
        worker.run(job(3, true), done);
        {
            std::unique_lock<std::mutex> hold(lock);
            open = true;
            changed.notify_all();
            changed.wait(hold, [&] { return readies == 1; });
        }
        EXPECT_TRUE(worker.collect());
        EXPECT_FALSE(worker.collect());
        EXPECT_EQ(delivered, std::vector<int32_t>{3});
        EXPECT_EQ(worker.finished(), 2u) << "the one replaced before it ran never ran";
        open = false;
    }

    // Stopped in the middle of a load that does not end: it is left to end alone.
    {
        LoadWorker worker(ready);
        worker.run(job(4, false), done);
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return running; });
    }
    std::unique_lock<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
    changed.wait(hold, [&] { return !running; });
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(delivered, std::vector<int32_t>{3});
}

} // namespace
} // namespace vexlo::swf
