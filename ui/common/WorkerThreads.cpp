/*
 * Counts detached worker threads in one process-wide register so that shut-down can wait for them.
 * startWorker raises the count before the thread exists, and each thread lowers it as its last
 * step, waking the waiters when the count reaches zero.
 */
#include "ui/common/WorkerThreads.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "core/FileLogger.h"

namespace tavo::ui {
namespace {

struct Register {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
};

// Never destroyed: a worker still running at process exit must find it.
Register& workers() {
    static auto* instance = new Register;
    return *instance;
}

}  // namespace

void startWorker(std::function<void()> work) {
    Register& reg = workers();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        // Counted before the thread starts, so a waitForWorkers call made right after cannot miss
        // it.
        ++reg.running;
    }
    try {
        std::thread([&reg, work = std::move(work)]() mutable {
            try {
                // Moved into a local so the work and its captures are destroyed inside the try,
                // before the count drops and a waiter is released.
                auto job = std::move(work);
                job();
            } catch (const std::exception& e) {
                FileLogger::log(std::string("Worker thread ended with an exception: ") + e.what(), LogLevel::ERROR);
            } catch (...) {
                FileLogger::log("Worker thread ended with an unknown exception", LogLevel::ERROR);
            }
            std::lock_guard<std::mutex> lock(reg.mutex);
            if (--reg.running == 0) reg.idle.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(reg.mutex);
        if (--reg.running == 0) reg.idle.notify_all();
        throw;
    }
}

bool waitForWorkers(std::chrono::milliseconds limit) {
    Register& reg = workers();
    std::unique_lock<std::mutex> lock(reg.mutex);
    // The predicate guards against spurious wake-ups and returns at once when nothing runs; a zero
    // limit only reports whether the count is zero.
    return reg.idle.wait_for(lock, limit, [&reg] { return reg.running == 0; });
}

std::size_t runningWorkers() {
    Register& reg = workers();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.running;
}

}  // namespace tavo::ui
