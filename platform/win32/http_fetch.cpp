#include "platform/win32/http_fetch.h"

#include <winhttp.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/win32/movie_text.h"

namespace vexlo::win32 {

namespace {

constexpr UINT kFetchDone = WM_APP + 0x51;
constexpr wchar_t kNotifyClass[] = L"VexloFetchNotify";

std::string describe(DWORD err) {
    switch (err) {
    case ERROR_WINHTTP_TIMEOUT:
        return "连接超时";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return "无法连接服务器";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "找不到服务器";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
        return "地址无效";
    case ERROR_WINHTTP_SECURE_FAILURE:
        return "安全连接失败";
    default:
        return "网络错误 " + std::to_string(err);
    }
}

struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h)
            WinHttpCloseHandle(h);
    }
};

// Runs on the worker thread; plain blocking WinHTTP bounded by the limits.
FetchResult download(const std::wstring& url, const FetchLimits& limits) {
    FetchResult r;
    auto failed = [&r](std::string why) {
        r.bytes.clear();
        r.error = std::move(why);
        return r;
    };
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts))
        return failed("地址无效");
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return failed("只支持 http 和 https 地址");
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty())
        path = L"/";

    Handle session{WinHttpOpen(L"Vexlo/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h)
        return failed(describe(GetLastError()));
    int connect = static_cast<int>(limits.connectTimeoutMs);
    int receive = static_cast<int>(limits.receiveTimeoutMs);
    WinHttpSetTimeouts(session.h, connect, connect, receive, receive);
    Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
    if (!connection.h)
        return failed(describe(GetLastError()));
    DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Handle request{WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, flags)};
    if (!request.h)
        return failed(describe(GetLastError()));
    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr))
        return failed(describe(GetLastError()));

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failed(describe(GetLastError()));
    if (status != 200)
        return failed("服务器返回 " + std::to_string(status));

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.totalTimeoutMs);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline)
            return failed("连接超时");
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.h, &available))
            return failed(describe(GetLastError()));
        if (available == 0)
            break;
        if (r.bytes.size() + available > limits.maxBytes)
            return failed("影片过大");
        size_t at = r.bytes.size();
        r.bytes.resize(at + available);
        DWORD got = 0;
        if (!WinHttpReadData(request.h, r.bytes.data() + at, available, &got))
            return failed(describe(GetLastError()));
        r.bytes.resize(at + got);
        if (got == 0)
            break;
    }
    return r;
}

} // namespace

struct HttpFetcher::Job {
    std::mutex lock;
    HWND notify = nullptr; // cleared on cancel: the worker then posts nothing
    FetchResult result;
};

HttpFetcher::HttpFetcher(FetchLimits limits) : limits_(limits) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &notifyProc;
    wc.hInstance = instance;
    wc.lpszClassName = kNotifyClass;
    RegisterClassExW(&wc); // fails harmlessly when already registered
    notify_ = CreateWindowExW(0, kNotifyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    SetWindowLongPtrW(notify_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HttpFetcher::~HttpFetcher() {
    for (auto& [id, entry] : jobs_) {
        std::lock_guard guard(entry.first->lock);
        entry.first->notify = nullptr;
    }
    jobs_.clear();
    if (notify_)
        DestroyWindow(notify_);
}

uint64_t HttpFetcher::start(const std::string& url, Done done) {
    uint64_t id = nextId_++;
    auto job = std::make_shared<Job>();
    job->notify = notify_;
    jobs_.emplace(id, std::make_pair(job, std::move(done)));
    std::wstring wide = movietext::widen(url);
    if (movietext::classifySource(url) != movietext::SourceType::Http) {
        // Refused without a thread, but still reported from the message loop.
        job->result.error = "只支持 http 和 https 地址";
        PostMessageW(notify_, kFetchDone, static_cast<WPARAM>(id), 0);
        return id;
    }
    FetchLimits limits = limits_;
    std::thread([job, wide, limits, id] {
        FetchResult r = download(wide, limits);
        std::lock_guard guard(job->lock);
        job->result = std::move(r);
        if (job->notify)
            PostMessageW(job->notify, kFetchDone, static_cast<WPARAM>(id), 0);
    }).detach();
    return id;
}

void HttpFetcher::cancel(uint64_t id) {
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return;
    {
        std::lock_guard guard(it->second.first->lock);
        it->second.first->notify = nullptr;
    }
    jobs_.erase(it);
}

void HttpFetcher::finish(uint64_t id) {
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return; // cancelled after the worker posted
    auto [job, done] = std::move(it->second);
    jobs_.erase(it);
    FetchResult r;
    {
        std::lock_guard guard(job->lock);
        r = std::move(job->result);
    }
    if (done)
        done(std::move(r));
}

LRESULT CALLBACK HttpFetcher::notifyProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kFetchDone) {
        if (auto* self = reinterpret_cast<HttpFetcher*>(GetWindowLongPtrW(w, GWLP_USERDATA)))
            self->finish(static_cast<uint64_t>(wp));
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

} // namespace vexlo::win32
