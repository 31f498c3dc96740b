#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/Code.h"

class TavoCertificate;

// The hand-back record a requester waits on. The state machine keeps a shared reference until it
// completes the request, so a requester that stops waiting may let go of its own at any time.
template <typename Result>
struct RequestResult {
    std::mutex mutex;
    std::condition_variable condition;
    bool ready = false;
    Result result{};
};

using CertificateRequestResult = RequestResult<std::variant<std::shared_ptr<const TavoCertificate>, Code>>;
using CodeRequestResult = RequestResult<Code>;
using SignaturesRequestResult = RequestResult<std::variant<std::vector<std::string>, Code>>;

// Stores the result and marks the holder ready under its mutex, then wakes one waiter.
template <typename Result, typename Value>
void fulfilRequest(RequestResult<Result>& holder, Value&& value) {
    {
        std::lock_guard lock(holder.mutex);
        holder.result = std::forward<Value>(value);
        holder.ready = true;
    }
    holder.condition.notify_one();
}
