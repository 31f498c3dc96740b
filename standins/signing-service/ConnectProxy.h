#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavo::standin {

// A minimal HTTP proxy on 127.0.0.1 (a port the system chooses) that serves CONNECT only: it opens a
// tunnel to the named target and relays bytes both ways until one side closes. Enough to prove that a
// client goes through a proxy; it records every CONNECT it saw.
class ConnectProxy {
public:
    struct Connect {
        std::string target;         // "host:port" of the CONNECT line
        std::string authorization;  // the Proxy-Authorization value, empty when absent
    };

    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return port_; }
    std::vector<Connect> connects() const;

private:
    void acceptLoop();
    void serve(int client);

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::vector<std::thread> sessions_;
    std::vector<Connect> connects_;
};

}  // namespace tavo::standin
