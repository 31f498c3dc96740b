// The stand-in virtual reader as the program sees it: through the pipe client and the directory store.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "card/VirtualReaderClient.h"
#include "core/TavoException.h"
#include "platform/files/DirectoryCertStore.h"
#include "standins/virtual-reader/VirtualReaderService.h"
#include "tests/support/CertFactory.h"

namespace {

using namespace std::chrono_literals;
using tavo::platform::DirectoryCertStore;
using tavo::standin::VirtualReaderService;

// Polls the store in short steps; true once it holds `der` (the way the installation waits).
bool appears(const DirectoryCertStore& store, const std::string& der, std::chrono::milliseconds within) {
    // The store is checked before each sleep, so a certificate already present returns true at
    // once; the deadline uses the steady clock.
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!store.containsMatching(der)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class VirtualReaderServiceTest : public ::testing::Test {
protected:
    // Resets the reply time-out for each test, since the setting persists between tests.
    VirtualReaderServiceTest() { setVirtualReaderReplyTimeout(10s); }

    VirtualReaderService reader;
    // The folder the reader publishes to, so the tests see its publications.
    DirectoryCertStore store{DirectoryCertStore::currentUserFolder()};
    const std::string first = tavo::test::CertBuilder().build().der();
    const std::string second = tavo::test::CertBuilder().build().der();
};

TEST_F(VirtualReaderServiceTest, PublishesOnInsertAndWithdrawsOnEject) {
    insertVirtualCard(first, "", "", false);
    // The certificate is already published when the insert returns.
    EXPECT_TRUE(store.containsMatching(first));  // before the reply
    insertVirtualCard(second, "", "", true);
    ejectVirtualCard(first);
    // Ejecting first leaves only second, which was published with isDiw true.
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{second});
}

TEST_F(VirtualReaderServiceTest, AnEmptyEjectWithdrawsAllItPublishedAndNothingElse) {
    const std::string foreign = tavo::test::CertBuilder().build().der();
    // Added directly, not through the reader, so the empty eject leaves it in place.
    store.addCertificate(foreign);
    insertVirtualCard(first, "", "", false);
    insertVirtualCard(second, "", "", false);
    ejectVirtualCard("");
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{foreign});
}

TEST_F(VirtualReaderServiceTest, EjectOfAnUnknownCertificateAnswersOk) {
    store.addCertificate(first);
    // The reader answers ok for a certificate it never published and leaves the store as it was.
    EXPECT_NO_THROW(ejectVirtualCard(second));
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{first});
}

// A reader started anew remembers nothing of what it published: the eject goes by what the store
// holds, and withdraws only that certificate, not another one of the same issuer and serial.
TEST_F(VirtualReaderServiceTest, AfterARestartAnEjectWithdrawsWhatWasPublishedBefore) {
    const std::string published = tavo::test::CertBuilder().certSerial(5).build().der();
    // The same serial number as published but a different validity, so the bytes differ.
    const std::string twin = tavo::test::CertBuilder().certSerial(5).validFor(std::chrono::days(30)).build().der();
    insertVirtualCard(published, "", "", false);
    // Written straight into the folder, beside the published certificate.
    std::ofstream(store.folder() / "twin.der", std::ios::binary) << twin;
    // The restarted reader keeps no record of what this one published.
    reader.stop();

    VirtualReaderService restarted;
    ejectVirtualCard(published);
    const auto left = store.listCertificates();
    ASSERT_EQ(left.size(), 1u) << "the published certificate was left";
    // Withdrawal matches the exact bytes.
    EXPECT_TRUE(left[0] == twin) << "the other certificate of that issuer and serial was withdrawn";
}

TEST_F(VirtualReaderServiceTest, InsertOfBytesThatAreNoCertificateFails) {
    try {
        // Bytes that do not decode get the generic error, and nothing is published.
        insertVirtualCard("not a certificate", "", "", false);
        FAIL() << "accepted";
    } catch (const InternalErrorException& error) {
        EXPECT_STREQ(error.what(), "The virtual reader returned error");
    }
    EXPECT_TRUE(store.listCertificates().empty());
}

TEST_F(VirtualReaderServiceTest, PublishesAfterTheDelay) {
    reader.publishAfter(300ms);
    const auto start = std::chrono::steady_clock::now();
    insertVirtualCard(first, "", "", false);
    EXPECT_TRUE(appears(store, first, 10s));
    // The time elapsed since before the insert must reach the delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(VirtualReaderServiceTest, AnEjectBeforeTheDelayedPublicationCancelsIt) {
    reader.publishAfter(200ms);
    insertVirtualCard(first, "", "", false);
    ejectVirtualCard(first);
    // Polls for twice the delay; the cancelled certificate must never appear.
    EXPECT_FALSE(appears(store, first, 400ms));
}

TEST_F(VirtualReaderServiceTest, NeverPublishesWhenToldSo) {
    reader.neverPublish();
    insertVirtualCard(first, "", "", false);
    EXPECT_FALSE(appears(store, first, 200ms));
}

TEST_F(VirtualReaderServiceTest, StopsWhileAClientWaitsAndServesNoMore) {
    reader.setDefaultReply(tavo::standin::VirtualReaderReply::of(tavo::standin::VirtualReaderReply::Kind::Silent));
    // The client waits on a reply that never comes; stopping the reader makes the call fail.
    std::thread client([] { EXPECT_THROW(ejectVirtualCard(""), InternalErrorException); });
    ASSERT_TRUE(reader.awaitRequests(1, 10s));
    reader.stop();  // joins its threads although the client still waits for a reply
    client.join();
    // The stopped reader no longer accepts requests, so a new call fails too.
    EXPECT_THROW(ejectVirtualCard(""), InternalErrorException);
}

}  // namespace
