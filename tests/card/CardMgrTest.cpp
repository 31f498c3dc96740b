/*
 * Unit tests of CardMgrImpl over a fake PC/SC and the card module, with a recording observer
 * attached. Tests attach, insert, remove, swap and detach through FakePcsc. settle() waits until
 * the watcher is blocked in a wait again, so each change is made against a watcher that has
 * finished with the last one. They check the order of inserted, recognized, readFailed and ejected
 * events, the certificate list, pinpad state and signing. Other tests cover failed starts, context
 * re-establishment, the reader-state limit, restarts and stop.
 */
#include "card/CardMgrImpl.h"

#include <gtest/gtest.h>

#include <thread>

#include "card/Pkcs11MgrImpl.h"
#include "card/TavoCertificate.h"
#include "core/FileLogger.h"
#include "core/TavoException.h"
#include "standins/soft-card/SoftCard.h"
#include "tests/card/CardTestSupport.h"
#include "tests/card/FakePcsc.h"
#include "tests/card/RecordingObserver.h"
#include "tests/support/ProgramLog.h"

using namespace tavo::test;
using namespace std::chrono_literals;

namespace {

// Copies the eID ATR into the BYTE vector FakePcsc::insert takes; other() does the same for the
// non-eID ATR.
std::vector<BYTE> eid() {
    auto atr = tavo::standin::eidAtr();
    return {atr.begin(), atr.end()};
}

std::vector<BYTE> other() {
    auto atr = tavo::standin::otherAtr();
    return {atr.begin(), atr.end()};
}

// The 13-byte eID ATR with other bytes where its mask is zero.
std::vector<BYTE> eidShortMasked() {
    return {0x3B, 0x98, 0x55, 0x40, 0x66, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x77};
}

// A started card manager over the fake PC/SC and the stand-in card module.
class CardMgrTest : public ::testing::Test {
protected:
    // The 10ms interval is the pause that the unplugging test counts on, where 200ms makes 20
    // pauses.
    CardMgrTest() : p11(TAVO_STANDIN_CARD_MODULE), mgr(pcsc, p11, 10ms) { mgr.addObserver(&observer); }
    // stop runs before the observer is unregistered. After this body, observer is destroyed before
    // mgr.
    ~CardMgrTest() override {
        mgr.stop();
        mgr.removeObserver(&observer);
    }

    // A reader with an eID card whose certificate the module knows.
    TestCert cardIn(const std::string& reader, KeyType key = KeyType::P256) {
        // The profile folder is named after the reader, so the same reader gets the same folder
        // again, and a later add replaces its card.
        TestCert cert = cards.add(reader, reader, key);
        pcsc.attach(reader);
        pcsc.insert(reader, eid());
        return cert;
    }

    // Starts the manager and waits until the watcher waits for a change.
    void startAndSettle() {
        ASSERT_TRUE(mgr.start());
        settle();
    }
    void settle() {
        // The fake reports when the watcher is blocked in getStatusChange, so everything before
        // this point has been handled.
        ASSERT_TRUE(eventually([&] { return pcsc.waiting(); }));
    }

    CardProfiles cards;
    FakePcsc pcsc;
    Pkcs11MgrImpl p11;
    CardMgrImpl mgr;
    RecordingObserver observer;
};

TEST_F(CardMgrTest, BeforeStartNothingIsKnownAndStopReturnsAtOnce) {
    TestCert cert = cards.add("r", "Reader");
    // Builds a certificate object the manager has never seen.
    auto card = TavoCertificate::create(cert.der(), UINT32_MAX, {}, {});
    EXPECT_TRUE(mgr.certificates().empty());
    EXPECT_FALSE(mgr.isPresent(card));
    EXPECT_EQ(mgr.getPinpadState(card), CardMgr::kNotPresent);
    // Signing with a card that is not present is reported as a user cancellation.
    EXPECT_THROW(mgr.signHash(card, hashOfSize(32), "1234"), UserCancelledException);
    mgr.stop();
    // A manager that was never started never waited, and stopping it does not block.
    EXPECT_EQ(pcsc.waits(), 0);
}

// PC/SC may come up after the program: a failed start is retried, and the same failure again is not
// logged as an error again.
TEST_F(CardMgrTest, AStartWithoutPcscFailsAndOneAfterPcscCameUpWatches) {
    ASSERT_TRUE(FileLogger::instance().initialize());  // errors only
    // Every establishContext fails, so start cannot create its context.
    pcsc.failEstablish(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mgr.start());
    // Both failures reach stdout, but the log file must hold the message once: a repeat of the
    // same failure is not logged again.
    EXPECT_FALSE(mgr.start());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("PC/SC context unavailable for passive wait: 0x8010001D."),
              std::string::npos);
    EXPECT_EQ(occurrences(logText(), "PC/SC context unavailable"), 1u) << logText();

