/*
 * Wraps AF_UNIX SOCK_SEQPACKET sockets for both ends of a local message channel. connect() makes a
 * non-blocking client socket, and MessageSocketListener binds, listens and hands out accepted
 * sockets. Both ends turn on SO_PASSCRED so that receive() can tell an empty message from
 * end-of-file, and both check the peer's uid with SO_PEERCRED. Waits go through poll() in waitFor,
 * with steady-clock deadlines so a signal restart does not lengthen them. The listener polls an
 * eventfd beside its socket, which interrupt() makes readable, and every failure becomes a
 * std::system_error with an errno code.
 */
#include "platform/io/MessageSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/files/KnownFolders.h"

namespace tavo::platform {
namespace {

[[noreturn]] void throwErrno(const char* what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path must also hold the terminating NUL, so a path exactly sizeof(sun_path) long is
    // refused; with Linux's 108 bytes, 107 characters is the longest path accepted.
    if (text.size() >= sizeof(address.sun_path)) {
        throwErrno("socket path too long", ENAMETOOLONG);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

UniqueFd newSocket(int flags = 0) {
    // SOCK_CLOEXEC keeps the descriptor out of exec'd children; connect() passes SOCK_NONBLOCK
    // through flags.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | flags, 0));
    if (!fd.valid()) {
        throwErrno("socket");
    }
    return fd;
}

// Every message then arrives with its sender's credentials, and end-of-file without: the one way to
// tell an empty message from a closed peer, as both read as zero bytes.
void passCredentials(int fd) {
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
        throwErrno("SO_PASSCRED");
    }
}

bool carriesCredentials(msghdr& header) {
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS) {
            return true;
        }
    }
    return false;
}

// The kernel records the peer's credentials at connect or listen time; a failed getsockopt or a
// short answer counts as a foreign user.
bool peerIsOurUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof(credentials) &&
           credentials.uid == ::geteuid();
}

// Waits for `events` on `fd`; false on time-out. Restarts after signals with the time that is left.
bool waitFor(int fd, short events, std::optional<std::chrono::milliseconds> timeout) {
    // Without a timeout the deadline is unused and poll() gets -1, waiting without limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        int wait = -1;
        if (timeout) {
            // Rounds up, so 0.4 ms left waits 1 ms rather than 0; a passed deadline clamps to 0,
            // which makes poll() check once and return.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            throwErrno("poll");
        }
    }
}

}  // namespace

std::filesystem::path virtualReaderSocketPath() {
    return std::filesystem::path(userRuntimeFolder()) / "tavo_vreader_pipe";
}

MessageSocket MessageSocket::connect(const std::filesystem::path& path) {
    // Non-blocking: a local connect then never waits, and a full queue of pending connections fails
    // with EAGAIN instead of blocking until the listener accepts (perhaps never). Sends and receives
    // wait in poll() with their own time-outs.
    UniqueFd fd = newSocket(SOCK_NONBLOCK);
    passCredentials(fd.get());
    const sockaddr_un address = addressOf(path);
    // Only EINTR is retried; any other error, EAGAIN included, throws.
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINTR) {
            throwErrno("connect");
        }
    }
    // The check runs after connecting, on the listener's credentials, so a socket at this path
    // owned by another user is refused before anything is sent.
    if (!peerIsOurUser(fd.get())) {
        throwErrno("the socket belongs to another user", EPERM);
    }
    return MessageSocket(std::move(fd));
}

void MessageSocket::send(std::string_view message, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT leaves
        // the waiting to this loop; any non-negative result is taken as the whole message sent.
        const ssize_t sent = ::send(fd_.get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            throwErrno("send");
        }
        // A message-sized hole may open later than writability; poll in short steps until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throwErrno("send", ETIMEDOUT);
        }
        // The poll() result is ignored: the send is retried either way and the deadline decides; a
        // 100 ms timeout gives roughly ten 10 ms steps before ETIMEDOUT.
        waitFor(fd_.get(), POLLOUT, std::min(left, std::chrono::milliseconds(10)));
    }
}

std::string MessageSocket::receive(std::size_t maxBytes, std::optional<std::chrono::milliseconds> timeout) {
    for (;;) {
        if (!waitFor(fd_.get(), POLLIN, timeout)) {
            throwErrno("no reply", ETIMEDOUT);
        }
        std::string buffer(maxBytes, '\0');
        iovec data{buffer.data(), buffer.size()};
        // There is room for exactly one ucred control message, the one SO_PASSCRED attaches.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr header{};
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        // A longer message is cut to the buffer; the rest of it is dropped.
        const ssize_t got = ::recvmsg(fd_.get(), &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        // Zero bytes with credentials is an empty message; zero bytes without them is end-of-file,
        // which is also what receive() sees after shutdown().
        if (got > 0 || (got == 0 && carriesCredentials(header))) {
            buffer.resize(static_cast<std::size_t>(got));
            return buffer;
        }
        if (got == 0) {
            throwErrno("the peer closed the connection", ECONNRESET);
        }
        // EAGAIN after poll() reported data means another reader took the message first, so the
        // loop waits again.
        if (errno != EINTR && errno != EAGAIN) {
            throwErrno("recv");
        }
    }
}

void MessageSocket::shutdown() { ::shutdown(fd_.get(), SHUT_RDWR); }

// Members are built in declaration order, so the socket and the eventfd exist before the body
// runs, and a throw closes them through UniqueFd.
MessageSocketListener::MessageSocketListener(std::filesystem::path path)
    : path_(std::move(path)), fd_(newSocket()), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_.valid()) {
        throwErrno("eventfd");
    }
    const sockaddr_un address = addressOf(path_);
    struct stat info {};
    // lstat does not follow symlinks, and only a socket is removed; any other file stays, and bind
    // then fails with EADDRINUSE.
    if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
        ::unlink(path_.c_str());
    }
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        throwErrno("bind");
    }
    // A throwing constructor runs no destructor, so the bound path is unlinked here, with errno
    // saved before unlink can change it.
    if (::chmod(path_.c_str(), 0600) != 0 || ::listen(fd_.get(), 8) != 0) {
        const int error = errno;
        ::unlink(path_.c_str());
        throwErrno("listen", error);
    }
}

MessageSocketListener::~MessageSocketListener() { ::unlink(path_.c_str()); }

std::optional<MessageSocket> MessageSocketListener::accept() {
    for (;;) {
        // Nothing ever reads the eventfd, so once interrupt() has written it stays readable, and
        // every later accept() returns nullopt.
        pollfd entries[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("poll");
        }
        // The eventfd is checked before the socket, so an interrupt wins even while a client is
        // waiting.
        if (entries[1].revents != 0) {
            return std::nullopt;
        }
        UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) {
            // ECONNABORTED is a client that left between poll() and accept4; the loop simply polls
            // again.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
                continue;
            }
            throwErrno("accept");
        }
        // A client of another uid is closed by its UniqueFd at the end of this pass.
        if (peerIsOurUser(client.get())) {
            passCredentials(client.get());
            return MessageSocket(std::move(client));
        }
    }
}

void MessageSocketListener::interrupt() {
    // An eventfd takes exactly an 8-byte counter value per write.
    const uint64_t one = 1;
    // The counter only ever grows; a failed write means it is already readable.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_.get(), &one, sizeof(one));
}

}  // namespace tavo::platform
