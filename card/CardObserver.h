#pragma once

#include <cstdint>
#include <memory>

class TavoCertificate;

// Receives the card manager's events. Called on the card manager's notifier thread while it holds its
// observer lock: an observer returns quickly, touches no window and never calls addObserver or
// removeObserver from inside a callback.
class CardObserver {
public:
    virtual ~CardObserver();

    // A card was put into a reader.
    virtual void inserted(uint64_t readerId) = 0;
    // The card's authentication certificate was read.
    virtual void recognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) = 0;
    // Reading the card's certificate failed.
    virtual void readFailed(uint64_t readerId) = 0;
    // A reader without a recognised card went away.
    virtual void ejected(uint64_t readerId) = 0;
    // A recognised card left its reader, its reader went away, or the reader now holds another card.
    virtual void ejected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) = 0;

protected:
    CardObserver() = default;
    CardObserver(const CardObserver&) = default;
    CardObserver& operator=(const CardObserver&) = default;
};
