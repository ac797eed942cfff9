// Network movies: a small HTTP server on 127.0.0.1 inside the test process
// serves a generated movie; the view fetches it through WinHTTP.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/engine_view.h"
#include "platform/win32/http_fetch.h"
#include "platform/win32/modal.h"
#include "tests/win32/program_fixture.h"

namespace vexlo::platform::win32 {
namespace {

using test::pumpUntil;

// Tests loading movies over HTTP, both through HttpFetcher directly and through EngineView and the
// whole program, against LocalServer, a loopback server whose paths each give one kind of answer:
// a plain movie, gzip and deflate copies, a redirect, a redirect loop, a non-HTTP reply, a body
// shorter than declared, a slow trickle, an HTML page, a hang and a 404. Each test declares its
// server first, so it is destroyed last, after the views and fetchers that talk to it. deadPort
// supplies an address that refuses connections. Results are awaited with pumpUntil, since
// completions come back later on the calling thread. kBounds places each view as a 640 by 360
// rectangle at (8, 8).
constexpr RECT kBounds{8, 8, 648, 368};

// Serves /movie.swf (a 30-frame movie), /hang (answers only when the server
// stops, at most after 5 s) and 404 for anything else. One thread per
// connection; everything ends in the destructor.
class LocalServer {
public:
    // Port 0 lets the system pick a free ephemeral port, and getsockname reads it back into port_,
    // so parallel test runs never clash on a fixed port. The backlog of 8 only bounds connections
    // waiting for acceptLoop.
    LocalServer() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        int len = sizeof(addr);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 8);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // Order matters: stop_ ends the accept loop and cuts the /hang wait and the /short and /slow
    // send loops short, then the acceptor is joined so no new worker can be added, and only then
    // are workers joined. Holding lock_ here cannot deadlock, because the acceptor, the only other
    // user, has already exited.
    ~LocalServer() {
        stop_ = true;
        acceptor_.join();
        std::lock_guard guard(lock_);
        for (auto& t : workers_)
            t.join();
        WSACleanup();
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Counts accepted connections, since serve increments it once per connection, not per parsed
    // request; a redirect therefore counts twice.
    int requests() const { return requests_; }

    const std::vector<uint8_t> movie = test::makeMovie(30, 24);
    // 400 KiB, which is 409600 bytes; the tests read it back both as the slow body size and as the
    // 400 KB total in the progress notice.
    static constexpr size_t kSlowBytes = 400 * 1024;

private:
    // The movie, padded with End tags for the slow one.
    std::string movieBytes(bool padded) const {
        std::string all(movie.begin(), movie.end());
        if (padded)
            all.resize(kSlowBytes, '\0');
        return all;
    }
    // windowBits 15 + 16 makes zlib write a gzip wrapper, and plain 15 writes the zlib wrapper
    // that HTTP deflate encoding uses. The output buffer is deflateBound plus 32 bytes of slack,
    // so one deflate call with Z_FINISH can finish the whole stream, and total_out then trims the
    // string to the bytes actually written.
    static std::string compressed(const std::vector<uint8_t>& data, bool gzip) {
        z_stream zs{};
        deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
        zs.next_in = const_cast<Bytef*>(data.data());
        zs.avail_in = static_cast<uInt>(data.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }

    // Polls so that it ends by the flag; the listener is closed here only.
    void acceptLoop() {
        // select waits at most 20 ms, so stop_ is checked about fifty times a second and the
        // destructor never blocks on accept.
        while (!stop_) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(listener_, &ready);
            timeval wait{0, 20000};
            if (select(0, &ready, nullptr, nullptr, &wait) != 1)
                continue;
            SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET)
                continue;
            // The lock guards workers_ against the destructor, which iterates it after the
            // acceptor ends.
            std::lock_guard guard(lock_);
            workers_.emplace_back([this, s] { serve(s); });
        }
        closesocket(listener_);
    }