    pcsc.failEstablish(false);
    TestCert cert = cardIn("Reader");
    // After PC/SC comes up, the same manager starts normally.
    ASSERT_TRUE(mgr.start());
    auto events = observer.waitFor(2);
    // 19 is the length of "inserted recognized" (8 + 1 + 10 characters). Any events after these
    // two are allowed.
    ASSERT_EQ(observer.kinds().substr(0, 19), "inserted recognized");
    EXPECT_EQ(events[1].cert->der, cert.der());
}

TEST_F(CardMgrTest, InsertedCardIsRecognisedQueriedSignedWithAndEjected) {
    pcsc.attach("Reader A");
    startAndSettle();
    TestCert cert = cardIn("Reader A");
    auto events = observer.waitFor(2);
    ASSERT_EQ(observer.kinds(), "inserted recognized");
    ASSERT_EQ(events[1].cert->der, cert.der());
    EXPECT_EQ(events[0].readerId, events[1].readerId);
    auto card = events[1].cert;
    EXPECT_TRUE(mgr.isPresent(card));
    // The default profile has no pinpad.
    EXPECT_EQ(mgr.getPinpadState(card), CardMgr::kNoPinpad);
    ASSERT_EQ(mgr.certificates().size(), 1U);
    const std::string hash = hashOfSize(32);
    EXPECT_TRUE(verifiesWith(cert.der(), hash, mgr.signHash(card, hash, "1234")));

    // Removal must reach a blocked wait, not land while the watcher is still handling the
    // insertion.
    settle();
    pcsc.remove("Reader A");
    events = observer.waitFor(3);
    ASSERT_EQ(observer.kinds(), "inserted recognized ejected");
    EXPECT_TRUE(events[2].cert->equals(card));
    EXPECT_EQ(events[2].readerId, events[0].readerId);
    EXPECT_FALSE(mgr.isPresent(card));
    // After ejection the card behaves as before start: signing throws UserCancelledException.
    EXPECT_THROW(mgr.signHash(card, hash, "1234"), UserCancelledException);
}

TEST_F(CardMgrTest, CardPresentAtStartIsRecognisedByTheFirstScan) {
    TestCert cert = cardIn("Reader");
    ASSERT_TRUE(mgr.start());
    auto events = observer.waitFor(2);
    // Settling after the two events gives any extra insertion time to appear before the exact
    // check.
    settle();
    // The first scan reads the card before any wait: it reports the insertion itself, once.
    ASSERT_EQ(observer.kinds(), "inserted recognized");
    EXPECT_EQ(events[1].cert->der, cert.der());
}

