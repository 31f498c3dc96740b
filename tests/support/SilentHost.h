#pragma once

#include <chrono>
#include <string>

#include "platform/handles/UniqueFd.h"

namespace tavo::test {

// A port on 127.0.0.1 that takes every connection (the system completes it from the listen backlog)
// and never answers, not even the TLS handshake: a service or update site that has hung.
class SilentHost {
public:
    SilentHost();

    // "127.0.0.1:<port>", as the transport takes a host.
    const std::string& host() const { return host_; }

    // Whether a client has connected (its connection waits in the backlog) within limit.
    bool waitForConnection(std::chrono::milliseconds limit) const;

private:
    platform::UniqueFd socket_;
    std::string host_;
};

}  // namespace tavo::test
