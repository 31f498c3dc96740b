/*
 * Drives insertVirtualCard and ejectVirtualCard against an in-process VirtualReaderService whose
 * replies each test scripts. The tests check retries, error text and code, time-outs, connection
 * reuse and serialization between threads. The fixture starts a fresh reader per test and resets
 * the reply time-out, a setting that persists from test to test. Scripted replies answer one
 * request each, in order, before the reader's default answer takes over. The reader records each
 * request with its type, fields and connection number for the tests to compare, and failureOf
 * turns a thrown exception into its text and code.
 */
#include "card/VirtualReaderClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "core/TavoException.h"
#include "platform/io/MessageSocket.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/CertFactory.h"
#include "tests/support/Watchdog.h"

namespace {

using namespace std::chrono_literals;
using tavo::standin::VirtualReaderReply;
using tavo::standin::VirtualReaderService;
using Kind = VirtualReaderReply::Kind;

// Generous for answers (a loaded CI machine is slow), short where a test waits for the time-out.
constexpr auto kAnswerTimeout = 10s;
// Three times this is the least a silent peer costs one call
// (ASilentPeerCostsThreeTimeOutsAndNoMore).
constexpr auto kShortTimeout = 300ms;

// Runs `call` and returns the exception it threw (nullopt when it returned).
template <typename Exception = TavoException>
std::optional<std::pair<std::string, Code>> failureOf(const std::function<void()>& call) {
    // Only Exception and its subclasses are caught; anything else propagates and fails the test.
    try {
        call();
    } catch (const Exception& error) {
        return std::make_pair(std::string(error.what()), error.code());
    }
    return std::nullopt;
}

class VirtualReaderClientTest : public ::testing::Test {
protected:
    // The time-out setting persists between tests, and a previous test may have shortened it.
    VirtualReaderClientTest() { setVirtualReaderReplyTimeout(kAnswerTimeout); }