    void serve(SOCKET s) {
        // Counted before reading, so even a connection that sends nothing is counted.
        ++requests_;
        // A 3 second receive timeout keeps a client that never finishes its header from holding
        // this thread forever.
        DWORD timeout = 3000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
        std::string request;
        char buf[1024];
        // Reads until the blank line that ends the header, stopping at 16 KiB or when recv returns
        // 0 or an error; the request body, if any, is ignored.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            int n = recv(s, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
        }
        std::string path;
        // For "GET /movie.swf HTTP/1.1" this takes from index 4 to the next space, giving
        // "/movie.swf"; any other method leaves path empty and falls through to the 404 branch.
        if (request.starts_with("GET "))
            path = request.substr(4, request.find(' ', 4) - 4);
        std::string head;
        std::string body;
        if (path == "/movie.swf") {
            head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\n";
            body.assign(movie.begin(), movie.end());
        } else if (path == "/gzip.swf" || path == "/deflate.swf") {
            const bool gzip = path == "/gzip.swf";
            head =
                std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + (gzip ? "gzip" : "deflate") + "\r\n";
            body = compressed(movie, gzip);
        } else if (path == "/moved.swf") {
            // A relative Location, so the client must resolve it against this server; this one
            // arrives at /movie.swf and counts as a second connection.
            head = "HTTP/1.1 302 Found\r\nLocation: /movie.swf\r\n";
        } else if (path == "/loop") {
            // Redirects to itself without end, so only the client's redirect limit ends the chain.
            head = "HTTP/1.1 302 Found\r\nLocation: /loop\r\n";
        } else if (path == "/garbage") {
            // Bytes that are not an HTTP status line, then a close, so the client sees an invalid
            // response rather than a timeout.
            const std::string junk = "SSH-2.0-not-a-web-server\r\n\r\n";
            send(s, junk.data(), static_cast<int>(junk.size()), 0);
            shutdown(s, SD_SEND);
            closesocket(s);
            return;
        } else if (path == "/short.swf" || path == "/slow.swf") {
            // /short.swf ends early: the movie, but a longer declared length.
            // /slow.swf trickles a padded movie in small pieces.
            const bool slow = path == "/slow.swf";
            std::string all = movieBytes(slow);
            // /short.swf declares 4000 more bytes than it sends and then closes, so the client
            // sees the connection end early; /slow.swf declares its true padded length of 409600.
            const size_t declared = slow ? all.size() : all.size() + 4000;
            head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declared) +
                   "\r\nConnection: close\r\n\r\n";
            send(s, head.data(), static_cast<int>(head.size()), 0);
            for (size_t at = 0; at < all.size() && !stop_;) {
                // Slow bodies go out 16384 bytes at a time, which for 409600 bytes is 25 pieces
                // with 60 ms pauses, about 1.5 s in all; the short body is sent in a single piece.
                const size_t piece = std::min<size_t>(slow ? 16384 : all.size(), all.size() - at);
                send(s, all.data() + at, static_cast<int>(piece), 0);
                at += piece;
                if (slow)
                    Sleep(60);
            }
            // Shutting down the send side first signals end of data after everything queued, so
            // the client reads the full body before the socket closes.
            shutdown(s, SD_SEND);
            closesocket(s);
            return;
        } else if (path == "/page.html") {
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
            body = "<!doctype html><html><body>Not here</body></html>";
        } else if (path == "/hang") {
            // Waits up to 500 times 10 ms, that is 5 s, but stops as soon as stop_ is set, then
            // answers with an empty 200 body.
            for (int i = 0; i < 500 && !stop_; ++i)
                Sleep(10);
            head = "HTTP/1.1 200 OK\r\n";
        } else {
            head = "HTTP/1.1 404 Not Found\r\n";
            body = "no such movie";
        }
        // Every branch that reaches here gets an exact Content-Length and Connection: close, so
        // each connection carries one reply.
        head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        std::string all = head + body;
        send(s, all.data(), static_cast<int>(all.size()), 0);
        shutdown(s, SD_SEND);
        closesocket(s);
    }

    // Owned by acceptLoop once the constructor returns; only that thread closes it.
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<std::thread> workers_;
};

// A port on 127.0.0.1 that nobody listens on.
int deadPort() {
    // The port is chosen by the system, read back and released again, so at the time it is
    // returned nothing listens on it and a connect is refused quickly. The WSAStartup and
    // WSACleanup pair keeps this call independent of any LocalServer.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int len = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    closesocket(s);
    WSACleanup();
    return ntohs(addr.sin_port);
}

