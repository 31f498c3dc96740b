/*
 * Tests the wallet polling engine without any GUI. A start step returns a session with a first
 * result, a poll function, an optional success step and optional documents; after start the engine
 * reports events (results, success, failure) to a sink from a background thread and keeps polling,
 * paced by the delays results ask for, until a final state or stop. EventLog collects the events
 * as the GUI thread would and ScriptedPolls answers polls from a script while recording call
 * times. The tests check event sequences, pacing, stored errors, a stop during a poll and stale
 * events after a restart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/TavoException.h"
#include "ui/flows/WalletPollEngine.h"

namespace {

using namespace std::chrono_literals;
using tavo::ui::nextPollInterval;
using tavo::ui::WalletPollEngine;
using tavo::ui::WalletPollingSession;
using Clock = std::chrono::steady_clock;
using Kind = WalletPollEngine::EventKind;

// A result with the given state and retry delay in ms, other fields fixed; a retryAfter of 0 asks
// for no change of interval.
WalletPollResult result(WalletPollState state, int retryAfter = 0) { return {state, {}, 60, retryAfter}; }

WalletPollingSession makeSession(WalletPollResult first, std::function<WalletPollResult()> poll,
                                 std::function<void()> success = nullptr,
                                 std::optional<std::vector<SignHashData>> documents = std::nullopt) {
    // An unset success step and documents stay null and nullopt.
    return WalletPollingSession{std::move(first), std::move(poll), std::move(success), std::move(documents)};
}

// The events the engine reports, as the GUI thread would receive them.
class EventLog {
public:
    WalletPollEngine::Sink sink() {
        // Called from the engine's thread; appends under the lock and wakes any waitFor.
        return [this](WalletPollEngine::Event event) {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
            changed_.notify_all();
        };
    }

    // Waits until `count` events arrived; false after a generous limit.
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // The predicate covers events that came before the wait and spurious wakeups; false if the
        // count is not reached within the limit.
        return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    }

    std::vector<WalletPollEngine::Event> events() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so callers read it without holding the lock.
        return {events_.begin(), events_.end()};
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<WalletPollEngine::Event> events_;
};

// A poll function answering a script of results (the last one repeats) and noting when it was called.
class ScriptedPolls {
public:
    explicit ScriptedPolls(std::vector<WalletPollResult> script) : script_(std::move(script)) {}

    std::function<WalletPollResult()> function() {
        return [this] {
            std::lock_guard lock(mutex_);
            // The call time is noted first, so calls().size() counts every poll, including those
            // answered by the repeated last result.
            calls_.push_back(Clock::now());
            // With two results, the third call gives at = min(2, 1) = 1, so the last result
            // repeats.
            const std::size_t at = std::min(calls_.size() - 1, script_.size() - 1);
            return script_[at];
        };
    }

    std::vector<Clock::time_point> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<WalletPollResult> script_;
    std::vector<Clock::time_point> calls_;
};

std::chrono::milliseconds gap(const std::vector<Clock::time_point>& calls, std::size_t i) {
    // Time between call i-1 and call i; at() throws for an i of 0 or past the end.
    return std::chrono::duration_cast<std::chrono::milliseconds>(calls.at(i) - calls.at(i - 1));
}

struct IntervalCase {
    int current;
    int delay;
    int expected;
};

TEST(WalletPollInterval, FollowsTheServiceButNeverBelowTheMinimum) {
    // Read across: a delay of 0 or below keeps the current interval (1000 stays 1000), a positive
    // delay replaces it (250, 4000), and a delay under 100 is raised to 100 (50 gives 100).
    const IntervalCase cases[] = {{1000, 50, 100}, {1000, 100, 100}, {1000, 250, 250}, {1000, 0, 1000},
                                  {1000, -20, 1000}, {150, 0, 150},   {150, 4000, 4000}};
    for (const IntervalCase& c : cases) {
        EXPECT_EQ(nextPollInterval(c.current, c.delay), c.expected) << c.current << " / " << c.delay;
    }
}

TEST(WalletPollEngine, FirstDelayIsStoredLaterOnesOnlyPaceTheThread) {
    // First result asks for 150 ms, the next poll for 400 ms, then none (the 400 ms go on).
    ScriptedPolls polls({result(WalletPollState::SCAN_PENDING, 400), result(WalletPollState::SCAN_PENDING, 0),
                         result(WalletPollState::AUTHENTICATED)});
    EventLog log;
    WalletPollEngine engine;
    // The first result asks for 150 ms; the engine stores that as pollInterval.
    engine.setStartStep([&] { return makeSession(result(WalletPollState::SCAN_PENDING, 150), polls.function()); });
    engine.start(log.sink());
    ASSERT_TRUE(log.waitFor(4));  // first result, two polled results, success
    engine.stop();

    const auto calls = polls.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Only the first result's delay is stored: the later delays of 400 and 0 leave pollInterval at
    // 150.
    EXPECT_EQ(engine.pollInterval(), 150);
    // The first poll's result asked for 400 ms, so the second poll waits at least that long; its
    // own 0 keeps the 400 ms for the third.
    EXPECT_GE(gap(calls, 1), 400ms);
    EXPECT_GE(gap(calls, 2), 400ms);
    EXPECT_LT(gap(calls, 2), 1000ms);  // not back to the default
    EXPECT_EQ(log.events().back().kind, Kind::Succeeded);

    // reset brings pollInterval back to the default for a new session.
    engine.reset();
    EXPECT_EQ(engine.pollInterval(), WalletPollEngine::kDefaultIntervalMs);
}

TEST(WalletPollEngine, FirstResultAlreadyAuthenticatedRunsTheSuccessStepAtOnce) {
    EventLog log;
    std::atomic<int> successes{0};
    WalletPollEngine engine;
    engine.setStartStep([&] {
        return makeSession(result(WalletPollState::AUTHENTICATED), [] { return result(WalletPollState::AUTHENTICATED); },
                                    [&] { ++successes; });
    });
    engine.start(log.sink());
    ASSERT_TRUE(log.waitFor(1));
    engine.stop();
    const auto events = log.events();
    // An already authenticated first result gives no Result event: the single event is Succeeded.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Succeeded);
    EXPECT_TRUE(engine.isCurrent(events[0]));
    EXPECT_EQ(successes, 1);
    // scanned() is true once authentication was reached, here without any polled result.
    EXPECT_TRUE(engine.scanned());
}

TEST(WalletPollEngine, DocumentsComeWithTheFirstResultOnly) {
    // After the SCAN_PENDING first result, the polls give AUTHENTICATION_PENDING, then
    // AUTHENTICATED.
    ScriptedPolls polls({result(WalletPollState::AUTHENTICATION_PENDING, 100), result(WalletPollState::AUTHENTICATED)});
    EventLog log;
    WalletPollEngine engine;
    engine.setStartStep([&] {
        return makeSession(result(WalletPollState::SCAN_PENDING, 100), polls.function(), nullptr,
                                    std::vector<SignHashData>{{"hash", "UserAgreement.pdf"}});
    });
    engine.start(log.sink());
    ASSERT_TRUE(log.waitFor(3));
    engine.stop();
    const auto events = log.events();
    ASSERT_EQ(events.size(), 3u);
    // Documents come only with the first event; later result events carry none.
    ASSERT_TRUE(events[0].documents);
    EXPECT_EQ(events[0].documents->at(0).hash, "hash");
    EXPECT_FALSE(events[1].documents);
    EXPECT_EQ(events[1].result.state, WalletPollState::AUTHENTICATION_PENDING);
    EXPECT_EQ(events[2].kind, Kind::Succeeded);
    EXPECT_TRUE(engine.scanned());
}

TEST(WalletPollEngine, ExpiredResultStopsPollingUntilStopped) {
    ScriptedPolls polls({result(WalletPollState::EXPIRED, 100)});
    EventLog log;
    WalletPollEngine engine;
    engine.setStartStep([&] { return makeSession(result(WalletPollState::SCAN_PENDING, 100), polls.function()); });
    engine.start(log.sink());
    ASSERT_TRUE(log.waitFor(2));
    // Several intervals pass without another poll.
    std::this_thread::sleep_for(500ms);
    // Only the one poll that returned EXPIRED was made; the engine stays idle after it.
    EXPECT_EQ(polls.calls().size(), 1u);
    const auto stopStarted = Clock::now();
    engine.stop();
    // Stopping the idle engine returns well within two seconds.
    EXPECT_LT(Clock::now() - stopStarted, 2s);
    const auto events = log.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].result.state, WalletPollState::EXPIRED);
    // scanned() stays false when the session expired with no state past SCAN_PENDING.
    EXPECT_FALSE(engine.scanned());
}

TEST(WalletPollEngine, FailingSuccessStepIsStoredAndRethrownWithItsTypeAndDetail) {
    EventLog log;
    WalletPollEngine engine;
    engine.setStartStep([&] {
        // The first poll is already authenticated, so the throwing success step runs right away.
        return makeSession(result(WalletPollState::SCAN_PENDING, 100),
                                    [] { return result(WalletPollState::AUTHENTICATED); },
                                    [] { throw ServerException("The signature was refused", 403, 12); });
    });
    engine.start(log.sink());
    ASSERT_TRUE(log.waitFor(2));
    engine.stop();
    const auto events = log.events();
    ASSERT_EQ(events.size(), 2u);
    // The throw is reported as Failed after the first Result event, and the exception is stored
    // for the GUI thread.
    EXPECT_EQ(events[1].kind, Kind::Failed);
    try {
        // rethrowError throws the stored exception with its own type, so the catch below sees a
        // ServerException with status, detail and message intact.
        engine.rethrowError();
        FAIL() << "nothing rethrown";
    } catch (const ServerException& e) {
        EXPECT_EQ(e.httpStatus(), 403);
        EXPECT_EQ(e.detailCode(), 12);
        EXPECT_EQ(e.message(), "The signature was refused");
    }
}

struct FailureCase {
    const char* name;
    std::function<WalletPollingSession()> startStep;
    std::size_t events;  // the failure's included
};

TEST(WalletPollEngine, FailuresOfTheStartStepAndThePollsEndTheSession) {
    // Event counts include the failure: a throwing start step reports only Failed, a throwing poll
    // reports the first result then Failed, and a session without a poll function fails before any
    // result.
    const FailureCase cases[] = {
        {"start step throws", []() -> WalletPollingSession { throw ConnectivityException("offline"); }, 1},
        {"poll throws",
         [] {
             return makeSession(result(WalletPollState::SCAN_PENDING, 100),
                                         []() -> WalletPollResult { throw ConnectivityException("offline"); });
         },
         2},
        {"no poll function", [] { return makeSession(result(WalletPollState::SCAN_PENDING), nullptr); }, 1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        WalletPollEngine engine;
        engine.setStartStep(c.startStep);
        engine.start(log.sink());
        ASSERT_TRUE(log.waitFor(c.events));
        engine.stop();
        const auto events = log.events();
        ASSERT_EQ(events.size(), c.events);
        EXPECT_EQ(events.back().kind, Kind::Failed);
        try {
            engine.rethrowError();
            ADD_FAILURE() << "nothing rethrown";
        } catch (const ConnectivityException& e) {
            EXPECT_EQ(e.message(), "offline");
        } catch (const std::runtime_error& e) {
            // The missing poll function is stored as a std::runtime_error with this text.
            EXPECT_STREQ(e.what(), "Wallet polling callback is not configured");
        }
    }
}

TEST(WalletPollEngine, NoErrorRethrowsNothing) {
    WalletPollEngine engine;
    // A fresh engine has no stored error, so rethrowError returns normally.
    EXPECT_NO_THROW(engine.rethrowError());
}

// The user cancels while the service call is under way. Whatever the call then ends with (the user's
// confirmation, or the cancellation that the stop makes of it) completes nothing and reports nothing.
TEST(WalletPollEngine, StopDuringAPollInFlightCompletesAndReportsNothing) {
    // In the first case the blocked poll later returns AUTHENTICATED; in the second it throws
    // UserCancelledException, standing for a call the stop cancelled.
    struct Case {
        const char* name;
        bool stopEndsTheCall;
    };
    for (const Case c : {Case{"the call returns", false}, Case{"the stop ends the call", true}}) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        bool inPoll = false;
        bool release = false;
        std::atomic<int> successes{0};
        EventLog log;
        WalletPollEngine engine;
        engine.setStartStep([&] {
            // The poll marks itself as entered, then blocks until the test sets release.
            auto poll = [&] {
                std::unique_lock lock(mutex);
                inPoll = true;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
                if (c.stopEndsTheCall) {
                    throw UserCancelledException();
                }
                return result(WalletPollState::AUTHENTICATED);
            };
            return makeSession(result(WalletPollState::SCAN_PENDING, 100), poll, [&] { ++successes; });
        });
        engine.start(log.sink());
        {
            std::unique_lock lock(mutex);
            // Waits until the engine is inside the poll before stopping it.
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inPoll; }));
        }
        // stop is called on its own thread, leaving this one free to release the blocked poll once
        // stopping() is true.
        std::thread cancel([&] { engine.stop(); });
        const auto limit = Clock::now() + 10s;
        // Releasing only after stopping() turns true makes the poll's outcome arrive after the
        // stop began, the order this test is about.
        while (!engine.stopping() && Clock::now() < limit) {
            std::this_thread::yield();
        }
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        cancel.join();
        // The success step never ran, only Result events (the first result) were reported, and the
        // cancellation left no error to rethrow.
        EXPECT_EQ(successes, 0);
        for (const auto& event : log.events()) {
            EXPECT_EQ(event.kind, Kind::Result);
        }
        EXPECT_NO_THROW(engine.rethrowError());
    }
}

TEST(WalletPollEngine, ReportsOfASessionStoppedByARestartAreStale) {
    EventLog log;
    WalletPollEngine engine;
    // The first session succeeds at once.
    engine.setStartStep([] {
        return makeSession(result(WalletPollState::AUTHENTICATED), [] { return result(WalletPollState::AUTHENTICATED); });
    });
    engine.start(log.sink());
    ASSERT_TRUE(log.waitFor(1));
    // The refresh: the old success is still queued for the GUI thread when the new session starts.
    engine.stop();
    // reset between the sessions, as a refresh does, before a new start step is set.
    engine.reset();
    engine.setStartStep([] {
        return makeSession(result(WalletPollState::SCAN_PENDING, 100),
                                    [] { return result(WalletPollState::EXPIRED); });
    });
    engine.start(log.sink());
    // Three events: the old Succeeded, then the new session's first result and its EXPIRED.
    ASSERT_TRUE(log.waitFor(3));
    engine.stop();
    const auto events = log.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::Succeeded);
    // isCurrent tells the stopped session's events apart, so the GUI can drop the old success
    // still queued.
    EXPECT_FALSE(engine.isCurrent(events[0]));
    EXPECT_TRUE(engine.isCurrent(events[1]));
    EXPECT_TRUE(engine.isCurrent(events[2]));
    EXPECT_EQ(events[2].result.state, WalletPollState::EXPIRED);
}

}  // namespace
