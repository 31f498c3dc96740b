/*
 * startWorker runs a callable in the background, runningWorkers counts workers that have not yet
 * returned, and waitForWorkers waits up to a timeout and reports whether all have ended. The first
 * test blocks a worker on a shared future so the count and a timed-out wait can be seen before it
 * is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "ui/common/WorkerThreads.h"

using namespace std::chrono_literals;

TEST(WorkerThreadsTest, WaitHoldsWhileAWorkerRunsAndEndsWhenItReturns) {
    std::promise<void> release;
    // A shared_future is used so the lambda can hold its own copy.
    auto released = release.get_future().share();
    std::atomic<bool> done{false};
    tavo::ui::startWorker([released, &done] {
        released.wait();
        done = true;
    });
    EXPECT_EQ(tavo::ui::runningWorkers(), 1u);
    // The 50 ms wait must fail while the worker is still blocked.
    EXPECT_FALSE(tavo::ui::waitForWorkers(50ms));

    release.set_value();
    EXPECT_TRUE(tavo::ui::waitForWorkers(5s));
    EXPECT_TRUE(done);
    EXPECT_EQ(tavo::ui::runningWorkers(), 0u);
}

TEST(WorkerThreadsTest, AThrowingWorkerIsCountedOut) {
    tavo::ui::startWorker([] { throw std::runtime_error("worker failure"); });
    // A value that is not a std::exception must be counted out as well.
    tavo::ui::startWorker([] { throw 42; });
    EXPECT_TRUE(tavo::ui::waitForWorkers(5s));
}
