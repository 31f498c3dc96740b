#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "backend/SignHashData.h"
#include "backend/auth_calls.h"

namespace tavo::ui {

// What an operation's start step opened at the service: the first poll's result, how to poll again,
// the step that completes the operation once the user has confirmed in the wallet app, and, when the
// start step learnt them, the documents being signed.
struct WalletPollingSession {
    WalletPollResult first;
    std::function<WalletPollResult()> poll;
    std::function<void()> success;
    std::optional<std::vector<SignHashData>> documents;
};

// The poll thread behind the wallet dialog, without any window: it runs the start step, polls at the
// service's pace and runs the success step, and reports through a sink called on the poll thread. Its
// service calls are its owner's: stopping the thread also ends the call it is in. Every
// report carries the generation of the session that made it, so reports of a stopped session that are
// still on their way can be told apart and dropped. All members except the sink's calls run on the
// owner's (GUI) thread.
class WalletPollEngine {
public:
    enum class EventKind { Result, Succeeded, Failed };
    struct Event {
        EventKind kind = EventKind::Result;
        std::uint64_t generation = 0;
        WalletPollResult result;  // Result only
        // With the session's first Result, when its start step brought a document list.
        std::optional<std::vector<SignHashData>> documents;
    };
    using Sink = std::function<void(Event)>;
    using StartStep = std::function<WalletPollingSession()>;

    static constexpr int kDefaultIntervalMs = 1000;
    static constexpr int kMinimumIntervalMs = 100;

    WalletPollEngine() = default;
    ~WalletPollEngine();
    WalletPollEngine(const WalletPollEngine&) = delete;
    WalletPollEngine& operator=(const WalletPollEngine&) = delete;

    // Only while no thread runs.
    void setStartStep(StartStep step);
    bool hasSteps() const { return static_cast<bool>(startStep_) || static_cast<bool>(poll_); }

    // Starts a new session's thread unless one exists or there is nothing to run. Throws
    // std::system_error when no thread can be made.
    void start(Sink sink);
    // Stops the thread, ending the service call it may be in, and waits for it.
    void stop();
    // After stop(): forgets the session, so that the next start runs the start step again.
    void reset();

    // The generation of the latest started session; reports of any other are stale.
    std::uint64_t generation() const { return generation_; }
    bool isCurrent(const Event& event) const { return event.generation == generation_; }
    bool stopping() const { return stop_.stop_requested(); }

    void markScanned() { scanned_.store(true); }
    bool scanned() const { return scanned_.load(); }
    // The interval learnt from the first result; read it while no thread runs.
    int pollInterval() const { return interval_; }

    void setError(std::exception_ptr error);
    // Rethrows the stored failure unchanged; returns when there is none.
    void rethrowError() const;

private:
    void pollLoop(Sink sink, std::uint64_t generation, std::stop_token stop);
    // Handles one result; false when the loop is to end.
    bool handleResult(const WalletPollResult& result, const Sink& sink, std::uint64_t generation,
                      const std::stop_token& stop, std::optional<std::vector<SignHashData>> documents);
    bool runSuccessStep(const Sink& sink, std::uint64_t generation, const std::stop_token& stop);
    // Inside a catch block: stores the exception being handled and reports the failure.
    void failCurrent(const Sink& sink, std::uint64_t generation, const std::stop_token& stop);
    bool waitForWake(const std::stop_token& stop);

    StartStep startStep_;
    // Written by the poll thread in its start phase; the owner reads or resets them after the join.
    std::function<WalletPollResult()> poll_;
    std::function<void()> success_;
    int interval_ = kDefaultIntervalMs;

    std::thread thread_;
    // One per session; requested by stop().
    std::stop_source stop_;
    std::atomic<bool> wake_{false};
    std::atomic<bool> scanned_{false};
    std::uint64_t generation_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::exception_ptr error_;
};

// The thread's wait after a result asking for `delayMs`: the service's delay, never below the minimum,
// or the current interval when it asks for none.
int nextPollInterval(int currentMs, int delayMs);

}  // namespace tavo::ui
