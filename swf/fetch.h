// Network loading: the host program implements Fetcher (the Windows program
// over WinINet or similar; tests with a fake). The engine itself opens no sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::swf {

// Why a fetch failed, in the classes a user is told about.
enum class FetchFailure {
    None,
    Unsupported,      // not an http or https address
    BadAddress,       // the address cannot be read
    HostNotFound,     // the server's name does not resolve
    CannotConnect,    // refused, reset or unreachable
    TimedOut,         // no answer, or no end, in time
    TooManyRedirects, // a redirect loop or chain
    InvalidResponse,  // the reply is not HTTP
    ServerError,      // an HTTP status other than 200 (code holds it)
    SecureFailure,    // the secure connection could not be made
    TooLarge,         // over the download limit
    Incomplete,       // the connection ended before the declared length
    Other,
};

struct FetchResult {
    std::vector<uint8_t> bytes; // the whole response body on success
    std::string error;          // "" on success, otherwise a one-line technical reason (for diagnostics)
    FetchFailure failure = FetchFailure::None; // the class of a failure; Other when error is set without one
    uint32_t code = 0;       // the system's error number, or the HTTP status of a ServerError
    bool incomplete = false; // success with fewer bytes than the declared length: play what arrived
};

// How far a fetch has come; total is the declared length when the server gave one.
struct FetchProgress {
    uint64_t received = 0;
    std::optional<uint64_t> total;
};

class Fetcher {
public:
    using Completion = std::function<void(FetchResult)>;
    using Progress = std::function<void(const FetchProgress&)>;
    virtual ~Fetcher() = default;

    // Starts fetching an http or https address and returns at once. The host
    // calls `done` exactly once, later, on the GUI thread while it pumps its
    // events (never from inside fetch itself). `done` stays safe to call
    // after the requester went away or started another load: it then does nothing.
    virtual void fetch(const std::string& address, Completion done) = 0;

    // The same, also reporting the bytes received as they arrive, on the GUI
    // thread and before `done`. A fetcher that cannot tell need not override it.
    virtual void fetchWithProgress(const std::string& address, Completion done, Progress /*progress*/) {
        fetch(address, std::move(done));
    }
};

// True for addresses that go through a Fetcher: http:// and https:// (any case).
bool isNetworkAddress(const std::string& pathOrAddress);

} // namespace vexlo::swf
