#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CardObserver;
class TavoCertificate;

// The process-wide card manager: watches the PC/SC readers, recognises eID cards, reads their
// authentication certificate and signs with the card that holds a given certificate.
class CardMgr {
public:
    // Results of getPinpadState.
    static constexpr int kNoPinpad = 0;
    static constexpr int kPinpad = 1;
    static constexpr int kNotPresent = 2;

    // The single manager, built on first use and destroyed at process exit; the replacement instead
    // while a test has set one.
    static CardMgr& instance();
    // Test hook: instance() answers replacement until called again with nullptr. Set it while no
    // worker thread uses the card manager.
    static void replaceInstance(CardMgr* replacement);

    CardMgr(const CardMgr&) = delete;
    CardMgr& operator=(const CardMgr&) = delete;

    // Opens the PC/SC context, loads the PKCS#11 module and starts the watcher; false when PC/SC is
    // unavailable.
    virtual bool start() = 0;
    // Cancels the watcher's wait, waits for it to end, unloads the PKCS#11 module and forgets every
    // reader.
    virtual void stop() = 0;
    // Certificates of the recognised cards, in reader-name order.
    virtual std::vector<std::shared_ptr<const TavoCertificate>> certificates() const = 0;
    // kPinpad or kNoPinpad for the reader that holds cert, kNotPresent when none does.
    virtual int getPinpadState(std::shared_ptr<const TavoCertificate> cert) const = 0;
    // Signs the raw digest with the card that holds cert, after a login with pin. Throws the card
    // exceptions of the error model; UserCancelledException when no reader holds cert.
    virtual std::string signHash(std::shared_ptr<const TavoCertificate> cert, std::string_view hash,
                                 std::string_view pin) = 0;
    // As signHash, with the PIN typed on the reader's PIN pad.
    virtual std::string signHashPinpad(std::shared_ptr<const TavoCertificate> cert, std::string_view hash) = 0;
    virtual bool isPresent(std::shared_ptr<const TavoCertificate> cert) const = 0;
    // Observers are called in registration order; a duplicate registration is called twice.
    virtual void addObserver(CardObserver* observer) = 0;
    // Removes the first registration of observer; does nothing when there is none.
    virtual void removeObserver(CardObserver* observer) = 0;

protected:
    CardMgr() = default;
    // Never destroyed through the interface.
    ~CardMgr() = default;
};

// Starts the card manager unless it runs already; false while it cannot (PC/SC not answering). PC/SC
// may come up after the program, so a failed start is logged and tried again at the next call: at
// start-up, whenever a flow needs the cards, and from the insert-card dialog while it waits.
bool ensureCardManagerStarted();
