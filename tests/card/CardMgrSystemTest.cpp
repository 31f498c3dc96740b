// The card manager against the real pcscd with the vpcd readers that scripts/test starts, software
// cards in them and the stand-in card module.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "card/CardMgrImpl.h"
#include "card/Pkcs11MgrImpl.h"
#include "card/TavoCertificate.h"
#include "standins/soft-card/SoftCard.h"
#include "tests/card/CardTestSupport.h"
#include "tests/card/RecordingObserver.h"
#include "tests/support/SoftCardReaders.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::SoftCard;

namespace {

// The two vpcd readers, in the order the manager reads them.
constexpr char kFirst[] = "Virtual PCD 00 00";
// The soft card for the first reader connects to this port; the second reader's port is the next
// one.
constexpr uint16_t kFirstPort = tavo::standin::kVpcdFirstPort;
constexpr char kSecond[] = "Virtual PCD 00 01";
constexpr uint16_t kSecondPort = tavo::standin::kVpcdFirstPort + 1;

// The system's PC/SC, telling the test when the watcher is blocked in its wait.
class WatchedPcsc : public tavo::platform::Pcsc {
public:
    // Every call is forwarded unchanged to the system PC/SC; only getStatusChange adds
    // bookkeeping.
    LONG establishContext(SCARDCONTEXT* c) override { return real().establishContext(c); }
    LONG releaseContext(SCARDCONTEXT c) override { return real().releaseContext(c); }
    LONG isValidContext(SCARDCONTEXT c) override { return real().isValidContext(c); }
    LONG cancel(SCARDCONTEXT c) override { return real().cancel(c); }
    LONG listReaders(SCARDCONTEXT c, std::vector<std::string>& names) override { return real().listReaders(c, names); }
    LONG getStatusChange(SCARDCONTEXT c, DWORD timeout, SCARD_READERSTATE* s, DWORD n) override {
        // A zero timeout returns at once instead of blocking, so it is neither counted nor flagged
        // as a wait.
        if (timeout == 0) {
            return real().getStatusChange(c, timeout, s, n);
        }
        // The count goes up before waiting_ is set, so a test that sees waiting_ together with
        // waits_ > count knows a new blocking wait has begun.
        ++waits_;
        waiting_ = true;
        LONG rv = real().getStatusChange(c, timeout, s, n);
        // Cleared as soon as pcscd answers, so waiting_ is true only while the watcher is inside
        // the call.
        waiting_ = false;
        return rv;
    }
    LONG locateCardsByAtr(SCARDCONTEXT c, const tavo::platform::AtrMask* m, DWORD mn, SCARD_READERSTATE* s,
                          DWORD n) override {
        return real().locateCardsByAtr(c, m, mn, s, n);
    }

    // Waits until the watcher has entered a wait after the given number of waits.
    bool waitsAfter(int count, std::chrono::milliseconds limit = 10s) {
        // Checks every 5ms. Passing waits() - 1 is already met by the wait in progress, so the
        // call then only waits for the watcher to be blocked again; passing waits() needs a fresh
        // wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!(waiting_ && waits_ > count)) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        // The call is on its way into pcscd; give it a moment to arrive there.
        std::this_thread::sleep_for(50ms);
        return true;
    }
    int waits() const { return waits_; }

private:
    // All forwarding goes to the process-wide system PC/SC.
    static tavo::platform::Pcsc& real() { return tavo::platform::systemPcsc(); }
    // Both fields are atomic because the watcher thread writes them while the test thread reads
    // them.
    std::atomic<int> waits_{0};
    std::atomic<bool> waiting_{false};
};

class CardMgrSystemTest : public ::testing::Test {
protected:
    // The observer is registered once every member exists, before any test starts the watcher, so
    // no event can be missed.
    CardMgrSystemTest() : p11(TAVO_STANDIN_CARD_MODULE), mgr(pcsc, p11, 100ms) { mgr.addObserver(&observer); }

