/*
 * Scripted card manager, installed as the CardMgr instance for as long as it lives. Every signing
 * call goes through take(): it records the call, waits at the gate while holding_ is set, then
 * pops the next scripted answer, or fails with CardErrorException when none is left. One mutex
 * guards all the state. The single condition variable changed_ wakes both the calls waiting at the
 * gate and the test threads waiting in waitUntilHeld or waitForCalls. A test scripts answers, gate
 * and presence before the code under test calls.
 */
#include "tests/support/FakeCardMgr.h"

#include <algorithm>
#include <thread>

#include "card/CardObserver.h"
#include "core/TavoException.h"

namespace tavo::test {

FakeCardMgr::FakeCardMgr() { CardMgr::replaceInstance(this); }

FakeCardMgr::~FakeCardMgr() {
    // Opens the gate before uninstalling, so that a call still waiting in take() can finish.
    release();
    CardMgr::replaceInstance(nullptr);
}

void FakeCardMgr::answer(std::string signature) {
    std::lock_guard lock(mutex_);
    answers_.push_back({std::move(signature), nullptr});
}

void FakeCardMgr::push(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    answers_.push_back({"", std::move(error)});
}

void FakeCardMgr::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void FakeCardMgr::release() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        // Passes left over from this hold are cleared, so they cannot let calls through a later
        // hold.
        passes_ = 0;
    }
    changed_.notify_all();
}

void FakeCardMgr::releaseOne() {
    {
        std::lock_guard lock(mutex_);
        // Each pass lets exactly one waiting call through while holding. Passes given before calls
        // arrive are kept: two releaseOne() calls followed by two calls let both pass.
        ++passes_;
    }
    changed_.notify_all();
}

bool FakeCardMgr::waitUntilHeld(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // held_ counts the calls currently inside take() before their answer. Returns false when the
    // limit passes first.
    return changed_.wait_for(lock, limit, [this] { return held_ > 0; });
}

bool FakeCardMgr::waitForCalls(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // returned_ counts calls that took an answer, failed ones included.
    return changed_.wait_for(lock, limit, [this, count] { return returned_ >= count; });
}

int FakeCardMgr::calls() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(callTimes_.size());
}

std::vector<std::string> FakeCardMgr::pins() const {
    std::lock_guard lock(mutex_);
    return pins_;
}

std::vector<std::chrono::steady_clock::time_point> FakeCardMgr::callTimes() const {
    std::lock_guard lock(mutex_);
    return callTimes_;
}

void FakeCardMgr::setPresent(bool present) {
    std::lock_guard lock(mutex_);
    present_ = present;
}

void FakeCardMgr::setCertificates(std::vector<std::shared_ptr<const TavoCertificate>> certificates) {
    std::lock_guard lock(mutex_);
    certificates_ = std::move(certificates);
}

void FakeCardMgr::failStarts(int count) {
    std::lock_guard lock(mutex_);
    // With a count above zero, started_ is cleared, so certificates() stays empty until a start
    // succeeds. With failStarts(2), the first two start() calls return false and the third returns
    // true.
    startFailures_ = count;
    started_ = count == 0;
}

bool FakeCardMgr::start() {
    std::lock_guard lock(mutex_);
    if (startFailures_ > 0) {
        --startFailures_;
        return false;
    }
    started_ = true;
    return true;
}

std::vector<CardObserver*> FakeCardMgr::observers() const {
    std::lock_guard lock(mutex_);
    return observers_;
}

void FakeCardMgr::notify(const std::function<void(CardObserver&)>& event) {
    // event is captured by reference, which holds because the thread is joined before notify
    // returns. observers() copies the list under the lock, so handlers may add or remove observers
    // without deadlocking.
    std::thread notifier([this, &event] {
        for (CardObserver* observer : observers()) {
            event(*observer);
        }
    });
    notifier.join();
}

std::vector<std::shared_ptr<const TavoCertificate>> FakeCardMgr::certificates() const {
    std::lock_guard lock(mutex_);
    return started_ ? certificates_ : std::vector<std::shared_ptr<const TavoCertificate>>{};
}

int FakeCardMgr::getPinpadState(std::shared_ptr<const TavoCertificate>) const {
    std::lock_guard lock(mutex_);
    // The certificate is ignored; only the presence flag decides the result.
    return present_ ? kNoPinpad : kNotPresent;
}

std::string FakeCardMgr::take() {
    std::unique_lock lock(mutex_);
    // The time is taken before the gate, so callTimes() shows when a call began, not when it was
    // released.
    callTimes_.push_back(std::chrono::steady_clock::now());
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_ || passes_ > 0; });
    // A pass is consumed only while the gate is closed. After release(), calls go straight
    // through.
    if (holding_) {
        --passes_;
    }
    --held_;
    Answer next;
    if (!answers_.empty()) {
        next = std::move(answers_.front());
        answers_.pop_front();
    } else {
        // With no answer scripted, the call fails as a card error.
        next.error = std::make_exception_ptr(CardErrorException());
    }
    // Counted before the error is rethrown, so waitForCalls also sees failed calls.
    ++returned_;
    changed_.notify_all();
    lock.unlock();
    if (next.error) {
        std::rethrow_exception(next.error);
    }
    return next.signature;
}

std::string FakeCardMgr::signHash(std::shared_ptr<const TavoCertificate>, std::string_view, std::string_view pin) {
    {
        std::lock_guard lock(mutex_);
        // Recorded before take(), so pins() also lists calls still waiting at the gate.
        pins_.emplace_back(pin);
    }
    return take();
}

std::string FakeCardMgr::signHashPinpad(std::shared_ptr<const TavoCertificate>, std::string_view) { return take(); }

bool FakeCardMgr::isPresent(std::shared_ptr<const TavoCertificate>) const {
    std::lock_guard lock(mutex_);
    return present_;
}

void FakeCardMgr::addObserver(CardObserver* observer) {
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
}

void FakeCardMgr::removeObserver(CardObserver* observer) {
    std::lock_guard lock(mutex_);
    // Removes only the first entry for that observer. An unknown observer is ignored.
    const auto found = std::find(observers_.begin(), observers_.end(), observer);
    if (found != observers_.end()) {
        observers_.erase(found);
    }
}

}  // namespace tavo::test
