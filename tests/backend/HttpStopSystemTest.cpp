// Leaving an exchange early: its owner's stop, the program's exit and a caller's time bound, against
// a service that holds its reply back and a host that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <future>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>

#include "backend/HttpTransport.h"
#include "core/TavoException.h"
#include "tests/backend/ServiceFixture.h"
#include "tests/support/SilentHost.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavo::test::ServiceFixture;
using tavo::test::SilentHost;

// Far longer than any bound below: an exchange that waits for it has not been stopped.
constexpr auto kStall = 30s;
// What a stop may take on a loaded machine; the transport looks at it every 100 ms.
constexpr auto kStopBound = 3s;

// One exchange on a thread of its own whose calls belong to the owner of `stop`; the result is the
// exception it ended with (none for a reply) and when it ended.
struct Outcome {
    std::exception_ptr error;
    Clock::time_point end;
};

std::future<Outcome> exchangeOnItsOwnThread(const std::string& host, std::stop_token stop) {
    return std::async(std::launch::async, [host, stop] {
        const HttpStopScope owner(stop);
        Outcome outcome;
        try {
            http_request(host, "/slow", {}, "");
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.end = Clock::now();
        return outcome;
    });
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const UserCancelledException&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Whether the service has received a request within a generous bound.
bool requestArrives(tavo::standin::SigningService& service) {
    const auto limit = Clock::now() + 10s;
    while (service.requestCount() == 0 && Clock::now() < limit) {
        std::this_thread::sleep_for(5ms);
    }
    return service.requestCount() > 0;
}

long long msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

struct StopCase {
    const char* name;
    bool silentHost;  // else the service holds its reply back
    bool exit;        // http_stop_all, else the owner's stop
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StalledExchange : public ServiceFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StalledExchange, EndsSoonAfterTheStopAsACancellation) {
    const StopCase& c = GetParam();
    SilentHost silent;
    service().queueReply("/slow", {200, {}, "late", kStall});
    std::stop_source owner;
    auto exchange = exchangeOnItsOwnThread(c.silentHost ? silent.host() : service().host(), owner.get_token());
    ASSERT_TRUE(c.silentHost ? silent.waitForConnection(10s) : requestArrives(service()));

    const auto stopped = Clock::now();
    if (c.exit) {
        http_stop_all();
    } else {
        owner.request_stop();
    }
    ASSERT_EQ(exchange.wait_for(kStall), std::future_status::ready);
    const Outcome outcome = exchange.get();
    EXPECT_TRUE(isCancellation(outcome.error));
    EXPECT_LT(msBetween(stopped, outcome.end), std::chrono::milliseconds(kStopBound).count());
    EXPECT_TRUE(log_.contains("HTTP exchange stopped by its caller"));
}

INSTANTIATE_TEST_SUITE_P(Stops, StalledExchange,
                         ::testing::Values(StopCase{"OwnerStopsAHeldBackReply", false, false},
                                           StopCase{"OwnerStopsASilentHandshake", true, false},
                                           StopCase{"ExitStopsAHeldBackReply", false, true},
                                           StopCase{"ExitStopsASilentHandshake", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

using HttpStop = ServiceFixture;

// The stop belongs to one owner: the caller waiting for the transport behind the stopped exchange gets
// its reply, on the same handle.
TEST_F(HttpStop, AnOwnersStopLeavesTheNextCallerAlone) {
    service().queueReply("/slow", {200, {}, "late", kStall});
    service().queueReply("/next", {200, {}, "next"});
    std::stop_source owner;
    auto stalled = exchangeOnItsOwnThread(service().host(), owner.get_token());
    ASSERT_TRUE(requestArrives(service()));
    auto next = std::async(std::launch::async, [this] { return http_request(service().host(), "/next", {}, "").body; });
    owner.request_stop();
    ASSERT_EQ(stalled.wait_for(kStall), std::future_status::ready);
    EXPECT_TRUE(isCancellation(stalled.get().error));
    ASSERT_EQ(next.wait_for(kStall), std::future_status::ready);
    EXPECT_EQ(next.get(), "next");
}

// A call waiting for the transport behind another thread's exchange leaves on its owner's stop, without
// waiting for that exchange, and sends nothing; the exchange ahead goes on.
TEST_F(HttpStop, AStoppedCallWaitingForTheTransportLeavesAtOnce) {
    service().queueReply("/slow", {200, {}, "late", kStall});
    std::stop_source ahead;
    auto stalled = exchangeOnItsOwnThread(service().host(), ahead.get_token());
    ASSERT_TRUE(requestArrives(service()));
    std::stop_source waiting;
    auto queued = exchangeOnItsOwnThread(service().host(), waiting.get_token());

    const auto stopped = Clock::now();
    waiting.request_stop();
    ASSERT_EQ(queued.wait_for(kStall), std::future_status::ready);
    const Outcome outcome = queued.get();
    EXPECT_TRUE(isCancellation(outcome.error));
    EXPECT_LT(msBetween(stopped, outcome.end), std::chrono::milliseconds(kStopBound).count());
    EXPECT_EQ(stalled.wait_for(0s), std::future_status::timeout) << "the exchange ahead was ended too";
    EXPECT_EQ(service().requestCount(), 1u);

    ahead.request_stop();
    ASSERT_EQ(stalled.wait_for(kStall), std::future_status::ready);
    EXPECT_TRUE(isCancellation(stalled.get().error));
}

// A stop that came first sends nothing; after the exit's stop nothing is sent until the transport
// starts again.
TEST_F(HttpStop, AStoppedOwnerSendsNothing) {
    std::stop_source owner;
    owner.request_stop();
    {
        const HttpStopScope scope(owner.get_token());
        EXPECT_THROW(http_request(service().host(), "/x", {}, ""), UserCancelledException);
    }
    http_stop_all();
    EXPECT_THROW(http_request(service().host(), "/x", {}, ""), UserCancelledException);
    EXPECT_EQ(service().requestCount(), 0u);

    http_cleanup();
    ASSERT_TRUE(http_init());
    service().queueReply("/x", {200, {}, "ok"});
    EXPECT_EQ(http_request(service().host(), "/x", {}, "").body, "ok");
}

// A caller's bound ends the exchange with a host that never answers, with the time-out's text.
TEST_F(HttpStop, ACallersBoundEndsASilentHostAsATimeOut) {
    SilentHost silent;
    const auto start = Clock::now();
    try {
        http_request(silent.host(), "/x", {}, "", 500ms);
        FAIL() << "the exchange did not end";
    } catch (const TimeoutException& e) {
        EXPECT_EQ(e.message(), "The server call timed out. Please try again later.");
    }
    const long long took = msBetween(start, Clock::now());
    // libcurl keeps time with its own clock, which can end the transfer a millisecond before ours says.
    EXPECT_GE(took, 490);
    EXPECT_LT(took, 10000);
}

}  // namespace
