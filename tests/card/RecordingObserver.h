#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "card/CardObserver.h"

namespace tavo::test {

// One observed card event, as the tests compare them.
struct SeenEvent {
    std::string kind;  // "inserted", "recognized", "readFailed", "ejected"
    uint64_t readerId = 0;
    std::shared_ptr<const TavoCertificate> cert;
};

// Records every card event and lets a test wait for a number of them.
class RecordingObserver : public CardObserver {
public:
    void inserted(uint64_t readerId) override { add({"inserted", readerId, nullptr}); }
    void recognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override {
        add({"recognized", readerId, std::move(cert)});
    }
    void readFailed(uint64_t readerId) override { add({"readFailed", readerId, nullptr}); }
    void ejected(uint64_t readerId) override { add({"ejected", readerId, nullptr}); }
    void ejected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override {
        add({"ejected", readerId, std::move(cert)});
    }

    // Waits until at least count events were seen or the time-out passed; returns what was seen.
    std::vector<SeenEvent> waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
        return events_;
    }

    std::vector<SeenEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Kinds of the events seen so far, e.g. "inserted recognized".
    std::string kinds() {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const SeenEvent& e : events_) {
            text += (text.empty() ? "" : " ") + e.kind;
        }
        return text;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    void add(SeenEvent event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SeenEvent> events_;
};

}  // namespace tavo::test