    const std::string cert = tavo::test::CertBuilder().build().der();
    // Listens from construction, so each test starts with a new reader that has counted no
    // connections yet.
    VirtualReaderService reader;
};

// timeout is short only where the peer never answers in time, so the three attempts end quickly.
struct FailureCase {
    const char* name;
    VirtualReaderReply reply;
    const char* text;
    Code code;
    std::chrono::milliseconds timeout = kAnswerTimeout;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class VirtualReaderFailureTest : public VirtualReaderClientTest, public ::testing::WithParamInterface<FailureCase> {};

// Each failure is tried three times on fresh connections, then reported; the next call connects anew.
TEST_P(VirtualReaderFailureTest, ThreeAttemptsThenTheErrorThenANewConnection) {
    const FailureCase& c = GetParam();
    // One scripted reply per attempt; a fourth request gets the default answer.
    reader.scriptReplies({c.reply, c.reply, c.reply});
    setVirtualReaderReplyTimeout(c.timeout);

    const auto failure = failureOf([&] { insertVirtualCard(cert, "sub", "root", false); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->first, c.text);
    EXPECT_EQ(failure->second, c.code);
    // Waits up to 10 s until the third request is recorded before counting.
    ASSERT_TRUE(reader.awaitRequests(3, 10s));
    EXPECT_EQ(reader.requests().size(), 3u);
    // Three connections for three requests: each failed attempt drops its connection, and the next
    // attempt reconnects.
    EXPECT_EQ(reader.connections(), 3);

    setVirtualReaderReplyTimeout(kAnswerTimeout);
    // With the long time-out restored this call succeeds; its request arrives on connection 4, a
    // new one.
    ejectVirtualCard(cert);
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].connection, 4);
    EXPECT_EQ(requests[3].type, "tavo.varevo.EjectVirtualCardRequest");
}

// Status 7 maps to NO_SLOTS_AVAILABLE in either reply type; other statuses, including 42, which
// lies outside the codes, map to INTERNAL_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Replies, VirtualReaderFailureTest,
    ::testing::Values(
        FailureCase{"NoSlots", VirtualReaderReply::withStatus(7), "No slots available",
                    tavo::varevo::NO_SLOTS_AVAILABLE},
        FailureCase{"StatusError", VirtualReaderReply::withStatus(3), "The virtual reader returned error",
                    tavo::varevo::INTERNAL_ERROR},
        FailureCase{"StatusOutsideTheCodes", VirtualReaderReply::withStatus(42), "The virtual reader returned error",
                    tavo::varevo::INTERNAL_ERROR},
        FailureCase{"NoSlotsInTheOtherReplyType",
                    {Kind::SwappedType, 7},
                    "No slots available",
                    tavo::varevo::NO_SLOTS_AVAILABLE},
        FailureCase{"ForeignReplyType", VirtualReaderReply::of(Kind::ForeignType),
                    "De-serializing failed; unexpeced type", tavo::varevo::INTERNAL_ERROR},
        FailureCase{"Garbage", VirtualReaderReply::of(Kind::Garbage), "Parsing failed", tavo::varevo::INTERNAL_ERROR},
        // An empty message is an empty Any, of neither reply type; not a closed peer.
        FailureCase{"EmptyMessage", VirtualReaderReply::of(Kind::Empty), "De-serializing failed; unexpeced type",
                    tavo::varevo::INTERNAL_ERROR},
        FailureCase{"OversizedReplyIsCut", VirtualReaderReply::of(Kind::Oversized), "Parsing failed",
                    tavo::varevo::INTERNAL_ERROR},
        FailureCase{"PeerClosesMidExchange", VirtualReaderReply::of(Kind::Close),
                    "Reading from the virtual reader failed", tavo::varevo::INTERNAL_ERROR},
        FailureCase{"SilentPeer", VirtualReaderReply::of(Kind::Silent), "Reading from the virtual reader failed",
                    tavo::varevo::INTERNAL_ERROR, kShortTimeout},
        FailureCase{"ReplyLaterThanTheTimeout",
                    {Kind::Answer, 0, kShortTimeout * 3},
                    "Reading from the virtual reader failed",
                    tavo::varevo::INTERNAL_ERROR,
                    kShortTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualReaderClientTest, SendsTheFieldsAndKeepsOneConnection) {
    // The last argument, true, reaches the reader as isDiw.
    insertVirtualCard(cert, "sub-ca", "root-ca", true);
    ejectVirtualCard("");
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type, "tavo.varevo.InsertVirtualCardRequest");
    EXPECT_EQ(requests[0].cardCert, cert);
    EXPECT_EQ(requests[0].subCaCert, "sub-ca");
    EXPECT_EQ(requests[0].rootCaCert, "root-ca");
    EXPECT_TRUE(requests[0].isDiw);
    EXPECT_EQ(requests[1].type, "tavo.varevo.EjectVirtualCardRequest");
    EXPECT_EQ(requests[1].cardCert, "");
    // Two successful calls share one connection.
    EXPECT_EQ(reader.connections(), 1);
}

TEST_F(VirtualReaderClientTest, SucceedsWhenALaterAttemptDoes) {
    // After two no-slot replies the default answer lets the third attempt succeed, so no error is
    // thrown.
    reader.scriptReplies({VirtualReaderReply::withStatus(7), VirtualReaderReply::withStatus(7)});
    insertVirtualCard(cert, "", "", false);
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.cardCert, cert);
    }
    // Each retry resends the same request on a new connection, so the third request arrives on
    // connection 3.
    EXPECT_EQ(requests[2].connection, 3);
}

TEST_F(VirtualReaderClientTest, TakesEitherReplyTypeForEitherRequest) {
    // Each request is answered with the other request's reply type; both calls succeed on one
    // connection.
    reader.scriptReplies({VirtualReaderReply::of(Kind::SwappedType), VirtualReaderReply::of(Kind::SwappedType)});
    insertVirtualCard(cert, "", "", false);
    ejectVirtualCard(cert);
    EXPECT_EQ(reader.requests().size(), 2u);
    EXPECT_EQ(reader.connections(), 1);
}

