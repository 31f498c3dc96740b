// The signing certificate fetched from the stand-in service, cached and published by the stand-in
// virtual reader into the directory store.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/TavoException.h"
#include "signing/signing_certificate.h"
#include "tests/support/PublishingWorldFixture.h"

namespace {

using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;

const std::string kInsert = "tavo.varevo.InsertVirtualCardRequest";

using RetrieveSigningCertificate = tavo::test::PublishingWorldFixture;

TEST_F(RetrieveSigningCertificate, ByCardCachesUnderTheCardAndPublishesWithItsChain) {
    const auto session = signInWithCard(card_);
    // The card path: the certificate is fetched with the session, cached under cardCert_ and
    // published because the third argument is true.
    const auto certificate = retrieveSigningCertificate(session, cardCert_, true);

    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(certificate->serialNumber, kHolder);
    // Fetched by card it is short-lived and allows 100 signatures, with the world's sub and root
    // CA as its chain.
    EXPECT_TRUE(certificate->shortLived);
    EXPECT_EQ(certificate->maxSignatures, 100u);
    EXPECT_EQ(certificate->subCaDer, world().subCaDer());
    EXPECT_EQ(certificate->rootCaDer, world().rootCaDer());
    EXPECT_TRUE(inStore(certificate));

    CertCache& cache = CertCache::instance();
    ASSERT_NE(cache.signingCertificate(cardCert_), nullptr);
    EXPECT_TRUE(cache.signingCertificate(cardCert_)->equals(certificate));
    EXPECT_EQ(cache.session(cardCert_), session);
    // The wallet slot of the cache stays empty when a card fetched the certificate.
    EXPECT_EQ(cache.walletSigningCertificate(), nullptr);

    const auto requests = reader_->requests();
    ASSERT_FALSE(requests.empty());
    // The last reader request is the publication; it carries the whole chain and is not marked
    // isDiw, being card-issued.
    const auto& insert = requests.back();
    EXPECT_EQ(insert.type, kInsert);
    EXPECT_EQ(insert.cardCert, certificate->der);
    EXPECT_EQ(insert.subCaCert, world().subCaDer());
    EXPECT_EQ(insert.rootCaCert, world().rootCaDer());
    EXPECT_FALSE(insert.isDiw);
}

TEST_F(RetrieveSigningCertificate, ByWalletCachesUnderItselfAndPublishesAsWalletIssued) {
    const auto session = signInWithWallet();
    // Without a card certificate the result is cached in the wallet slot and its session is keyed
    // by the signing certificate itself.
    const auto certificate = retrieveSigningCertificate(session, nullptr, true);

    EXPECT_EQ(certificate->serialNumber, world().walletHolder().id);
    EXPECT_TRUE(inStore(certificate));
    CertCache& cache = CertCache::instance();
    ASSERT_NE(cache.walletSigningCertificate(), nullptr);
    EXPECT_TRUE(cache.walletSigningCertificate()->equals(certificate));
    EXPECT_EQ(cache.session(certificate), session);
    ASSERT_FALSE(reader_->requests().empty());
    // A wallet certificate is published with isDiw set.
    EXPECT_TRUE(reader_->requests().back().isDiw);
}

TEST_F(RetrieveSigningCertificate, WithoutStoreOnlyFetches) {
    const auto session = signInWithCard(card_);
    // With false the certificate is still returned, but nothing is cached, sent to the reader or
    // stored.
    const auto certificate = retrieveSigningCertificate(session, cardCert_, false);
    EXPECT_EQ(certificate->serialNumber, kHolder);
    EXPECT_EQ(CertCache::instance().signingCertificate(cardCert_), nullptr);
    EXPECT_EQ(CertCache::instance().session(cardCert_), nullptr);
    EXPECT_TRUE(reader_->requests().empty());
    EXPECT_FALSE(inStore(certificate));
}

TEST_F(RetrieveSigningCertificate, AReaderThatNeverPublishesTimesOutAndLeavesTheCertificateCached) {
    reader_->neverPublish();
    const auto session = signInWithCard(card_);
    try {
        // A 50 ms wait against a reader that never publishes must throw; returning normally fails
        // the test.
        retrieveSigningCertificate(session, cardCert_, true, StoreWait{50ms});
        FAIL() << "no time-out";
    } catch (const InternalErrorException& e) {
        EXPECT_EQ(e.message(), "Timeout; the certificate was not propagated");
    }
    // The cache entry is written before the wait times out, so it stays while the store lacks the
    // certificate.
    const auto cached = CertCache::instance().signingCertificate(cardCert_);
    ASSERT_NE(cached, nullptr);
    EXPECT_FALSE(inStore(cached));
}

TEST_F(RetrieveSigningCertificate, AServiceFailureCachesAndInstallsNothing) {
    const auto session = signInWithCard(card_);
    // A 500 reply to the signature-info call must surface as a server error with detail code 6,
    // leaving cache, reader and store untouched.
    service().queueReply(ServiceWorld::kGetSignatureInfo, {500, {}, "{}"});
    const auto error = tavo::test::serverError([&] { retrieveSigningCertificate(session, cardCert_, true); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->detailCode(), 6);
    EXPECT_EQ(CertCache::instance().signingCertificate(cardCert_), nullptr);
    EXPECT_TRUE(reader_->requests().empty());
    EXPECT_TRUE(store_.listCertificates().empty());
}

}  // namespace
