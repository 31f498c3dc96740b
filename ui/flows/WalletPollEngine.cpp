/*
 * Runs one polling session per start() on its own thread. The thread runs the start step once,
 * unless an earlier session left a poll function. It then waits for the interval or a wake, polls,
 * and passes each result to handleResult, which reports to the sink and decides whether to go on.
 * stop() requests the session's stop token and raises wake_ under the mutex, then joins the
 * thread. A failure in the start step, a poll or the success step is stored as the error and
 * reported as Failed, unless a stop was requested. Each thread carries the generation it was
 * started with.
 */
#include "ui/flows/WalletPollEngine.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "backend/HttpTransport.h"

namespace tavo::ui {

// Example: current 1000 and delay 50 give 100 (the minimum), delay 2500 gives 2500, and a delay of
// 0 or less keeps 1000.
int nextPollInterval(int currentMs, int delayMs) {
    return delayMs > 0 ? std::max(WalletPollEngine::kMinimumIntervalMs, delayMs) : currentMs;
}

WalletPollEngine::~WalletPollEngine() { stop(); }

void WalletPollEngine::setStartStep(StartStep step) { startStep_ = std::move(step); }

// A joinable thread means a session was started and not yet stopped, since stop() joins, so a
// second start is ignored.
void WalletPollEngine::start(Sink sink) {
    if (thread_.joinable() || !hasSteps()) {
        return;
    }
    // A fresh stop_source is needed because the previous one stays requested once stop() ran, and
    // clearing wake_ drops the wake that stop() left behind.
    stop_ = std::stop_source();
    wake_.store(false);
    ++generation_;
    thread_ = std::thread(&WalletPollEngine::pollLoop, this, std::move(sink), generation_, stop_.get_token());
}

void WalletPollEngine::stop() {
    {
        // Set under the mutex: the thread tests the flags under it before it waits, so no stop is missed.
        std::lock_guard lock(mutex_);
        stop_.request_stop();
        wake_.store(true);
    }
    condition_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Without poll_, the next pollLoop runs the start step again instead of resuming with the old poll
// function; these fields are unguarded, so this must follow the join in stop().
void WalletPollEngine::reset() {
    {
        std::lock_guard lock(mutex_);
        error_ = nullptr;
    }
    poll_ = nullptr;
    success_ = nullptr;
    interval_ = kDefaultIntervalMs;
}

void WalletPollEngine::setError(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

// Copied under the lock and rethrown after it is released.
void WalletPollEngine::rethrowError() const {
    std::exception_ptr error;
    {
        std::lock_guard lock(mutex_);
        error = error_;
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void WalletPollEngine::pollLoop(Sink sink, std::uint64_t generation, std::stop_token stop) {
    // Kept for the whole loop, so the start step, every poll and the success step run under this
    // session's token.
    const HttpStopScope ownCalls(stop);
    try {
        int interval = std::max(kMinimumIntervalMs, interval_);
        auto poll = poll_;
        // A session restarted after stop() without reset() still has poll_, skips the start step
        // and goes straight to waiting and polling.
        if (!poll && startStep_) {
            WalletPollingSession session = startStep_();
            if (!session.poll) {
                throw std::runtime_error("Wallet polling callback is not configured");
            }
            poll = session.poll;
            poll_ = std::move(session.poll);
            success_ = std::move(session.success);
            // Example: interval_ 1000 with a first retryAfter of 0 stays 1000, while a retryAfter
            // of 3000 becomes the interval for this and later sessions.
            interval = std::max(kMinimumIntervalMs, nextPollInterval(interval_, session.first.retryAfter));
            interval_ = interval;
            if (!handleResult(session.first, sink, generation, stop, std::move(session.documents))) {
                return;
            }
        }
        if (!poll) {
            return;
        }
        while (!stop.stop_requested()) {
            {
                std::unique_lock lock(mutex_);
                // When wake_ is already set, the wait is skipped, so a stop raised between rounds
                // is not missed; otherwise the timeout is the normal poll pace.
                if (!wake_.load()) {
                    condition_.wait_for(lock, std::chrono::milliseconds(interval),
                                        [this, &stop] { return stop.stop_requested() || wake_.load(); });
                }
                wake_.store(false);
                if (stop.stop_requested()) {
                    break;
                }
            }
            // Polled outside the lock, so stop() can take the mutex and signal while the call
            // runs.
            const WalletPollResult result = poll();
            interval = nextPollInterval(interval, result.retryAfter);
            if (!handleResult(result, sink, generation, stop, std::nullopt)) {
                break;
            }
        }
    } catch (...) {
        failCurrent(sink, generation, stop);
    }
}

bool WalletPollEngine::handleResult(const WalletPollResult& result, const Sink& sink, std::uint64_t generation,
                                    const std::stop_token& stop, std::optional<std::vector<SignHashData>> documents) {
    if (result.state == WalletPollState::AUTHENTICATION_PENDING || result.state == WalletPollState::AUTHENTICATED) {
        markScanned();
    }
    if (result.state == WalletPollState::AUTHENTICATED) {
        runSuccessStep(sink, generation, stop);
        return false;
    }
    sink(Event{EventKind::Result, generation, result, std::move(documents)});
    // The expired result is reported, then the thread parks; polling resumes only when woken
    // without a stop.
    if (result.state == WalletPollState::EXPIRED) {
        return waitForWake(stop);
    }
    return true;
}

bool WalletPollEngine::runSuccessStep(const Sink& sink, std::uint64_t generation, const std::stop_token& stop) {
    // A user who cancelled while the last poll was under way must not have the operation completed.
    if (stop.stop_requested()) {
        return false;
    }
    if (success_) {
        try {
            success_();
        } catch (...) {
            failCurrent(sink, generation, stop);
            return false;
        }
    }
    sink(Event{EventKind::Succeeded, generation, {}, std::nullopt});
    return true;
}

// What a stopped session's calls throw (their stop ends them) is no failure: nobody waits for it.
void WalletPollEngine::failCurrent(const Sink& sink, std::uint64_t generation, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return;
    }
    setError(std::current_exception());
    sink(Event{EventKind::Failed, generation, {}, std::nullopt});
}

bool WalletPollEngine::waitForWake(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this, &stop] { return stop.stop_requested() || wake_.load(); });
    // Cleared so the next round waits its full interval again.
    wake_.store(false);
    return !stop.stop_requested();
}

}  // namespace tavo::ui
