#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <thread>

namespace tavo::test {

// Runs `call` on a thread of its own and waits at most `limit` for it to end; then runs `release`,
// which must free a call that is still stuck (by closing or resuming what it waits for), joins the
// thread and rethrows what the call threw. True when the call ended in time: a test of a hang fails
// instead of hanging.
inline bool endsWithin(std::chrono::milliseconds limit, const std::function<void()>& call,
                       const std::function<void()>& release = {}) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        done.set_value();
    });
    const bool inTime = ended.wait_for(limit) == std::future_status::ready;
    if (release) {
        release();
    }
    worker.join();
    if (error) {
        std::rethrow_exception(error);
    }
    return inTime;
}

}  // namespace tavo::test
