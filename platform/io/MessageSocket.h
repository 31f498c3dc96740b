#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/handles/UniqueFd.h"

namespace tavo::platform {

// $XDG_RUNTIME_DIR/tavo_vreader_pipe, where the virtual card reader service listens.
std::filesystem::path virtualReaderSocketPath();

// One end of a local message socket (AF_UNIX SOCK_SEQPACKET): each send arrives as one message,
// as on a message-mode pipe. Only a peer running as our own user is accepted. Failures throw
// std::system_error.
class MessageSocket {
public:
    // Connects to the listener at `path` without waiting: a listener whose queue of pending
    // connections is full (a busy or stopped peer) fails at once with EAGAIN. A listener of another
    // user is refused (EPERM).
    static MessageSocket connect(const std::filesystem::path& path);

    // Sends `message` as one message; a closed peer is an error, never a signal. Waits at most
    // `timeout` for room in the peer's queue (ETIMEDOUT).
    void send(std::string_view message, std::chrono::milliseconds timeout);

    // The next message, cut at `maxBytes` when longer; an empty message is an empty text. Waits at most
    // `timeout` (ETIMEDOUT), or without limit when it is nullopt; a peer that closed its end, or
    // shutdown(), gives ECONNRESET.
    std::string receive(std::size_t maxBytes, std::optional<std::chrono::milliseconds> timeout);

    // Ends both directions, waking a receive() blocked in another thread. The socket stays open.
    void shutdown();

private:
    friend class MessageSocketListener;
    explicit MessageSocket(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// The listening side: binds the path (replacing a stale socket file) with mode 0600 and removes the
// path again when destroyed.
class MessageSocketListener {
public:
    explicit MessageSocketListener(std::filesystem::path path);
    ~MessageSocketListener();
    MessageSocketListener(const MessageSocketListener&) = delete;
    MessageSocketListener& operator=(const MessageSocketListener&) = delete;

    // The next client of our own user (others are closed at once), or nullopt once interrupt() was called.
    std::optional<MessageSocket> accept();

    // Makes the current and every later accept() return nullopt; safe from any thread.
    void interrupt();

private:
    std::filesystem::path path_;
    UniqueFd fd_;
    UniqueFd wake_;
};

}  // namespace tavo::platform
