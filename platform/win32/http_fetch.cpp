#include "platform/win32/http_fetch.h"

#include <winhttp.h>
#include <winsock2.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/win32/wide.h"

namespace vexlo::platform::win32 {

struct HttpFetcher::Job {
    std::mutex lock;
    HWND notify = nullptr; // cleared on cancel or time-out: the worker then posts nothing
    FetchResult result;
    // The open request while the worker runs; whoever gives up first closes it,
    // which also wakes a worker blocked inside WinHTTP.
    HINTERNET request = nullptr;
    bool abandoned = false;

    void closeRequest() {
        std::lock_guard guard(lock);
        if (request)
            WinHttpCloseHandle(request);
        request = nullptr;
    }
};

namespace {

constexpr UINT kFetchDone = WM_APP + 0x51;
constexpr wchar_t kNotifyClass[] = L"VexloFetchNotify";

std::string describe(DWORD err) {
    // Wine hands some socket errors through unchanged, so those count too.
    switch (err) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
        return "连接超时";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNREFUSED:
    case WSAECONNRESET:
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
FetchResult download(const std::wstring& url, const FetchLimits& limits, HttpFetcher::Job& job) {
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

    // The system's proxy settings where the system has them (Windows 8.1 on),
    // WinHTTP's own configuration before that.
    constexpr DWORD kAutomaticProxy = 4; // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
    Handle session{
        WinHttpOpen(L"Vexlo/1.0", kAutomaticProxy, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h)
        session.h = WinHttpOpen(L"Vexlo/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h)
        return failed(describe(GetLastError()));
    int connect = static_cast<int>(limits.connectTimeoutMs);
    int receive = static_cast<int>(limits.receiveTimeoutMs);
    WinHttpSetTimeouts(session.h, connect, connect, receive, receive);
    Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
    if (!connection.h)
        return failed(describe(GetLastError()));
    DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    HINTERNET opened = WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!opened)
        return failed(describe(GetLastError()));
    {
        std::lock_guard guard(job.lock);
        if (job.abandoned) {
            WinHttpCloseHandle(opened);
            return failed("连接超时");
        }
        job.request = opened;
    }
    struct Closer {
        HttpFetcher::Job& job;
        ~Closer() { job.closeRequest(); }
    } closer{job};
    struct {
        HINTERNET h;
    } request{opened};
    // Some stacks take the header wait from its own option rather than the receive time-out.
    DWORD headerWait = limits.receiveTimeoutMs;
    WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof(headerWait));
    WinHttpSetTimeouts(request.h, connect, connect, receive, receive);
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
    // A declared length over the limit fails before any byte is read.
    DWORD declared = 0;
    size = sizeof(declared);
    if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &declared, &size, WINHTTP_NO_HEADER_INDEX)) {
        if (declared > limits.maxBytes)
            return failed("影片过大");
        r.bytes.reserve(declared);
    }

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
    for (auto& [id, entry] : jobs_)
        abandon(*entry.first);
    jobs_.clear();
    if (notify_)
        DestroyWindow(notify_);
}

uint64_t HttpFetcher::start(const std::string& url, Done done) {
    uint64_t id = nextId_++;
    auto job = std::make_shared<Job>();
    job->notify = notify_;
    jobs_.emplace(id, std::make_pair(job, std::move(done)));
    std::wstring wide = toWide(url);
    if (!swf::isNetworkAddress(url)) {
        // Refused without a thread, but still reported from the message loop.
        job->result.error = "只支持 http 和 https 地址";
        PostMessageW(notify_, kFetchDone, static_cast<WPARAM>(id), 0);
        return id;
    }
    FetchLimits limits = limits_;
    // The GUI side gives up after the total time whatever the worker is doing.
    SetTimer(notify_, static_cast<UINT_PTR>(id), limits_.totalTimeoutMs, nullptr);
    std::thread([job, wide, limits, id] {
        FetchResult r = download(wide, limits, *job);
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
    KillTimer(notify_, static_cast<UINT_PTR>(id));
    abandon(*it->second.first);
    jobs_.erase(it);
}

void HttpFetcher::abandon(Job& job) {
    {
        std::lock_guard guard(job.lock);
        job.notify = nullptr;
        job.abandoned = true;
    }
    job.closeRequest();
}

void HttpFetcher::finish(uint64_t id, bool timedOut) {
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return; // cancelled after the worker posted
    KillTimer(notify_, static_cast<UINT_PTR>(id));
    auto [job, done] = std::move(it->second);
    jobs_.erase(it);
    FetchResult r;
    if (timedOut) {
        abandon(*job);
        r.error = "连接超时";
    } else {
        std::lock_guard guard(job->lock);
        r = std::move(job->result);
    }
    if (done)
        done(std::move(r));
}

LRESULT CALLBACK HttpFetcher::notifyProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kFetchDone) {
        if (auto* self = reinterpret_cast<HttpFetcher*>(GetWindowLongPtrW(w, GWLP_USERDATA)))
            self->finish(static_cast<uint64_t>(wp), false);
        return 0;
    }
    if (msg == WM_TIMER) {
        if (auto* self = reinterpret_cast<HttpFetcher*>(GetWindowLongPtrW(w, GWLP_USERDATA)))
            self->finish(static_cast<uint64_t>(wp), true);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

} // namespace vexlo::platform::win32
