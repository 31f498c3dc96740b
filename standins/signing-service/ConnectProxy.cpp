/*
 * Runs a CONNECT-only HTTP proxy on loopback, with one accepting thread and one thread per client.
 * The constructor binds a port the system chooses and creates a stop pipe before it starts
 * acceptLoop. Each poll, in the accept loop and in the sessions, also watches the pipe's read end,
 * so one byte from the destructor ends them all before the threads are joined. A session reads the
 * request head, records the target under mutex_, connects upstream and then copies bytes between
 * the two sockets until one side ends.
 */
#include "standins/signing-service/ConnectProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavo::standin {
namespace {

// Closes its descriptor on scope exit, so each early return in serve closes the sockets it holds.
// A negative value is never closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// send may write fewer bytes than asked, hence the loop. MSG_NOSIGNAL makes a write to a closed
// peer return an error instead of raising SIGPIPE. Returns false on the first error or zero-byte
// send.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Splits at the last colon, so "host:443" gives the host "host" and the service "443". Returns -1
// when there is no colon, the name does not resolve or no address connects; otherwise the caller
// owns the descriptor.
int connectTo(const std::string& target) {
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos) {
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(target.substr(0, colon).c_str(), target.substr(colon + 1).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    // fd < 0 in the condition stops at the first address that connects.
    for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
        fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd >= 0 && connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// The value of one header in a request head, or the empty text.
std::string headerValue(const std::string& head, const char* name) {
    // Skips the request line and then scans each CRLF line; the first match wins. name[colon] ==
    // '\0' makes the whole name match the text before the colon, ignoring case. For example,
    // "Proxy-Auth:" is rejected for "Proxy-Authorization" because name[10] is 'o'. Only spaces
    // right after the colon are dropped.
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos && line + 2 < head.size()) {
        const std::size_t start = line + 2;
        line = head.find("\r\n", start);
        const std::string text = head.substr(start, line == std::string::npos ? std::string::npos : line - start);
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos && strncasecmp(text.c_str(), name, colon) == 0 && name[colon] == '\0') {
            const std::size_t value = text.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : text.substr(value);
        }
    }
    return {};
}

}  // namespace

// Port 0 in the zeroed address lets the system choose. getsockname then reads back the chosen
// port.
ConnectProxy::ConnectProxy() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(stopPipe_, O_CLOEXEC) != 0) {
        // errno is saved before close can change it. The listener is closed here because a
        // constructor that throws runs no destructor.
        const int error = errno;
        if (listener_ >= 0) {
            close(listener_);
        }
        throw std::runtime_error(std::string("connect proxy: ") + std::strerror(error));
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    // The byte is never read, so the pipe stays readable and each poll on it, in the acceptor and
    // in all sessions, wakes.
    const char stop = 1;
    (void)!write(stopPipe_[1], &stop, 1);
    // The acceptor is joined first, so no session is added to sessions_ while this loop walks it
    // without the lock.
    acceptor_.join();
    for (std::thread& session : sessions_) {
        session.join();
    }
    close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::vector<ConnectProxy::Connect> ConnectProxy::connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
}

void ConnectProxy::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // Any event on the stop pipe ends the loop, even when a client is waiting at the same
        // time.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                std::lock_guard lock(mutex_);
                sessions_.emplace_back([this, client] { serve(client); });
            }
        }
    }
}

void ConnectProxy::serve(int clientFd) {
    Fd client(clientFd);
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{client.get(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || fds[1].revents != 0) {
            return;
        }
        const ssize_t got = recv(client.get(), buffer, sizeof buffer, 0);
        // Ends on a closed or failed read, or once the head passes 65536 bytes without its blank
        // line, which bounds how large head can grow.
        if (got <= 0 || head.size() > 65536) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t headEnd = head.find("\r\n\r\n") + 4;
    const std::string early = head.substr(headEnd);  // bytes the client sent after the head
    head.resize(headEnd);

    const std::string firstLine = head.substr(0, head.find("\r\n"));
    if (firstLine.rfind("CONNECT ", 0) != 0) {
        const char refusal[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client.get(), refusal, sizeof refusal - 1);
        return;
    }
    // The target runs from after "CONNECT " to the next space. For "CONNECT host:443 HTTP/1.1"
    // that is "host:443".
    const std::size_t targetEnd = firstLine.find(' ', 8);
    const std::string target = firstLine.substr(8, targetEnd == std::string::npos ? std::string::npos : targetEnd - 8);
    {
        std::lock_guard lock(mutex_);
        // Recorded before connecting upstream, so a target that cannot be reached is still listed.
        connects_.push_back({target, headerValue(head, "Proxy-Authorization")});
    }
    Fd upstream(connectTo(target));
    if (upstream.get() < 0) {
        const char failure[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client.get(), failure, sizeof failure - 1);
        return;
    }
    // The early bytes go upstream right after the 200, so nothing the client sent together with
    // its head is lost.
    const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (!sendAll(client.get(), established, sizeof established - 1) ||
        !sendAll(upstream.get(), early.data(), early.size())) {
        return;
    }
    for (;;) {
        pollfd fds[3] = {{client.get(), POLLIN, 0}, {upstream.get(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[2].revents != 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            // Both sides may be ready in one poll and are served in turn. A hangup or error shows
            // in revents, recv then returns 0 or less, and both sockets close through Fd.
            if (fds[side].revents == 0) {
                continue;
            }
            const ssize_t got = recv(fds[side].fd, buffer, sizeof buffer, 0);
            // Side 0 (the client) forwards to fds[1] (upstream), and side 1 forwards back to
            // fds[0].
            if (got <= 0 || !sendAll(fds[1 - side].fd, buffer, static_cast<std::size_t>(got))) {
                return;
            }
        }
    }
}

}  // namespace tavo::standin
