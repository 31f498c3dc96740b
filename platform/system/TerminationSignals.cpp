/*
 * Hands termination signals to ordinary code through a self-pipe. The handler writes the signal
 * number as one byte to a non-blocking pipe, and the reader thread polls the other end and calls
 * the handler once for each byte. The destructor restores the default handling, then stops the
 * thread with a zero byte and joins it.
 */
#include "platform/system/TerminationSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace tavo::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kStop = 0;  // written by the destructor: no signal has number 0

// The handler takes no context, so the write end is published here; -1 means that no byte is
// written.
std::atomic<int> signalPipe{-1};

// Only async-signal-safe calls here: one write, errno kept.
extern "C" void onTerminationSignal(int signalNumber) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void setDisposition(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes calls that the signal interrupts rather than failing them with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(Handler onSignal) : onSignal_(std::move(onSignal)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create the signal pipe");
    }
    readEnd_ = UniqueFd(fds[0]);
    writeEnd_ = UniqueFd(fds[1]);
    // The thread starts before any handler is installed, so every byte written has a reader.
    reader_ = std::thread([this] { run(); });
    signalPipe.store(writeEnd_.get());
    setDisposition(SIGPIPE, SIG_IGN);
    for (int signalNumber : kSignals) {
        setDisposition(signalNumber, onTerminationSignal);
    }
}

TerminationSignals::~TerminationSignals() {
    for (int signalNumber : kSignals) {
        setDisposition(signalNumber, SIG_DFL);
    }
    setDisposition(SIGPIPE, SIG_DFL);
    signalPipe.store(-1);
    // The zero byte is never a signal number, so the reader knows it must stop.
    [[maybe_unused]] ssize_t written = ::write(writeEnd_.get(), &kStop, 1);
    reader_.join();
}

void TerminationSignals::run() {
    for (;;) {
        pollfd entry{readEnd_.get(), POLLIN, 0};
        if (::poll(&entry, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        unsigned char byte = 0;
        const ssize_t got = ::read(readEnd_.get(), &byte, 1);
        // On the non-blocking end, a wakeup with nothing to read is retried.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // End of file, a read error or the stop byte ends the thread.
        if (got <= 0 || byte == kStop) {
            return;
        }
        onSignal_(byte);
    }
}

}  // namespace tavo::platform