// A card that comes while the watcher rescans for another reader is read by that rescan before any
// wait has seen it; its insertion still comes first, and only once, whether the read succeeds or not
// (a card that cannot be read fails again at each rescan).
TEST_F(CardMgrTest, ACardThatComesDuringARescanIsInsertedOnceBeforeItsRead) {
    struct Case {
        const char* name;
        bool known;  // the module knows the card, so its read succeeds
        const char* read;
    };
    // Counts the events of one kind in a snapshot of what the observer has seen so far.
    const auto count = [&](const std::string& kind) {
        auto events = observer.events();
        return std::count_if(events.begin(), events.end(), [&](const SeenEvent& e) { return e.kind == kind; });
    };
    startAndSettle();
    for (const Case& c : {Case{"read", true, "recognized"}, Case{"unreadable", false, "readFailed"}}) {
        SCOPED_TRACE(c.name);
        // The race between the listing and the insertion depends on timing, so each case runs 20
        // rounds with fresh reader names.
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            const std::string reader = std::string(c.name) + " " + std::to_string(round);
            const std::string trigger = "trigger " + std::to_string(round);
            if (c.known) {
                cards.add(reader, reader);
            }
            pcsc.attach(reader);
            settle();
            // Clearing after settle leaves only this round's events to check.
            observer.clear();
            // The card goes in while the watcher is listing readers for the rescan that the
            // trigger reader causes, so no wait has reported it yet.
            pcsc.duringNextListing([&] { pcsc.insert(reader, eid()); });
            pcsc.attach(trigger);  // a new reader: the watcher rescans
            auto events = observer.waitFor(2);
            // "inserted " is 9 characters, so for the unreadable case the prefix is 9 + 10 = 19
            // characters, "inserted readFailed".
            ASSERT_EQ(observer.kinds().substr(0, 9 + std::string(c.read).size()), std::string("inserted ") + c.read);
            EXPECT_EQ(events[0].readerId, events[1].readerId);
            // Both readers go, each with an ejection; events come in order, so a late second insertion
            // would come before those.
            settle();
            pcsc.detach(reader);
            pcsc.detach(trigger);
            ASSERT_TRUE(eventually([&] { return count("ejected") == 2; })) << observer.kinds();
            EXPECT_EQ(count("inserted"), 1) << observer.kinds();
        }
    }
}

// The reader with a profile gets the masked eID ATR; reader C, with no profile, gets the other
// ATR.
TEST_F(CardMgrTest, BothEidAtrsMatchAndOtherCardsAreOnlyInserted) {
    cards.add("a", "A");
    pcsc.attach("A");
    pcsc.attach("C");
    startAndSettle();
    pcsc.insert("A", eidShortMasked());
    observer.waitFor(2);
    settle();
    pcsc.insert("C", other());
    observer.waitFor(3);
    settle();
    EXPECT_EQ(observer.kinds(), "inserted recognized inserted");
    pcsc.remove("C");  // never recognised: leaves without an event
    // settle() could return while the watcher is still in the old wait, so the pause lets the
    // removal be noticed first.
    std::this_thread::sleep_for(50ms);
    settle();
    EXPECT_EQ(observer.kinds(), "inserted recognized inserted");
    EXPECT_EQ(mgr.certificates().size(), 1U);
}

TEST_F(CardMgrTest, CardSwappedWithinOneWaitIsAnEjectionAndAnInsertion) {
    pcsc.attach("Reader");
    startAndSettle();
    TestCert first = cardIn("Reader");
    observer.waitFor(2);
    settle();
    // Overwrites the "Reader" profile with a P384 card, so the next read returns the second
    // certificate.
    TestCert second = cards.add("Reader", "Reader", KeyType::P384);
    // Out and in within one wait; the manager must still report the old card's ejection before the
    // new insertion.
    pcsc.swap("Reader");
    auto events = observer.waitFor(5);
    ASSERT_EQ(observer.kinds(), "inserted recognized ejected inserted recognized");
    EXPECT_EQ(events[2].cert->der, first.der());
    EXPECT_EQ(events[4].cert->der, second.der());
    EXPECT_EQ(mgr.certificates().at(0)->der, second.der());
}

TEST_F(CardMgrTest, SameCardSeenByALaterRescanGivesNoEvent) {
    pcsc.attach("Reader");
    startAndSettle();
    cardIn("Reader");
    observer.waitFor(2);
    settle();
    const int waits = pcsc.waits();
    pcsc.attach("Other");  // the reader list changes: a rescan reads the card again
    // A wait after the rescan shows the rescan is over, and the card it read again produced no
    // event.
    ASSERT_TRUE(eventually([&] { return pcsc.waits() > waits && pcsc.waiting(); }));
    EXPECT_EQ(observer.kinds(), "inserted recognized");
}

