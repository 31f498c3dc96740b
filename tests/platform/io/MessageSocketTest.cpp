#include "platform/io/MessageSocket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/TestHome.h"
#include "tests/support/Watchdog.h"

namespace {

using namespace std::chrono_literals;
using tavo::platform::MessageSocket;
using tavo::platform::MessageSocketListener;

std::error_code errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

TEST(MessageSocketTest, KeepsMessageBoundariesCutsLongOnesAndReportsTimeOutAndClose) {
    const auto path = tavo::platform::virtualReaderSocketPath();
    EXPECT_EQ(path, tavo::test::testHome() / "run/tavo_vreader_pipe");
    MessageSocketListener listener(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    MessageSocket client = MessageSocket::connect(path);
    std::optional<MessageSocket> server = listener.accept();
    ASSERT_TRUE(server.has_value());

    client.send("first", 1s);
    client.send(std::string(100, 'x'), 1s);
    client.send("third", 1s);
    EXPECT_EQ(server->receive(1000, 1s), "first");
    EXPECT_EQ(server->receive(10, 1s), std::string(10, 'x'));  // the rest of that message is dropped
    EXPECT_EQ(server->receive(1000, 1s), "third");
    EXPECT_EQ(errorOf([&] { server->receive(1000, 50ms); }), std::errc::timed_out);

    server.reset();
    EXPECT_EQ(errorOf([&] { client.receive(1000, 1s); }), std::errc::connection_reset);
    EXPECT_NE(errorOf([&] { client.send("after close", 1s); }), std::error_code());  // no SIGPIPE either
}

// Both read as zero bytes; only the close is an error, and messages sent before it still arrive.
TEST(MessageSocketTest, AnEmptyMessageIsNoClosedPeer) {
    MessageSocketListener listener(tavo::platform::virtualReaderSocketPath());
    MessageSocket client = MessageSocket::connect(tavo::platform::virtualReaderSocketPath());
    std::optional<MessageSocket> server = listener.accept();
    ASSERT_TRUE(server.has_value());

    server->send("", 1s);
    server->send("next", 1s);
    client.send("", 1s);
    EXPECT_EQ(client.receive(1000, 1s), "");
    EXPECT_EQ(client.receive(1000, 1s), "next");
    EXPECT_EQ(server->receive(1000, 1s), "");

    server->send("", 1s);
    server.reset();
    EXPECT_EQ(client.receive(1000, 1s), "");
    EXPECT_EQ(errorOf([&] { client.receive(1000, 1s); }), std::errc::connection_reset);
}

// A listener that accepts nothing (busy or stopped): once its queue of pending connections is full,
// connect fails at once instead of waiting for it.
TEST(MessageSocketTest, ConnectToAListenerWithAFullQueueFailsAtOnce) {
    std::optional<MessageSocketListener> listener(std::in_place, tavo::platform::virtualReaderSocketPath());
    std::vector<MessageSocket> pending;
    std::error_code refused;
    const bool ended = tavo::test::endsWithin(
        5s,
        [&] {
            while (!refused && pending.size() < 100) {
                refused = errorOf(
                    [&] { pending.push_back(MessageSocket::connect(tavo::platform::virtualReaderSocketPath())); });
            }
        },
        [&] { listener.reset(); });
    EXPECT_TRUE(ended) << "connect waited for a listener that accepts nothing";
    EXPECT_EQ(refused, std::errc::resource_unavailable_try_again);
    EXPECT_LT(pending.size(), 100u);
}

TEST(MessageSocketTest, ShutdownWakesABlockedReceiveAndInterruptEndsAccept) {
    MessageSocketListener listener(tavo::platform::virtualReaderSocketPath());
    MessageSocket client = MessageSocket::connect(tavo::platform::virtualReaderSocketPath());
    std::error_code woken;
    std::thread reader([&] { woken = errorOf([&] { client.receive(1000, std::nullopt); }); });
    std::this_thread::sleep_for(20ms);
    client.shutdown();
    reader.join();
    EXPECT_EQ(woken, std::errc::connection_reset);

    listener.interrupt();
    EXPECT_FALSE(listener.accept().has_value());
}

TEST(MessageSocketTest, NoListenerFailsToConnect) {
    EXPECT_EQ(errorOf([] { MessageSocket::connect(tavo::platform::virtualReaderSocketPath()); }),
              std::errc::no_such_file_or_directory);
}

// A listener run by another user (a socket someone else put in our place) is refused.
TEST(MessageSocketTest, RefusesAListenerOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a listener as another user";
    }
    const auto shared = tavo::test::testHome() / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(tavo::test::testHome(), std::filesystem::perms::owner_all |
                                                             std::filesystem::perms::group_exec |
                                                             std::filesystem::perms::others_exec);
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    const auto path = shared / "tavo_vreader_pipe";

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(1);
        }
        MessageSocketListener listener(path);
        ::close(ready[1]);  // ready: the parent reads end-of-file
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 0);
    ::close(ready[0]);

    EXPECT_EQ(errorOf([&] { MessageSocket::connect(path); }), std::errc::operation_not_permitted);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