TEST(NetworkMovie, LoadsAsynchronouslyFromALocalServerAndPlays) {
    LocalServer server;
    test::ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    const std::string address = server.url("/movie.swf");
    // Properties are set before and after the address; the test then checks that setMovie did not
    // block on the network.
    view->setFrameNum(0);
    view->setMovie(address);
    view->setScaleMode(0);
    view->setSAlign("");
    view->Play();
    // Not loaded inside setMovie: the GUI thread goes on at once.
    EXPECT_EQ(view->Movie(), address);
    EXPECT_EQ(view->TotalFrames(), 0);
    // Until the body arrives the view shows only the loading notice and reports zero frames.
    EXPECT_EQ(view->notice(), "正在载入…");

    // The frame count comes with the body's header; the notice goes once it is parsed.
    ASSERT_TRUE(pumpUntil([&] { return view->clock().state() == swf::Clock::State::Loaded; }, 10000))
        << view->notice();
    EXPECT_EQ(view->TotalFrames(), 30);
    EXPECT_EQ(view->notice(), "");
    EXPECT_TRUE(view->IsPlaying());
    EXPECT_TRUE(pumpUntil([&] { return view->FrameNum() > 0; }, 3000));
    // One connection proves the view fetched the movie once, with no retry or second request.
    EXPECT_EQ(server.requests(), 1);
}

TEST(NetworkMovie, FailedAddressesLeaveAnEmptyMovieWithANotice) {
    LocalServer server;
    // One address refuses connections and one answers 404; each expected reason must appear in the
    // notice after the common failure text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:" + std::to_string(deadPort()) + "/movie.swf", "无法连接服务器"},
        {server.url("/missing.swf"), "404"},
    };
    test::ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    // The same view is reused, so the second case also checks that a new failed load replaces the
    // state of the previous failed one.
    for (const auto& [address, reason] : cases) {
        SCOPED_TRACE(address);
        view->setMovie(address);
        view->Play();
        ASSERT_TRUE(pumpUntil([&] { return view->clock().state() == swf::Clock::State::Failed; }, 15000))
            << view->notice();
        EXPECT_EQ(view->Movie(), address);
        EXPECT_EQ(view->TotalFrames(), 0);
        EXPECT_FALSE(view->IsPlaying());
        EXPECT_NE(view->notice().find("无法载入影片"), std::string::npos);
        EXPECT_NE(view->notice().find(reason), std::string::npos) << view->notice();
        // The corner pixel is checked against the empty view's background colour, so a failed load
        // draws no movie.
        EXPECT_EQ(test::printedPixel(view->window(), 2, 2), RGB(0xF5, 0xF5, 0xF5));
    }
}

// A newer load wins over a fetch still under way.
TEST(NetworkMovie, ALocalLoadReplacesAPendingFetch) {
    LocalServer server;
    test::ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    // The network load is started but not awaited before the local file replaces it.
    view->setMovie(server.url("/movie.swf"));
    std::wstring path = test::tempDir() + L"vexlo-net-local.swf";
    ASSERT_TRUE(test::writeFile(path, test::makeMovie(7, 12)));
    const std::string local = toUtf8(path);
    view->setMovie(local);
    // A local file loads inside setMovie itself, so its frame count is known at once.
    EXPECT_EQ(view->TotalFrames(), 7);
    // Waits until the server has seen the request and then 300 ms more, giving a stale network
    // completion time to arrive; the movie must still be the local one with 7 frames.
    pumpUntil([&] { return server.requests() > 0; }, 3000);
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(view->TotalFrames(), 7);
    EXPECT_EQ(view->Movie(), local);
}