TEST_F(CardMgrTest, ReaderAttachedAfterStartIsWatched) {
    startAndSettle();
    // The reader is attached only after the watcher has started waiting, so a change in the reader
    // list must bring it in.
    TestCert cert = cardIn("Late Reader");
    ASSERT_TRUE(eventually([&] { return mgr.certificates().size() == 1; }));
    EXPECT_EQ(mgr.certificates().at(0)->der, cert.der());
    settle();
    pcsc.remove("Late Reader");
    ASSERT_TRUE(eventually([&] { return mgr.certificates().empty(); }));
    EXPECT_NE(observer.kinds().find("recognized"), std::string::npos);
}

// Both readers hold readable eID cards, but only the second one's card is reported.
TEST_F(CardMgrTest, VirtualReaderServiceReadersAreNeverWatched) {
    cardIn("Quiro TavoX Virtual 0");
    TestCert watched = cardIn("My Quiro TavoX");
    ASSERT_TRUE(mgr.start());
    observer.waitFor(2);
    settle();
    EXPECT_EQ(observer.kinds(), "inserted recognized");
    EXPECT_EQ(mgr.certificates().at(0)->der, watched.der());
    // The largest wait passes two reader states, so the virtual reader never took a place in any
    // wait.
    EXPECT_EQ(pcsc.largestWait(), 2U);
}

TEST_F(CardMgrTest, AtMostNineReadersAreWatchedAndAnotherTakesTheRoomOfOneThatGoes) {
    std::vector<TestCert> certs;
    // Reader names run from "Reader 10" to "Reader 21", so certs[i] belongs to "Reader (10 + i)".
    for (int i = 0; i < 12; ++i) {
        certs.push_back(cardIn("Reader " + std::to_string(10 + i)));
    }
    auto holds = [&](const TestCert& cert) {
        auto known = mgr.certificates();
        return std::any_of(known.begin(), known.end(), [&](auto& c) { return c->der == cert.der(); });
    };
    ASSERT_TRUE(mgr.start());
    // Nine of the twelve cards are read. The 30s limit covers reading them one after another.
    ASSERT_TRUE(eventually([&] { return mgr.certificates().size() == 9 && pcsc.waiting(); }, 30s));
    EXPECT_LE(pcsc.largestWait(), CardMgrImpl::kMaxReaderStates);
    // certs[9] is "Reader 19", the tenth reader, which does not fit while the first nine are
    // watched.
    EXPECT_FALSE(holds(certs[9]));
    // Detaching "Reader 10" frees one place; "Reader 19" must take it, and the detached reader's
    // certificate must go.
    pcsc.detach("Reader 10");
    ASSERT_TRUE(eventually([&] { return holds(certs[9]) && !holds(certs[0]); }, 30s));
    EXPECT_EQ(mgr.certificates().size(), 9U);
    EXPECT_LE(pcsc.largestWait(), CardMgrImpl::kMaxReaderStates);
}

TEST_F(CardMgrTest, FailingWaitsReestablishTheContextAndWatchingGoesOn) {
    ASSERT_TRUE(mgr.start());
    ASSERT_TRUE(eventually([&] { return pcsc.waiting(); }));
    testing::internal::CaptureStdout();
    // Three failing waits each make the watcher establish a new context. With the first establish
    // that makes at least 4.
    pcsc.failNextWaits(3, SCARD_E_NO_SERVICE);
    ASSERT_TRUE(eventually([&] { return pcsc.establishes() >= 4 && pcsc.waiting(); }));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("SCardGetStatusChangeW failed: 0x8010001D"), std::string::npos);
    // After the failures, a card inserted later is still reported.
    cardIn("Reader");
    observer.waitFor(2);
    EXPECT_TRUE(eventually([&] { return mgr.certificates().size() == 1; }));
}

