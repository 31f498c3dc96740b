#pragma once

#include <PCSC/winscard.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "card/CardMgr.h"
#include "card/CardNotifier.h"
#include "card/Pkcs11Mgr.h"
#include "platform/io/Pcsc.h"

// The card manager over PC/SC and the card's PKCS#11 module. A watcher thread waits for reader and
// card changes, reads the authentication certificate of every eID card and posts the events to the
// notifier. Lock order: the card-operation mutex before the reader-map mutex.
class CardMgrImpl final : public CardMgr {
public:
    // At most this many PC/SC reader states are passed to one call: the plug-and-play entry and nine
    // readers. Further readers are not watched until others go.
    static constexpr size_t kMaxReaderStates = 10;

    // retryPause: the pause after a failed wait before the watcher tries again.
    CardMgrImpl(tavo::platform::Pcsc& pcsc, Pkcs11Mgr& pkcs11,
                std::chrono::milliseconds retryPause = std::chrono::milliseconds(500));
    // Stops the watcher and releases the PC/SC context.
    ~CardMgrImpl();

    bool start() override;
    void stop() override;
    std::vector<std::shared_ptr<const TavoCertificate>> certificates() const override;
    int getPinpadState(std::shared_ptr<const TavoCertificate> cert) const override;
    std::string signHash(std::shared_ptr<const TavoCertificate> cert, std::string_view hash,
                         std::string_view pin) override;
    std::string signHashPinpad(std::shared_ptr<const TavoCertificate> cert, std::string_view hash) override;
    bool isPresent(std::shared_ptr<const TavoCertificate> cert) const override;
    void addObserver(CardObserver* observer) override;
    void removeObserver(CardObserver* observer) override;

private:
    struct ReaderState {
        std::shared_ptr<const TavoCertificate> certificate;  // empty while no card is recognised
        DWORD lastEventState = 0;                            // the current state of the next wait
        bool hasPinpad = false;
        bool pinpadKnown = false;
        std::optional<CK_SLOT_ID> pkcs11Slot;
    };

    struct ReaderMap {
        mutable std::mutex mutex;
        std::map<std::string, ReaderState> readers;  // by PC/SC reader name
    };

    static uint64_t readerId(const ReaderState& state);
    void addPnpRecord();
    void watcherThreadMain();
    bool waitForStatusChange();
    void rescanReaders();
    // A rescan that finds a card the waits have not reported yet (it came after the last wait
    // returned, or before the first) posts its insertion, so that its read's event follows it. This
    // is why a card already in its reader when the watcher starts is "inserted" before it is read:
    // the insert-card dialog turns its buttons off on "inserted" and waits for the read that follows;
    // a read that came first would leave it waiting, buttons off, until its read time-out.
    void postInsertionBeforeTheWait(const std::string& name, DWORD seen);
    void readCard(const std::string& name);
    // The reader's event counter now, which moves with every insertion and removal.
    std::optional<DWORD> eventCounter(const std::string& name);
    void reestablishContext();
    void stopWatcher();
    void releaseContext();
    // The slot of the reader that holds cert; UserCancelledException when none does.
    CK_SLOT_ID getSlot(const std::shared_ptr<const TavoCertificate>& cert) const;

    tavo::platform::Pcsc& pcsc_;
    Pkcs11Mgr& pkcs11_;
    const std::chrono::milliseconds retryPause_;

    ReaderMap map_;
    std::atomic<SCARDCONTEXT> context_{0};
    std::mutex cardOperationMutex_;
    std::mutex startStopMutex_;
    LONG lastStartFailure_ = SCARD_S_SUCCESS;  // of the latest start; under the start/stop mutex
    std::atomic<bool> running_{false};
    // Set by stop: the watcher ends at its next wait (and cuts its retry pause short).
    std::atomic<bool> stopping_{false};
    std::mutex exitMutex_;
    std::condition_variable exitCondition_;
    bool exited_ = false;
    std::thread watcher_;
    CardNotifier notifier_;
};
