#include "standins/soft-card/SoftCard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavo::standin {
namespace {

// Requests of vpcd that are one byte long; anything longer is an APDU.
constexpr uint8_t kPowerOff = 0;
constexpr uint8_t kPowerOn = 1;
constexpr uint8_t kReset = 2;
constexpr uint8_t kGetAtr = 4;

// Loops until exactly size bytes have arrived, since recv may return fewer. A return of 0 (peer
// closed) or an error other than EINTR yields false, and size 0 returns true without reading.
bool readAll(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// vpcd frames every message with a two-byte big-endian length.
bool sendMessage(int fd, const std::vector<uint8_t>& payload) {
    // The header is size >> 8 and then the low byte, so a 20-byte ATR goes out as 0x00 0x14
    // followed by its bytes. MSG_NOSIGNAL turns a closed peer into a failed send instead of a
    // SIGPIPE.
    std::vector<uint8_t> frame{static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> eidAtr() {
    return {0x3B, 0x7F, 0x96, 0x00, 0x00, 0x80, 0x31, 0x80, 0x65, 0xB0,
            0x85, 0x04, 0x01, 0x20, 0x12, 0x0F, 0xFF, 0x82, 0x90, 0x00};
}

std::vector<uint8_t> otherAtr() { return {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06}; }

SoftCard::SoftCard(uint16_t port, std::vector<uint8_t> atr) : atr_(std::move(atr)) {
    int pipeFds[2];
    // The pipe lets the destructor wake serve out of poll. It is made first so that a failed
    // connect can close it before throwing.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("soft card: pipe: ") + std::strerror(errno));
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // errno is captured before the close calls, which may overwrite it, so the message names the
    // failure of socket or connect.
    if (socket_ < 0 || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::string reason = std::strerror(errno);
        if (socket_ >= 0) {
            ::close(socket_);
        }
        ::close(wakeRead_);
        ::close(wakeWrite_);
        throw std::runtime_error("soft card: cannot connect to vpcd on port " + std::to_string(port) + ": " + reason);
    }
    int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Started last, once every descriptor is valid, since serve reads socket_ and wakeRead_.
    thread_ = std::thread([this] { serve(); });
}

SoftCard::~SoftCard() {
    uint8_t byte = 0;
    // Writing into the pipe makes poll report wakeRead_, and serve returns. The descriptors are
    // closed only after the join, so the thread never uses a closed one.
    while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(socket_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void SoftCard::serve() {
    for (;;) {
        // Blocks with no timeout until the reader sends something or the destructor signals. The
        // wake descriptor is checked first, so it wins even when data is waiting.
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        uint8_t header[2];
        if (!readAll(socket_, header, sizeof header)) {
            return;
        }
        // The length is header[0] * 256 + header[1], from 0 to 65535; for example, 0x00 0x01
        // announces a one-byte control request.
        std::vector<uint8_t> request((size_t{header[0]} << 8) | header[1]);
        if (!readAll(socket_, request.data(), request.size())) {
            return;
        }
        // Any length other than one, zero included, takes the APDU branch.
        if (request.size() == 1) {
            switch (request[0]) {
                case kGetAtr:
                    // Set before the reply goes out, so atrRead() turns true as soon as vpcd has
                    // asked, even if the send then fails.
                    atrRead_ = true;
                    if (!sendMessage(socket_, atr_)) {
                        return;
                    }
                    break;
                // Nothing is sent for these requests or for unknown one-byte codes.
                case kPowerOff:
                case kPowerOn:
                case kReset:
                default:
                    break;
            }
        } else if (!sendMessage(socket_, {0x6D, 0x00})) {
            return;
        }
    }
}

}  // namespace tavo::standin
