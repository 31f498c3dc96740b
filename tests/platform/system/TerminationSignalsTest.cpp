/*
 * Tests TerminationSignals. While an instance lives, each raised SIGTERM, SIGINT or SIGHUP reaches
 * its handler once, in the order raised, and never on the raising thread. A write to a closed pipe
 * then returns EPIPE instead of ending the process. Once the instance is gone, all four signals
 * are back to default handling.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/system/TerminationSignals.h"

namespace {

// Polls every 2 ms for up to five seconds and returns false on timeout, so a lost signal fails the
// test instead of hanging it.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(TerminationSignalsTest, EachTerminationSignalReachesTheHandlerOnItsOwnThread) {
    std::mutex mutex;
    std::vector<int> received;
    // Starts true and is cleared only if a call lands on the test thread.
    std::atomic<bool> onSignalThread{true};
    const auto testThread = std::this_thread::get_id();
    {
        tavo::platform::TerminationSignals signals([&](int number) {
            if (std::this_thread::get_id() == testThread) {
                onSignalThread = false;
            }
            std::lock_guard lock(mutex);
            received.push_back(number);
        });
        // SIGTERM is raised twice to show that a repeated signal is delivered each time, not
        // merged.
        for (int number : {SIGTERM, SIGINT, SIGHUP, SIGTERM}) {
            ASSERT_EQ(::raise(number), 0);
        }
        EXPECT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return received.size() == 4;
        }));
    }
    // The vector is read after the scope closes, once all four signals were seen under the lock.
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
    EXPECT_TRUE(onSignalThread);
}

TEST(TerminationSignalsTest, AWriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
    tavo::platform::TerminationSignals signals([](int) {});
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const char byte = 'x';
    EXPECT_EQ(::write(fds[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

TEST(TerminationSignalsTest, DefaultHandlingIsBackOnceItIsGone) {
    { tavo::platform::TerminationSignals signals([](int) {}); }
    struct sigaction current {};
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        ASSERT_EQ(::sigaction(number, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << number;
    }
}
