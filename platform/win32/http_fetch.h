// Network movies fetched with WinHTTP on a worker thread; completion is handed
// back to the thread that owns the fetcher through its message queue.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "swf/fetch.h"

namespace vexlo::platform::win32 {

using swf::FetchFailure;
using swf::FetchProgress;
using swf::FetchResult; // failure says the class; error is a technical line for the diagnostics

struct FetchLimits {
    DWORD connectTimeoutMs = 10000;
    DWORD receiveTimeoutMs = 15000;
    DWORD totalTimeoutMs = 60000; // a server that trickles bytes still ends
    size_t maxBytes = size_t{128} << 20;
    int maxRedirects = 10;
};

class HttpFetcher : public swf::Fetcher {
public:
    using Done = Completion;

    explicit HttpFetcher(FetchLimits limits = {});
    // Cancels what is running: no Done runs after this.
    ~HttpFetcher() override;
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    // Starts fetching an http or https address. done runs later on this thread,
    // from its message loop, never inside fetch(); other schemes fail the same way.
    void fetch(const std::string& url, Done done) override { start(url, std::move(done)); }
    // Also reports the bytes received, from the message loop, while the body arrives.
    void fetchWithProgress(const std::string& url, Done done, Progress progress) override {
        start(url, std::move(done), std::move(progress));
    }
    uint64_t start(const std::string& url, Done done, Progress progress = {});
    void cancel(uint64_t id);
    bool busy() const { return !jobs_.empty(); }

    struct Job;

private:
    static LRESULT CALLBACK notifyProc(HWND, UINT, WPARAM, LPARAM);
    void finish(uint64_t id, bool timedOut);
    void report(uint64_t id);
    static void abandon(Job& job);

    struct Entry {
        std::shared_ptr<Job> job;
        Done done;
        Progress progress;
    };
    FetchLimits limits_;
    HWND notify_ = nullptr;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Entry> jobs_;
};

} // namespace vexlo::platform::win32
