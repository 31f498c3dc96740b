// The pipe client against the stand-in virtual reader running as a program of its own, which a test
// can stop (SIGSTOP) as a hung or suspended reader would be.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "card/VirtualReaderClient.h"
#include "core/TavoException.h"
#include "platform/io/MessageSocket.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/Watchdog.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// tavo-virtual-reader serving the test's socket until the end of the test.
class ReaderProgram {
public:
    ReaderProgram() {
        char* const argv[] = {const_cast<char*>(TAVO_VIRTUAL_READER_PROGRAM), nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) {
            throw std::runtime_error("cannot start tavo-virtual-reader");
        }
    }
    ~ReaderProgram() {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ReaderProgram(const ReaderProgram&) = delete;
    ReaderProgram& operator=(const ReaderProgram&) = delete;

    void stop() const { ::kill(pid_, SIGSTOP); }
    void resume() const { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_ = 0;
};

// A stopped reader leaves each attempt's connection in its queue; once the queue is full, calls still
// fail in bounded time instead of waiting for it to accept. Resumed, it answers again.
TEST(VirtualReaderStoppedTest, CallsFailInBoundedTimeWhileStoppedAndSucceedOnceResumed) {
    ReaderProgram reader;
    ASSERT_TRUE(
        tavo::test::eventually([] { return std::filesystem::exists(tavo::platform::virtualReaderSocketPath()); }));
    setVirtualReaderReplyTimeout(10s);
    ASSERT_NO_THROW(ejectVirtualCard(""));

    reader.stop();
    setVirtualReaderReplyTimeout(200ms);
    int failed = 0;
    const bool ended = tavo::test::endsWithin(
        10s,
        [&] {
            for (int call = 0; call < 6; ++call) {
                try {
                    ejectVirtualCard("");
                } catch (const InternalErrorException&) {
                    ++failed;
                }
            }
        },
        [&] { reader.resume(); });
    EXPECT_TRUE(ended) << "a call waited for the stopped reader";
    EXPECT_EQ(failed, 6);

    // It first works through the connections that queued up meanwhile.
    reader.resume();
    setVirtualReaderReplyTimeout(10s);
    EXPECT_TRUE(tavo::test::eventually([] {
        try {
            ejectVirtualCard("");
            return true;
        } catch (const InternalErrorException&) {
            return false;
        }
    }));
}

}  // namespace
