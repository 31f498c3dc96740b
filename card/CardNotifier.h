#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CardObserver;
class TavoCertificate;

// One card event waiting for delivery.
struct CardEvent {
    enum class Type { Inserted, Recognized, ReadFailed, Ejected };

    Type type;
    uint64_t readerId;
    // Empty for Inserted and ReadFailed, and for Ejected when the reader had no recognised card.
    std::shared_ptr<const TavoCertificate> certificate;
};

// Delivers card events to the observers on a thread of its own, so the watcher never waits for an
// observer. Events are delivered in the order they were posted.
class CardNotifier {
public:
    CardNotifier();
    // Ends and joins the thread; events still queued are dropped (at exit their observers may be gone).
    ~CardNotifier();
    CardNotifier(const CardNotifier&) = delete;
    CardNotifier& operator=(const CardNotifier&) = delete;

    void addObserver(CardObserver* observer);
    void removeObserver(CardObserver* observer);

    void postInserted(uint64_t readerId);
    void postRecognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert);
    void postReadFailed(uint64_t readerId);
    void postEjected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert);

private:
    void post(CardEvent event);
    void threadMain();
    void notifyObservers();

    std::mutex observerMutex_;
    std::vector<CardObserver*> observers_;
    std::mutex queueMutex_;
    std::deque<CardEvent> queue_;
    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool wake_ = false;
    bool quit_ = false;
    std::thread thread_;
};
