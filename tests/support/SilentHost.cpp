/*
 * Opens a loopback TCP listener on a port the system picks and never accepts, so clients connect
 * through the backlog and then wait forever.
 */
#include "tests/support/SilentHost.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

namespace tavo::test {

SilentHost::SilentHost() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is zeroed, so its port is 0 and bind takes any free port; getsockname then reads
    // the chosen port back.
    socklen_t length = sizeof address;
    if (!socket_.valid() || ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_.get(), 64) != 0 ||
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no silent host could be set up");
    }
    host_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// A listening socket is readable while a connection waits to be accepted.
bool SilentHost::waitForConnection(std::chrono::milliseconds limit) const {
    pollfd waiting{socket_.get(), POLLIN, 0};
    // Only a result of 1 counts: poll gives 0 at the limit and -1 on error.
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

}  // namespace tavo::test
