#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "card/CardMgr.h"

namespace tavo::test {

// A card manager whose answers the test scripts, installed as CardMgr::instance() while it lives.
// Each signHash or signHashPinpad call takes the next scripted answer (a signature or an error); with
// no answer left it fails with a card error. Calls can be held at a gate to show a worker blocked in
// the card layer.
class FakeCardMgr : public CardMgr {
public:
    FakeCardMgr();
    ~FakeCardMgr();

    void answer(std::string signature);
    template <typename Exception>
    void fail(Exception error) {
        push(std::make_exception_ptr(std::move(error)));
    }
    // The next count calls fail with error.
    template <typename Exception>
    void failTimes(int count, const Exception& error) {
        for (int i = 0; i < count; ++i) {
            fail(error);
        }
    }

    // Calls wait at the gate until release(); releaseOne() lets one call through.
    void hold();
    void release();
    void releaseOne();
    // Waits until a call waits at the gate.
    bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until that many calls have returned.
    bool waitForCalls(int count, std::chrono::milliseconds limit = std::chrono::seconds(5));

    int calls() const;
    // The PIN of every signHash call, in order; what the card layer received.
    std::vector<std::string> pins() const;
    // The time of every call's start (PIN or PIN pad).
    std::vector<std::chrono::steady_clock::time_point> callTimes() const;

    void setPresent(bool present);
    void setCertificates(std::vector<std::shared_ptr<const TavoCertificate>> certificates);
    std::vector<CardObserver*> observers() const;
    // Calls event on every observer from another thread, as the notifier does, and waits for it.
    void notify(const std::function<void(CardObserver&)>& event);

    // The next count starts fail, as without PC/SC; until a start succeeds no card is known.
    void failStarts(int count);

    bool start() override;
    void stop() override {}
    std::vector<std::shared_ptr<const TavoCertificate>> certificates() const override;
    int getPinpadState(std::shared_ptr<const TavoCertificate> cert) const override;
    std::string signHash(std::shared_ptr<const TavoCertificate> cert, std::string_view hash,
                         std::string_view pin) override;
    std::string signHashPinpad(std::shared_ptr<const TavoCertificate> cert, std::string_view hash) override;
    bool isPresent(std::shared_ptr<const TavoCertificate> cert) const override;
    void addObserver(CardObserver* observer) override;
    void removeObserver(CardObserver* observer) override;

private:
    struct Answer {
        std::string signature;
        std::exception_ptr error;
    };
    void push(std::exception_ptr error);
    std::string take();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Answer> answers_;
    std::vector<std::string> pins_;
    std::vector<std::chrono::steady_clock::time_point> callTimes_;
    std::vector<std::shared_ptr<const TavoCertificate>> certificates_;
    std::vector<CardObserver*> observers_;
    int returned_ = 0;
    int held_ = 0;
    int passes_ = 0;
    bool holding_ = false;
    bool present_ = true;
    int startFailures_ = 0;
    bool started_ = true;
};

}  // namespace tavo::test