    void SetUp() override {
        // Each attempt opens its own user-scope context, lists the readers and releases it again.
        // The check passes once the second vpcd reader's name is listed.
        ASSERT_TRUE(eventually([] {
            std::vector<std::string> names;
            SCARDCONTEXT c = 0;
            if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &c) != SCARD_S_SUCCESS) {
                return false;
            }
            tavo::platform::systemPcsc().listReaders(c, names);
            SCardReleaseContext(c);
            return std::find(names.begin(), names.end(), kSecond) != names.end();
        })) << "pcscd with the vpcd readers is not running (scripts/test starts it)";
        // pcscd notices the card of the test before at its next poll.
        ASSERT_TRUE(eventually([] { return !cardIn(kFirst) && !cardIn(kSecond); }))
            << "a card was left in a vpcd reader";
    }

    // Stops the watcher while the observer is still registered. Members are destroyed after this
    // body, observer before mgr, so the observer must not be reachable by then.
    ~CardMgrSystemTest() override {
        mgr.stop();
        mgr.removeObserver(&observer);
    }

    void startAndSettle() {
        // Taking the count before start makes waitsAfter return only once the new watcher has
        // blocked in a wait of its own.
        const int before = pcsc.waits();
        ASSERT_TRUE(mgr.start());
        ASSERT_TRUE(pcsc.waitsAfter(before));
    }

    // Puts a card into a reader and waits until pcscd has seen it.
    std::unique_ptr<SoftCard> insert(uint16_t port, const char* reader, std::vector<uint8_t> atr) {
        // The card sits in the reader for as long as this SoftCard lives, connected to the
        // reader's port with the given ATR.
        auto card = std::make_unique<SoftCard>(port, std::move(atr));
        EXPECT_TRUE(eventually([&] { return cardIn(reader); })) << reader;
        return card;
    }

    static void remove(std::unique_ptr<SoftCard>& card, const char* reader) {
        // Destroying the SoftCard takes the card out; the wait then holds until pcscd no longer
        // reports it.
        card.reset();
        EXPECT_TRUE(eventually([&] { return !cardIn(reader); })) << reader;
    }

    // Members are built in declaration order, so cards sets the profile and module environment
    // variables before p11 loads the card module.
    VpcdLock lock;
    CardProfiles cards;
    WatchedPcsc pcsc;
    Pkcs11MgrImpl p11;
    CardMgrImpl mgr;
    RecordingObserver observer;
};

TEST_F(CardMgrSystemTest, InsertedCardIsRecognisedWithItsCertificateAndRemovalEjectsIt) {
    TestCert cert = cards.add("second", kSecond, KeyType::Rsa2048);
    startAndSettle();
    auto card = insert(kSecondPort, kSecond, tavo::standin::eidAtr());
    // The insertion and the recognition come as two separate events from the same reader.
    auto events = observer.waitFor(2);
    ASSERT_EQ(observer.kinds(), "inserted recognized");
    EXPECT_EQ(events[1].cert->der, cert.der());
    EXPECT_EQ(events[0].readerId, events[1].readerId);
    // A 32-byte digest makes verifiesWith check the RSA signature as SHA-256.
    const std::string hash = hashOfSize(32);
    EXPECT_TRUE(verifiesWith(cert.der(), hash, mgr.signHash(events[1].cert, hash, "1234")));

    remove(card, kSecond);
    events = observer.waitFor(3);
    ASSERT_EQ(observer.kinds(), "inserted recognized ejected");
    // The ejection carries the same certificate the recognition reported, and the manager no
    // longer lists it.
    EXPECT_TRUE(events[2].cert->equals(events[1].cert));
    EXPECT_TRUE(mgr.certificates().empty());
}

TEST_F(CardMgrSystemTest, CardPresentAtStartIsRecognised) {
    TestCert cert = cards.add("second", kSecond);
    // The card is already in before start, so the first scan, not a change event, must find it.
    auto card = insert(kSecondPort, kSecond, tavo::standin::eidAtr());
    ASSERT_TRUE(mgr.start());
    ASSERT_TRUE(eventually([&] { return mgr.certificates().size() == 1; }));
    EXPECT_EQ(mgr.certificates().at(0)->der, cert.der());
}

