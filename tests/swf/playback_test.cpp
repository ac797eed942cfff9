// The engine-backed movie view's policy, on a fake clock and a fake fetcher:
// what is fetched, the notice, when ticks run and when frames are drawn again.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "swf/playback.h"
#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swf {
namespace {

swfwriter::Bytes movieBytes(uint16_t frames, uint16_t rate88 = 10 * 256) {
    swfwriter::HeaderOptions h;
    h.frameRate88 = rate88;
    swfwriter::SwfWriter w(h);
    w.background({0, 128, 255, 255});
    w.showFrame(frames);
    return w.bytes();
}

std::string writeTemp(const std::string& name, const swfwriter::Bytes& bytes) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

class FakeFetcher : public Fetcher {
public:
    void fetch(const std::string& address, Completion done) override {
        requests.emplace_back(address, std::move(done));
    }
    std::vector<std::pair<std::string, Completion>> requests;
};

// What a host sees: the clock it sets, the intervals it is asked for, repaints and notices.
struct FakeHost {
    double clock = 0;
    std::vector<uint32_t> schedules;
    int repaints = 0;
    std::vector<std::string> notices;

    Playback::Host host() {
        return {[this] { return clock; }, [this](uint32_t ms) { schedules.push_back(ms); },
                [this] { ++repaints; }, [this](const std::string& text) { notices.push_back(text); }};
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
    EXPECT_EQ(view.notice(), "");
    // The host heard each change once, in order.
    EXPECT_EQ(h.notices.front(), "无法载入影片\n只支持 http 和 https 地址");
    EXPECT_EQ(h.notices.back(), "");
    for (size_t i = 1; i < h.notices.size(); ++i) {
        EXPECT_NE(h.notices[i], h.notices[i - 1]);
    }
}

TEST(Playback, RendersAgainOnlyWhenTheFrameSizeOrPlacementChanged) {
    FakeHost h;
    Playback view(h.host(), nullptr, Playback::PixelOrder::Bgra);
    view.setMovie(writeTemp("playback_three.swf", movieBytes(3)));
    view.stop();
    ASSERT_TRUE(view.hasFrame());

    const std::vector<uint8_t>& frame = view.frame(40, 30);
    ASSERT_EQ(frame.size(), 40u * 30u * 4u);
    // The movie's background (0, 128, 255) in the host's byte order.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4),
              (std::vector<uint8_t>{255, 128, 0, 255}));
    view.painted();
    EXPECT_EQ(view.renders(), 1u);

    const int repaints = h.repaints;
    view.frame(40, 30);
    h.clock += 1;
    view.tick(); // stopped and shown: nothing to repaint
    EXPECT_EQ(view.renders(), 1u);
    EXPECT_EQ(h.repaints, repaints);

    view.frame(41, 30);
    EXPECT_EQ(view.renders(), 2u);
    view.setScaleMode(3);
    EXPECT_GT(h.repaints, repaints);
    view.frame(41, 30);
    EXPECT_EQ(view.renders(), 3u);
    view.setFrameNum(2);
    view.frame(41, 30);
    EXPECT_EQ(view.renders(), 4u);
    view.setSAlign("LT");
    view.frame(41, 30);
    EXPECT_EQ(view.renders(), 5u);
    EXPECT_EQ(view.salign(), "LT");
    EXPECT_EQ(view.scaleMode(), 3);
}

} // namespace
} // namespace vexlo::swf