TEST_F(VirtualReaderClientTest, ASilentPeerCostsThreeTimeOutsAndNoMore) {
    reader.setDefaultReply(VirtualReaderReply::of(Kind::Silent));
    setVirtualReaderReplyTimeout(kShortTimeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(failureOf([&] { ejectVirtualCard(cert); }).has_value());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Each of the three attempts waits one time-out; the upper bound leaves 5 s of slack for a
    // slow machine.
    EXPECT_GE(elapsed, kShortTimeout * 3);
    EXPECT_LT(elapsed, kShortTimeout * 3 + 5s);
}

TEST_F(VirtualReaderClientTest, TwoThreadsNeverInterleaveTheirExchanges) {
    // The reader takes a while to answer, so a request sent before the previous reply would be seen.
    reader.setDefaultReply({Kind::Answer, 0, 5ms});
    const std::string other = tavo::test::CertBuilder().build().der();
    std::atomic<int> failures{0};
    auto work = [&](const std::string& der) {
        for (int i = 0; i < 10; ++i) {
            // An iteration counts at most one failure; if the insert fails, the eject is skipped.
            if (failureOf([&] { insertVirtualCard(der, "", "", false); }) ||
                failureOf([&] { ejectVirtualCard(der); })) {
                ++failures;
            }
        }
    };
    std::thread first(work, cert);
    std::thread second(work, other);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    const auto requests = reader.requests();
    // 2 threads × 10 iterations × 2 calls gives 40 requests.
    EXPECT_EQ(requests.size(), 40u);
    for (const auto& request : requests) {
        EXPECT_FALSE(request.overlapped);
    }
    // Both threads share the client's single connection.
    EXPECT_EQ(reader.connections(), 1);
}

// A second program that keeps its connection open, as every client does, does not keep the reader
// from answering this one.
TEST_F(VirtualReaderClientTest, IsAnsweredWhileAnotherClientHoldsItsConnection) {
    // A raw socket held open for the whole test, in the role of the other program.
    tavo::platform::MessageSocket other =
        tavo::platform::MessageSocket::connect(tavo::platform::virtualReaderSocketPath());
    // Waits until the reader has counted this socket, so the client's own connection comes second.
    ASSERT_TRUE(tavo::test::eventually([&] { return reader.connections() == 1; }));
    setVirtualReaderReplyTimeout(2s);
    // The second function releases a call that is still blocked, so a hang ends as a failed
    // expectation instead of a stuck test.
    const bool ended = tavo::test::endsWithin(
        5s,
        [&] {
            for (int call = 0; call < 4; ++call) {
                insertVirtualCard(cert, "", "", false);
                ejectVirtualCard(cert);
            }
        },
        [&] { reader.stop(); });
    EXPECT_TRUE(ended) << "the reader served only the first connection";
    // Four rounds of one insert and one eject.
    EXPECT_EQ(reader.requests().size(), 8u);
}

// A reader that accepts no connection, as a stopped or busy one: every call fails in bounded time,
// also once its queue of pending connections is full (which the client's own failed attempts fill).
TEST(VirtualReaderBusyPeerTest, AFullQueueOfPendingConnectionsIsAFailedAttempt) {
    // A short time-out, so each of the six calls fails quickly.
    setVirtualReaderReplyTimeout(200ms);
    // Held in an optional so that the release function can close it with reset.
    std::optional<tavo::platform::MessageSocketListener> listener(std::in_place,
                                                                  tavo::platform::virtualReaderSocketPath());
    // Raw connections kept open so that their slots in the pending queue stay taken.
    std::vector<tavo::platform::MessageSocket> waiting;
    std::vector<std::optional<std::pair<std::string, Code>>> failures;
    const bool ended = tavo::test::endsWithin(
        10s,
        [&] {
            for (int call = 0; call < 5; ++call) {
                failures.push_back(failureOf([] { ejectVirtualCard(""); }));
            }
            // And with the queue filled by others.
            try {
                // Connects until the listener's pending queue is full and connect throws
                // system_error.
                for (;;) {
                    waiting.push_back(
                        tavo::platform::MessageSocket::connect(tavo::platform::virtualReaderSocketPath()));
                }
            } catch (const std::system_error&) {
            }
            failures.push_back(failureOf([] { ejectVirtualCard(""); }));
        },
        [&] { listener.reset(); });
    EXPECT_TRUE(ended) << "a call waited for a reader that accepts nothing";
    ASSERT_EQ(failures.size(), 6u);
    for (const auto& failure : failures) {
        ASSERT_TRUE(failure.has_value());
        // While the queue has room the request is queued and its reply never comes.
        EXPECT_TRUE(failure->first == "Reading from the virtual reader failed" ||
                    failure->first == "Writing to the virtual reader failed")
            << failure->first;
    }
    // The last call, made with the queue full, must fail on writing.
    EXPECT_EQ(failures.back()->first, "Writing to the virtual reader failed");
}

TEST(VirtualReaderNoPeerTest, ThreeFailedConnectsGiveTheWriteError) {
    // No reader listens, so all three connect attempts fail.
    const auto failure = failureOf([] { insertVirtualCard("x", "", "", false); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->first, "Writing to the virtual reader failed");
    EXPECT_EQ(failure->second, tavo::varevo::INTERNAL_ERROR);

    // A reader that starts later is found by the next call.
    VirtualReaderService reader;
    // The reader starts only after the failed call, and this call still reaches it.
    ejectVirtualCard("");
    EXPECT_EQ(reader.requests().size(), 1u);
}

}  // namespace