TEST(HttpFetcher, CompletesLaterOnTheCallingThreadWithinItsLimits) {
    LocalServer server;
    struct Case {
        const char* name;
        std::string address;
        FetchLimits limits;
        FetchFailure failure; // None = success
    };
    FetchLimits small;
    small.maxBytes = 64;
    FetchLimits impatient;
    // A 300 ms receive timeout against /hang's 5 s wait forces a timeout.
    impatient.receiveTimeoutMs = 300;
    impatient.totalTimeoutMs = 1000;
    // The total time holds even when the stack's own time-outs are far away.
    FetchLimits deadline;
    deadline.receiveTimeoutMs = 30000;
    // The receive timeout alone would not fire within the test, so only the 500 ms total limit can
    // end this fetch.
    deadline.totalTimeoutMs = 500;
    const Case cases[] = {
        {"the movie", server.url("/movie.swf"), {}, FetchFailure::None},
        {"larger than allowed", server.url("/movie.swf"), small, FetchFailure::TooLarge},
        {"a server that never answers", server.url("/hang"), impatient, FetchFailure::TimedOut},
        {"past the total time", server.url("/hang"), deadline, FetchFailure::TimedOut},
        {"another scheme", "ftp://127.0.0.1/movie.swf", {}, FetchFailure::Unsupported},
        {"gzip", server.url("/gzip.swf"), {}, FetchFailure::None},
        {"deflate", server.url("/deflate.swf"), {}, FetchFailure::None},
        {"a redirect", server.url("/moved.swf"), {}, FetchFailure::None},
        {"a redirect loop", server.url("/loop"), {}, FetchFailure::TooManyRedirects},
        {"a reply that is not HTTP", server.url("/garbage"), {}, FetchFailure::InvalidResponse},
        {"a missing movie", server.url("/missing.swf"), {}, FetchFailure::ServerError},
    };
    const DWORD gui = GetCurrentThreadId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fetcher per case, so limits and state never carry over between cases.
        HttpFetcher fetcher(c.limits);
        bool done = false;
        swf::FetchResult result;
        DWORD thread = 0;
        fetcher.fetch(c.address, [&](swf::FetchResult r) {
            done = true;
            thread = GetCurrentThreadId();
            result = std::move(r);
        });
        // The callback must not run inside fetch, even for failures known at once such as an
        // unsupported scheme.
        EXPECT_FALSE(done) << "never inside fetch()";
        ASSERT_TRUE(pumpUntil([&] { return done; }, 10000));
        // The completion must arrive on the thread that called fetch, which is the thread pumping
        // messages here.
        EXPECT_EQ(thread, gui);
        EXPECT_EQ(result.failure, c.failure) << "[" << result.error << "]";
        if (c.failure == FetchFailure::None) {
            EXPECT_EQ(result.error, "");
            // Every successful case, including gzip, deflate and the redirect, must yield exactly
            // the original movie bytes.
            EXPECT_EQ(result.bytes, server.movie);
            EXPECT_FALSE(result.incomplete);
        } else {
            EXPECT_NE(result.error, "");
            EXPECT_TRUE(result.bytes.empty());
        }
        if (c.failure == FetchFailure::ServerError) {
            EXPECT_EQ(result.code, 404u);
        }
    }
}

// A body that stops before its declared length is delivered with what came,
// marked incomplete; a slow one reports its bytes as they arrive.
TEST(HttpFetcher, ShortAndSlowBodies) {
    LocalServer server;
    HttpFetcher fetcher;
    bool done = false;
    swf::FetchResult result;
    // The server closes 4000 bytes short of the declared length; the fetch still succeeds, with
    // the bytes that came and incomplete set.
    fetcher.fetch(server.url("/short.swf"), [&](swf::FetchResult r) {
        done = true;
        result = std::move(r);
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }, 10000));
    EXPECT_EQ(result.failure, FetchFailure::None) << result.error;
    EXPECT_TRUE(result.incomplete);
    EXPECT_EQ(result.bytes, server.movie);

    done = false;
    std::vector<swf::FetchProgress> reports;
    fetcher.fetchWithProgress(
        server.url("/slow.swf"),
        [&](swf::FetchResult r) {
            done = true;
            result = std::move(r);
        },
        [&](const swf::FetchProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(pumpUntil([&] { return done; }, 20000));
    EXPECT_FALSE(result.incomplete);
    EXPECT_EQ(result.bytes.size(), LocalServer::kSlowBytes);
    // With 25 pieces spaced 60 ms apart, at least three progress reports are expected. Received
    // counts never go down, the first is below the full size, and the last carries the
    // Content-Length as its total.
    ASSERT_GE(reports.size(), 3u) << "reports come as the pieces arrive";
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].received, reports[i - 1].received);
    EXPECT_LT(reports.front().received, LocalServer::kSlowBytes);
    ASSERT_TRUE(reports.back().total.has_value());
    EXPECT_EQ(*reports.back().total, LocalServer::kSlowBytes);
}

TEST(HttpFetcher, GoneBeforeTheAnswerCallsNothing) {
    LocalServer server;
    bool called = false;
    {
        HttpFetcher fetcher;
        // Two fetches are started on one fetcher, one that would answer quickly and one on /hang,
        // and the fetcher is destroyed before either answers.
        fetcher.fetch(server.url("/movie.swf"), [&](swf::FetchResult) { called = true; });
        fetcher.fetch(server.url("/hang"), [&](swf::FetchResult) { called = true; });
        EXPECT_TRUE(fetcher.busy());
    }
    // Pumps for 300 ms so any completion that slipped through would run and set called.
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(called);
}

// The whole program: File > open network file, the address typed into the
// input box, the movie fetched from the local server into the real view.
class NetworkProgramTest : public test::ProgramTest {
protected:
    // Answers the input box with address, from inside its modal loop.
    void openAddress(const std::string& address) {
        // The watcher must be armed before chooseMenu, because the input box runs its own modal
        // loop and chooseMenu returns only once the box is closed. The edit text is set and IDOK
        // posted from inside that loop.
        test::WhenWindow answer([] { return test::findThreadWindow(kInputBoxClass); },
                                [&](HWND box) {
                                    SetWindowTextW(GetDlgItem(box, kInputEditId), toWide(address).c_str());
                                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                                });
        chooseMenu(MenuItem::FileOpenNetwork);
        ASSERT_TRUE(answer.done());
    }
    std::wstring viewText() const { return test::windowText(view()); }
};

