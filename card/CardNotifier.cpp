/*
 * Hands card events from the posting thread to the observers on a thread of the notifier's own. A
 * post appends to the queue and sets a wake flag under a separate mutex before signalling. The
 * thread drains the whole queue, then delivers each event to every observer in turn, then sleeps
 * until the next post or until the destructor sets the quit flag.
 */
#include "card/CardNotifier.h"

#include <algorithm>
#include <utility>

#include "card/CardObserver.h"

// thread_ is the last member declared, so every mutex, flag and container is already built when
// the thread starts running threadMain.
CardNotifier::CardNotifier() : thread_([this] { threadMain(); }) {}

CardNotifier::~CardNotifier() {
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    wakeCondition_.notify_one();
    thread_.join();
}

void CardNotifier::addObserver(CardObserver* observer) {
    std::lock_guard lock(observerMutex_);
    observers_.push_back(observer);
}

void CardNotifier::removeObserver(CardObserver* observer) {
    std::lock_guard lock(observerMutex_);
    // Only the first occurrence is erased; addObserver does not check for duplicates, so an
    // observer added twice hears each event twice and needs two removals.
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) {
        observers_.erase(it);
    }
}

void CardNotifier::postInserted(uint64_t readerId) { post({CardEvent::Type::Inserted, readerId, nullptr}); }

void CardNotifier::postRecognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) {
    post({CardEvent::Type::Recognized, readerId, std::move(cert)});
}

void CardNotifier::postReadFailed(uint64_t readerId) { post({CardEvent::Type::ReadFailed, readerId, nullptr}); }

void CardNotifier::postEjected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) {
    post({CardEvent::Type::Ejected, readerId, std::move(cert)});
}

void CardNotifier::post(CardEvent event) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(event));
    }
    {
        std::lock_guard lock(wakeMutex_);
        wake_ = true;
    }
    wakeCondition_.notify_one();
}

void CardNotifier::threadMain() {
    for (;;) {
        notifyObservers();
        std::unique_lock lock(wakeMutex_);
        // The predicate makes a post that landed before this wait began, or a spurious wake-up,
        // harmless, because wake_ stays set until the loop clears it.
        wakeCondition_.wait(lock, [this] { return wake_ || quit_; });
        if (quit_) {
            return;
        }
        wake_ = false;
    }
}

void CardNotifier::notifyObservers() {
    std::deque<CardEvent> events;
    {
        std::lock_guard lock(queueMutex_);
        // Swapping out the queue lets posts continue while observers run, since the queue lock is
        // not held during callbacks.
        events.swap(queue_);
    }
    if (events.empty()) {
        return;
    }
    // Holding the observer lock for the whole batch means removeObserver blocks until any delivery
    // in progress ends, and it is not called again after removal returns.
    std::lock_guard lock(observerMutex_);
    for (const CardEvent& event : events) {
        for (CardObserver* observer : observers_) {
            switch (event.type) {
                case CardEvent::Type::Inserted:
                    observer->inserted(event.readerId);
                    break;
                case CardEvent::Type::Recognized:
                    observer->recognized(event.readerId, event.certificate);
                    break;
                case CardEvent::Type::ReadFailed:
                    observer->readFailed(event.readerId);
                    break;
                case CardEvent::Type::Ejected:
                    // An empty certificate selects the one-argument overload.
                    if (event.certificate) {
                        observer->ejected(event.readerId, event.certificate);
                    } else {
                        observer->ejected(event.readerId);
                    }
                    break;
            }
        }
    }
}