TEST_F(CardMgrTest, UnpluggingTheLastReaderDropsItsRecordAndTheWatcherWaitsQuietly) {
    pcsc.attach("Only Reader");
    startAndSettle();
    TestCert cert = cardIn("Only Reader");
    observer.waitFor(2);
    settle();
    pcsc.detach("Only Reader");
    auto events = observer.waitFor(3);
    ASSERT_EQ(observer.kinds(), "inserted recognized ejected");
    EXPECT_EQ(events[2].cert->der, cert.der());
    ASSERT_TRUE(eventually([&] { return pcsc.waiting(); }));
    // With no reader left, the wait count must stay fixed for 200ms: the watcher blocks instead of
    // retrying in a loop.
    const int waits = pcsc.waits();
    std::this_thread::sleep_for(200ms);  // 20 retry pauses
    EXPECT_EQ(pcsc.waits(), waits);
    EXPECT_TRUE(mgr.certificates().empty());
}

TEST_F(CardMgrTest, RestartedManagerStillSeesReadersAttachedLater) {
    ASSERT_TRUE(mgr.start());
    ASSERT_TRUE(eventually([&] { return pcsc.waiting(); }));
    mgr.stop();
    // The stop ends the blocked wait; nothing is left waiting.
    EXPECT_FALSE(pcsc.waiting());
    ASSERT_TRUE(mgr.start());
    ASSERT_TRUE(eventually([&] { return pcsc.waiting(); }));
    TestCert cert = cardIn("After Restart");
    ASSERT_TRUE(eventually([&] { return mgr.certificates().size() == 1; }));
    EXPECT_EQ(mgr.certificates().at(0)->der, cert.der());
}

TEST_F(CardMgrTest, StopDuringAWaitEndsTheWatcherAndForgetsTheReaders) {
    cardIn("Reader");
    ASSERT_TRUE(mgr.start());
    observer.waitFor(2);
    ASSERT_TRUE(eventually([&] { return pcsc.waiting(); }));
    const auto before = std::chrono::steady_clock::now();
    mgr.stop();
    // Stop must end a blocked wait within a second.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(pcsc.waiting());
    // The manager forgets the card and its reader on stop.
    EXPECT_TRUE(mgr.certificates().empty());
}

TEST_F(CardMgrTest, PinpadStateAndTheFirstOfTwoReadersWithTheSameCard) {
    tavo::standin::CardProfile pad;
    pad.pinpad = true;
    TestCert cert = cards.add("b", "B Reader", KeyType::P256, pad);
    tavo::standin::CardProfile same = pad;
    // Reader A gets a copy of B's profile without a pinpad, with the same certificate and key, so
    // both readers hold the same card.
    same.pinpad = false;
    same.reader = "A Reader";
    same.certificateDer = cert.der();
    same.privateKeyPem = cert.key().privatePem();
    cards.write("a", same);
    pcsc.attach("A Reader");
    pcsc.attach("B Reader");
    pcsc.insert("A Reader", eid());
    pcsc.insert("B Reader", eid());
    ASSERT_TRUE(mgr.start());
    ASSERT_TRUE(eventually([&] { return mgr.certificates().size() == 2; }));
    // Both readers report the same certificate, so either entry stands for the card.
    auto card = mgr.certificates().at(0);
    EXPECT_EQ(mgr.getPinpadState(card), CardMgr::kNoPinpad);  // "A Reader" comes first
    pcsc.remove("A Reader");
    ASSERT_TRUE(eventually([&] { return mgr.certificates().size() == 1; }));
    // Once A is gone, the card is reached through B, which has a pinpad.
    EXPECT_EQ(mgr.getPinpadState(card), CardMgr::kPinpad);
    // 48 bytes is a SHA-384-sized digest. The pinpad signing takes no PIN argument.
    const std::string hash = hashOfSize(48);
    EXPECT_TRUE(verifiesWith(cert.der(), hash, mgr.signHashPinpad(card, hash)));
}

}  // namespace
