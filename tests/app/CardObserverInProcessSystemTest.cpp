// The application object's card reactions, against the real card manager over pcscd with a software
// card in a vpcd reader, and the stand-in virtual reader publishing into the user's certificate store: a
// recognised card gets its cached signing certificate published again, a removed card's is withdrawn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "app/thread_events.h"
#include "card/CertCache.h"
#include "card/CertStore.h"
#include "card/ServicePolicy.h"
#include "card/TavoCertificate.h"
#include "card/VirtualReaderClient.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/app/InProcessApp.h"
#include "tests/support/EidCa.h"
#include "tests/support/SoftCardReaders.h"
#include "ui/common/MyErrMsgDialog.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::VirtualReaderReply;
using tavo::standin::VirtualReaderService;

namespace {

// Counts the removals the manager reports; registered after the application object, so the application
// has had its call when this one's count moves.
class RemovalCounter : public CardObserver {
public:
    void inserted(uint64_t) override {}
    void recognized(uint64_t, std::shared_ptr<const TavoCertificate>) override {}
    void readFailed(uint64_t) override {}
    void ejected(uint64_t) override {}
    void ejected(uint64_t, std::shared_ptr<const TavoCertificate>) override { ++removals; }
    std::atomic<int> removals{0};
};

class CardObserverSystemTest : public InProcessAppTest {
protected:
    void SetUp() override {
        InProcessAppTest::SetUp();
        setVirtualReaderReplyTimeout(5s);
        readers = std::make_unique<SoftCardReaders>();
        virtualReader = std::make_unique<VirtualReaderService>();
        app = std::make_unique<InProcessApp>();
        CardMgr::instance().addObserver(&counter);
    }

    void TearDown() override {
        CardMgr::instance().removeObserver(&counter);
        app.reset();
        virtualReader.reset();
        readers.reset();
        InProcessAppTest::TearDown();
    }

    // A signing certificate of the service cached for the card, which is not in the store yet.
    void cacheSigningCertificate() {
        const auto chain = makeChain(CertBuilder()
                                         .commonName("Ann Smith")
                                         .serialNumber("90010112345")
                                         .validFor(std::chrono::hours(24))
                                         .policies({servicePolicyOid(1)}));
        signing = TavoCertificate::create(chain.leaf.der(), 100, chain.subCa.der(), chain.root.der());
        CertCache::instance().storeSigningCertificate(TavoCertificate::create(cardCert.der(), 0, {}, {}), signing);
        ASSERT_FALSE(inStore());
    }

    bool inStore() const { return isCertificateInStore(signing->der); }

    bool waitForStore(bool present) {
        return runEventsUntil([&] { return inStore() == present; }, 10s);
    }

    // Removes the card and lets the application's deferred reaction run.
    void removeCard() {
        const int before = counter.removals;
        readers->remove(0);
        EXPECT_TRUE(runEventsUntil([&] { return counter.removals > before; }, 10s)) << "the removal was not reported";
        flushEvents();
    }

    void insertCard() { readers->insertEid(0, cardCert); }

    const TestCert cardCert = CertBuilder().commonName("Ann Smith (Authentication)").serialNumber("90010112345").issuedBy(eidCa()).build();
    std::shared_ptr<const TavoCertificate> signing;
    std::unique_ptr<SoftCardReaders> readers;
    std::unique_ptr<VirtualReaderService> virtualReader;
    std::unique_ptr<InProcessApp> app;
    RemovalCounter counter;
};

TEST_F(CardObserverSystemTest, TheCachedSigningCertificateFollowsTheCardOutAndIn) {
    cacheSigningCertificate();
    insertCard();
    EXPECT_TRUE(waitForStore(true)) << "a recognised card gets its signing certificate published again";
    readers->remove(0);
    EXPECT_TRUE(waitForStore(false)) << "a removed card's signing certificate is withdrawn";
    insertCard();
    EXPECT_TRUE(waitForStore(true));
    EXPECT_EQ((*app)->infoDialog().current(), nullptr);
}

// While the card signs in bulk the reactions leave it alone; back at idle its certificate goes, since
// the card left meanwhile.
TEST_F(CardObserverSystemTest, TheCardOfARunningBulkSignatureIsLeftToItsEnd) {
    cacheSigningCertificate();
    insertCard();
    ASSERT_TRUE(waitForStore(true));

    (*app)->bulkSignCard = TavoCertificate::create(cardCert.der(), 0, {}, {});
    removeCard();
    EXPECT_TRUE(inStore()) << "withdrawn under the running bulk signature";

    postTransitionToIdle(&app->app());
    flushEvents();
    EXPECT_FALSE(inStore()) << "the end of the request withdraws what the reaction skipped";
    EXPECT_EQ((*app)->bulkSignCard, nullptr);
}

TEST_F(CardObserverSystemTest, AFailedPublicationIsShownAsAnError) {
    cacheSigningCertificate();
    insertCard();
    ASSERT_TRUE(waitForStore(true));
    readers->remove(0);
    ASSERT_TRUE(waitForStore(false));

    virtualReader->setDefaultReply(VirtualReaderReply::withStatus(7));
    insertCard();
    ASSERT_TRUE(runEventsUntil([&] { return (*app)->infoDialog().current() != nullptr; }, 10s));
    auto* error = dynamic_cast<MyErrMsgDialog*>((*app)->infoDialog().current());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->IsShown());
    EXPECT_FALSE(inStore());
}

}  // namespace