TEST_F(CardMgrSystemTest, OtherCardIsOnlyInserted) {
    cards.add("second", kSecond);
    startAndSettle();
    auto card = insert(kSecondPort, kSecond, tavo::standin::otherAtr());
    observer.waitFor(1);
    // Waiting for the watcher to block again after the insertion means any recognition would
    // already have been reported.
    const int waits = pcsc.waits();
    ASSERT_TRUE(pcsc.waitsAfter(waits - 1));
    EXPECT_EQ(observer.kinds(), "inserted");
    const int beforeRemoval = pcsc.waits();
    remove(card, kSecond);
    // A fresh wait after removal shows the watcher has handled it; a card that was never
    // recognised gives no ejection.
    ASSERT_TRUE(pcsc.waitsAfter(beforeRemoval));
    EXPECT_EQ(observer.kinds(), "inserted");
}

// The first reader's card is swapped while the watcher reads a slow card in the second reader: the
// next wait sees nothing but the reader's event counter.
TEST_F(CardMgrSystemTest, CardSwappedWhileTheWatcherIsBusyIsEjectedAndTheNewOneRecognised) {
    TestCert first = cards.add("first", kFirst);
    tavo::standin::CardProfile slow;
    // A 3000ms read delay keeps the watcher busy in the second reader while the first reader's
    // card is swapped.
    slow.readDelayMs = 3000;
    cards.add("second", kSecond, KeyType::P256, slow);
    startAndSettle();
    auto firstCard = insert(kFirstPort, kFirst, tavo::standin::eidAtr());
    ASSERT_TRUE(eventually([&] { return mgr.certificates().size() == 1; }));
    ASSERT_TRUE(pcsc.waitsAfter(pcsc.waits() - 1));
    observer.clear();

    auto secondCard = insert(kSecondPort, kSecond, tavo::standin::eidAtr());
    // The module leaves a "reading" file in the profile folder while it reads, so the swap below
    // happens during the slow read.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(cards.folder("second") / "reading"); }));
    remove(firstCard, kFirst);
    // The new profile has a P384 key, so its certificate differs from the first card's.
    TestCert replacement = cards.add("first", kFirst, KeyType::P384);
    firstCard = insert(kFirstPort, kFirst, tavo::standin::eidAtr());

    std::optional<SeenEvent> ejected;
    std::optional<SeenEvent> recognizedAfter;
    // Rescans every event on each poll. It keeps the last ejection with a certificate and a later
    // recognition from the same reader, resetting both first so that stale results do not carry
    // over.
    auto swapSeen = [&] {
        ejected.reset();
        recognizedAfter.reset();
        for (const SeenEvent& e : observer.events()) {
            if (e.kind == "ejected" && e.cert) {
                ejected = e;
            } else if (ejected && e.kind == "recognized" && e.readerId == ejected->readerId) {
                recognizedAfter = e;
            }
        }
        return ejected && recognizedAfter;
    };
    // Twenty seconds leaves room for the 3000ms read plus the watcher's rescans.
    ASSERT_TRUE(eventually(swapSeen, 20s)) << observer.kinds();
    EXPECT_EQ(ejected->cert->der, first.der());
    EXPECT_EQ(recognizedAfter->cert->der, replacement.der());
    EXPECT_TRUE(mgr.isPresent(recognizedAfter->cert));
    EXPECT_FALSE(mgr.isPresent(ejected->cert));
}

TEST_F(CardMgrSystemTest, StopDuringTheWaitReturnsPromptlyAndStartWatchesAgain) {
    TestCert cert = cards.add("second", kSecond);
    startAndSettle();
    const auto before = std::chrono::steady_clock::now();
    // The watcher is blocked in a wait when stop is called; the stop must still end within two
    // seconds.
    mgr.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    // A second start on the same manager must block in a new wait and go on reporting cards.
    startAndSettle();
    auto card = insert(kSecondPort, kSecond, tavo::standin::eidAtr());
    ASSERT_TRUE(eventually([&] { return mgr.certificates().size() == 1; }));
    EXPECT_EQ(mgr.certificates().at(0)->der, cert.der());
}

}  // namespace