// Drives the real menu path and checks the program records a network source and keeps the typed
// address as the movie.
TEST_F(NetworkProgramTest, OpensAMovieFromTheLocalServer) {
    LocalServer server;
    const std::string address = server.url("/movie.swf");
    openAddress(address);
    EXPECT_EQ(context->state.sourceKind, player::SourceKind::network);
    EXPECT_EQ(context->movie.Movie(), address);
    // The header gives the frame count at once; the loading notice goes when the parse is done.
    ASSERT_TRUE(pumpUntil([&] { return context->movie.TotalFrames() == 30 && viewText().empty(); }, 10000))
        << toUtf8(viewText());
    EXPECT_TRUE(context->movie.IsPlaying());
    // Panel 1 must leave both empty and "0", which shows that frames are advancing in the
    // program's status bar.
    EXPECT_TRUE(pumpUntil([&] { return !panel(1).empty() && panel(1) != L"0"; }, 3000));
    EXPECT_EQ(server.requests(), 1);
}

// What the view says for a slow load, a short one and a page that is no movie.
TEST_F(NetworkProgramTest, NoticesShowProgressAndPlainReasons) {
    LocalServer server;
    openAddress(server.url("/slow.swf"));
    // 409600 bytes is 400 KB, so the notice must show received and total kilobytes while the slow
    // body trickles in, after the loading prefix.
    ASSERT_TRUE(pumpUntil([&] { return viewText().find(L" KB / 400 KB") != std::wstring::npos; }, 10000))
        << toUtf8(viewText());
    EXPECT_EQ(viewText().rfind(L"正在载入… ", 0), 0u) << toUtf8(viewText());
    // The header counts the frames at once; the notice goes when the movie is parsed.
    auto loaded = [&] { return context->movie.TotalFrames() == 30 && viewText().rfind(L"正在载入", 0) != 0; };
    ASSERT_TRUE(pumpUntil(loaded, 20000)) << toUtf8(viewText());

    openAddress(server.url("/short.swf"));
    ASSERT_TRUE(pumpUntil(loaded, 10000)) << toUtf8(viewText());
    EXPECT_TRUE(context->movie.IsPlaying());
    // An incomplete download still plays, with the exact notice text checked here.
    EXPECT_EQ(viewText(), L"下载不完整，只播放已收到的部分");

    openAddress(server.url("/page.html"));
    ASSERT_TRUE(pumpUntil([&] { return viewText().find(L"无法载入影片") != std::wstring::npos; }, 10000));
    // A 200 reply with an HTML body must be refused as not a movie, with the exact two-line
    // notice.
    EXPECT_EQ(viewText(), L"无法载入影片\n下载的内容不是 SWF 影片");

    openAddress(server.url("/loop"));
    ASSERT_TRUE(pumpUntil([&] { return viewText().find(L"无法载入影片") != std::wstring::npos; }, 10000));
    EXPECT_EQ(viewText(), L"无法载入影片\n重定向次数过多");
}

TEST_F(NetworkProgramTest, ADeadAddressLeavesAnEmptyMovieAndANoticeButNoBox) {
    const std::string address = "http://127.0.0.1:" + std::to_string(deadPort()) + "/movie.swf";
    openAddress(address);
    // No message box may come up for it.
    test::WhenWindow box([] { return test::findThreadWindow(L"#32770"); },
                         [](HWND b) { PostMessageW(b, WM_CLOSE, 0, 0); }, 1500);
    ASSERT_TRUE(pumpUntil([&] { return viewText().find(L"无法载入影片") != std::wstring::npos; }, 10000))
        << toUtf8(viewText());
    pumpUntil([&] { return box.done(); }, 1500);
    EXPECT_FALSE(box.done()) << "a failed fetch shows no box";
    EXPECT_NE(viewText().find(L"无法连接服务器"), std::wstring::npos);
    EXPECT_EQ(context->movie.Movie(), address);
    EXPECT_EQ(context->movie.TotalFrames(), 0);
    EXPECT_FALSE(context->movie.IsPlaying());
    // The main window must still exist after the failed fetch.
    EXPECT_TRUE(IsWindow(main));
}

} // namespace
} // namespace vexlo::platform::win32
