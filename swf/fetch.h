// Network loading: the host program implements Fetcher (the Windows program
// over WinINet or similar; tests with a fake). The engine itself opens no sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlo::swf {

struct FetchResult {
    std::vector<uint8_t> bytes; // the whole response body on success
    std::string error;          // "" on success, otherwise a one-line reason
};

class Fetcher {
public:
    using Completion = std::function<void(FetchResult)>;
    virtual ~Fetcher() = default;

    // Starts fetching an http or https address and returns at once. The host
    // calls `done` exactly once, later, on the GUI thread while it pumps its
    // events (never from inside fetch itself). `done` stays safe to call
    // after the requester went away or started another load: it then does nothing.
    virtual void fetch(const std::string& address, Completion done) = 0;
};

// True for addresses that go through a Fetcher: http:// and https:// (any case).
bool isNetworkAddress(const std::string& pathOrAddress);

} // namespace vexlo::swf
