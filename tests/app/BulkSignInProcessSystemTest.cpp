// The bulk-sign request end to end, in process: the test is the signing tool's requester (its own reply
// target and result holder) and the program signs through the stand-in service, the real card manager
// with software cards in the vpcd readers, the stand-in virtual reader and the wallet's poll sessions.
// Signatures are checked with OpenSSL against the signing certificate.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "backend/auth_calls.h"
#include "backend/sign_calls.h"
#include "card/CertCache.h"
#include "card/ServicePolicy.h"
#include "card/TavoCertificate.h"
#include "core/Settings.h"
#include "tests/app/BulkSignWorld.h"
#include "ui/common/MyMsgDialog.h"

using namespace tavo::test;
using tavo::standin::ServiceWorld;

namespace {

using Outcome = BulkSignRequester::Outcome;

// Uses cards unless a subclass overrides usesCards.
class BulkSign : public BulkSignWorld {
protected:
    static std::vector<std::string> signatures(const Outcome& outcome) {
        // Index 1 holds the error Code. On that case the failure is recorded and an empty list is
        // returned, so the size check in expectVerified fails instead of std::get throwing.
        EXPECT_EQ(outcome.index(), 0u) << "the request ended with code " << std::get<1>(outcome);
        return outcome.index() == 0 ? std::get<0>(outcome) : std::vector<std::string>{};
    }

    static void expectVerified(const std::vector<std::string>& signed_, const std::vector<SignHashData>& documents,
                               const TavoCertificate& signing, size_t signedLength) {
        ASSERT_EQ(signed_.size(), documents.size());
        // The size check is an ASSERT, so a count mismatch returns from the helper before any
        // signature is verified.
        for (size_t i = 0; i < documents.size(); ++i) {
            // Only the first signedLength bytes of each hash are verified. For a 64-byte hash and
            // 32, that is bytes 0 to 31; a shorter hash is used whole by substr.
            EXPECT_TRUE(verifiesWith(signing.der, documents[i].hash.substr(0, signedLength), signed_[i]))
                << "signature " << i << " of " << documents.size();
        }
    }

    // The text of the error dialog that ended the request.
    std::string errorShown() {
        wxDialog* shown = app().infoDialog().current();
        // An empty string when no info dialog is shown, so any find on it fails the check.
        return shown ? dynamic_cast<wxTextCtrl&>(controlById(*shown, ID_MSG_TEXT)).GetValue().utf8_string()
                     : std::string();
    }
};

TEST_F(BulkSign, ByCardBatchesOf1And10And100VerifyAgainstTheSigningCertificate) {
    const auto cardCert = insertCard(card_);
    const auto signing = signedInEarlier(card_, cardCert);
    // A P-256 key signs 32 bytes.
    ASSERT_EQ(signing->keySizeBytes, 32);

    // SHA-512 hashes are cut to the P-256 key's 32 bytes before they are signed.
    struct Case {
        size_t count;
        size_t length;
    };
    // Batches of 1 × 32, 10 × 64 (each cut to 32 before signing) and 100 × 32 bytes.
    for (const Case c : {Case{1, 32}, Case{10, 64}, Case{100, 32}}) {
        SCOPED_TRACE(std::to_string(c.count) + " hashes of " + std::to_string(c.length) + " bytes");
        // Clears the dialogs recorded so far, so each case checks only its own.
        user().forget();
        const auto documents = batch(c.count, c.length);
        expectVerified(signatures(request(signing->der, documents)), documents, *signing, 32);
        // The cached session is reused, so only the sign PIN dialog appears and no login.
        EXPECT_EQ(user().met(), std::vector<std::string>{"SignPINDialog"}) << "one PIN for the batch, no new login";
    }
    // One consent-data request per batch, three in all. The single authentication is the one
    // signedInEarlier made.
    EXPECT_EQ(requestsTo(ServiceWorld::kGetDataToConsent), 3);
    EXPECT_EQ(requestsTo(ServiceWorld::kAuthenticate), 1) << "only the earlier sign-in";
    EXPECT_TRUE(inStore(*signing));
    // The application clears its bulk-sign card once the request is back at idle.
    EXPECT_EQ(app().bulkSignCard, nullptr);
}

class BulkSignByWallet : public BulkSign {
protected:
    // No cards: a FakeCardMgr replaces the readers, so readers() must not be called in these
    // tests.
    bool usesCards() const override { return false; }
};

TEST_F(BulkSignByWallet, BatchesOf1And10And100VerifyAgainstTheWalletCertificate) {
    const auto signing = walletSignedInEarlier();
    // policyKind 2 marks a wallet certificate, the same test the trace label further down relies
    // on.
    ASSERT_EQ(signing->policyKind, 2);
    struct Case {
        size_t count;
        size_t length;
    };
    for (const Case c : {Case{1, 32}, Case{10, 64}, Case{100, 32}}) {
        SCOPED_TRACE(std::to_string(c.count) + " hashes of " + std::to_string(c.length) + " bytes");
        user().forget();
        const auto documents = batch(c.count, c.length);
        expectVerified(signatures(request(signing->der, documents)), documents, *signing, 32);
        // The wallet path shows only the polling dialog and no PIN.
        EXPECT_EQ(user().met(), std::vector<std::string>{"PollingDialog"});
    }
    // Privacy mode off: the wallet certificate stays.
    EXPECT_TRUE(inStore(*signing));
    EXPECT_NE(CertCache::instance().walletSigningCertificate(), nullptr);
}

TEST_F(BulkSignByWallet, WithPrivacyOnTheWalletCertificateIsWithdrawnRightAfterTheSignatures) {
    // With privacy on and its timer running, the signatures must withdraw the certificate and stop
    // the timer.
    setPrivacyEnabled(true);
    const auto signing = walletSignedInEarlier();
    app().startPrivacyTimer();
    ASSERT_TRUE(app().privacyTimerRunning());
    const auto documents = batch(3, 32);
    expectVerified(signatures(request(signing->der, documents)), documents, *signing, 32);
    EXPECT_FALSE(inStore(*signing));
    EXPECT_EQ(CertCache::instance().walletSigningCertificate(), nullptr);
    EXPECT_FALSE(app().privacyTimerRunning());
}

TEST_F(BulkSignByWallet, ASessionEndingWithin15MinutesIsWithdrawnAndTheRequestFails) {
    const auto signing = walletSignedInEarlier();
    const auto session = CertCache::instance().session(signing);
    ASSERT_NE(session, nullptr);
    // The cached session is replaced by one ending in 600 s. That is inside the 15 minutes, so the
    // request fails before any dialog or consent request and the certificate is withdrawn.
    CertCache::instance().storeSession(signing, make_auth_session(session->id, nowSeconds() + 600));

    const Outcome outcome = request(signing->der, batch(2, 32));
    EXPECT_EQ(outcome, Outcome(Code::INTERNAL_ERROR));
    EXPECT_TRUE(user().met().empty());
    EXPECT_NE(errorShown().find("Missing wallet session for signing. Please retrieve your Veyla certificate again."),
              std::string::npos)
        << errorShown();
    EXPECT_FALSE(inStore(*signing));
    EXPECT_EQ(CertCache::instance().walletSigningCertificate(), nullptr);
    EXPECT_EQ(requestsTo(ServiceWorld::kGetDataToConsent), 0);
}

TEST_F(BulkSign, ARenewedCertificateEndsTheRequestAsExpiredAndIsInstalledAfterwards) {
    const auto cardCert = insertCard(card_);
    // The tool asks with the holder's previous certificate; the card's session lasts 4 more minutes,
    // too short to sign in, so the card signs in again and the service answers with its current one.
    const auto previous = TavoCertificate::create(CertBuilder()
                                                      .commonName("Ann Smith")
                                                      .serialNumber(kHolder)
                                                      .policies({servicePolicyOid(1)})
                                                      .issuedBy(makeChain().subCa)
                                                      .build()
                                                      .der(),
                                                  0, {}, {});
    const auto earlier = signInWithCard(card_);
    CertCache& cache = CertCache::instance();
    // 240 s is 4 minutes, too short for the request to use the cached session.
    cache.storeSession(cardCert, make_auth_session(earlier->id, nowSeconds() + 240));
    cache.storeSigningCertificate(cardCert, previous);

    const Outcome outcome = request(previous->der, batch(2, 32));
    EXPECT_EQ(outcome, Outcome(Code::EXPIRED_CREDENTIALS));
    // The login PIN dialog is the new sign-in; no consent request is made with the outdated
    // certificate.
    EXPECT_EQ(user().met(), std::vector<std::string>{"LoginPINDialog"});
    EXPECT_EQ(requestsTo(ServiceWorld::kGetDataToConsent), 0);
    const auto renewed = cache.signingCertificate(cardCert);
    ASSERT_NE(renewed, nullptr);
    EXPECT_FALSE(renewed->equals(previous));
    EXPECT_EQ(renewed->serialNumber, kHolder);
    EXPECT_TRUE(inStore(*renewed));
    // Afterwards the renewed certificate is installed and the application's renewal and bulk-sign
    // fields are cleared.
    EXPECT_EQ(app().renewedSigningCertificate, nullptr);
    EXPECT_EQ(app().bulkSignCard, nullptr);

    // Asked again with the new certificate, the card signs.
    user().forget();
    const auto documents = batch(2, 32);
    expectVerified(signatures(request(renewed->der, documents)), documents, *renewed, 32);
    EXPECT_EQ(user().met(), std::vector<std::string>{"SignPINDialog"});
}

TEST_F(BulkSign, AnotherHoldersCardIsRefusedBeforeItsPinIsAsked) {
    // The certificate of the holder whose card is not there, and another holder's card signed in.
    const auto absent = signInWithCard(card_);
    const SignatureInfo info = get_signature_info(absent->id);
    const auto requested = TavoCertificate::create(info.signingCertificate, 0, {}, {});
    const TestCert other = makeCard(KeyType::P256, kOtherHolder);
    const auto otherCert = insertCard(other);
    const auto otherSigning = signedInEarlier(other, otherCert);

    const Outcome outcome = request(requested->der, batch(2, 32));
    // The mismatch is refused before any PIN dialog or consent request, and the other holder's
    // certificate stays installed.
    EXPECT_EQ(outcome, Outcome(Code::INTERNAL_ERROR));
    EXPECT_TRUE(user().met().empty()) << user().met().front();
    EXPECT_NE(errorShown().find("The eID card in the reader does not hold the certificate requested for signing."),
              std::string::npos)
        << errorShown();
    EXPECT_EQ(requestsTo(ServiceWorld::kGetDataToConsent), 0);
    EXPECT_TRUE(inStore(*otherSigning));
}

TEST_F(BulkSign, ACardTakenOutDuringTheRequestHasItsCertificateWithdrawnAtTheEnd) {
    const auto cardCert = insertCard(card_);
    const auto signing = signedInEarlier(card_, cardCert);
    bool keptMeanwhile = false;
    // When the sign PIN dialog opens, the card is removed and the dialog closed; keptMeanwhile
    // records whether the certificate was still installed at that point.
    user().on("SignPINDialog", [&](wxDialog& dialog) {
        readers().remove(0);
        EXPECT_TRUE(eventually([&] { return !readers().manager().isPresent(cardCert); }));
        flushEvents();  // the application object hears of the removal
        keptMeanwhile = inStore(*signing);
        dialog.Close();
        return true;
    });

    const Outcome outcome = request(signing->der, batch(2, 32));
    // Closing the sign PIN dialog ends the request as CANCELLED, and the certificate is withdrawn
    // only after that.
    EXPECT_EQ(outcome, Outcome(Code::CANCELLED));
    EXPECT_EQ(user().met(), std::vector<std::string>{"SignPINDialog"});
    EXPECT_TRUE(keptMeanwhile) << "withdrawn while the request still ran";
    EXPECT_FALSE(inStore(*signing));
    EXPECT_EQ(app().bulkSignCard, nullptr);
}

TEST_F(BulkSign, HashesOfMixedLengthsAreRefusedBeforeAnythingIsSigned) {
    const auto cardCert = insertCard(card_);
    const auto signing = signedInEarlier(card_, cardCert);
    const auto wallet = walletSignedInEarlier();
    // Hashes longer than the key's size are cut to it first: 64 and 32 bytes sign together.
    std::vector<SignHashData> mixed = batch(2, 32);
    // 32 and 20 bytes: the 20-byte hash is shorter than the key, so the lengths stay different.
    mixed[1].hash = hashOfSize(20);
    std::vector<SignHashData> cutToOneLength = batch(2, 64);
    // 64 and 32 bytes both become 32 after the cut. The 'q' fill keeps the second hash distinct
    // from the first.
    cutToOneLength[1].hash = hashOfSize(32, 'q');

    for (const auto& requested : {signing, wallet}) {
        SCOPED_TRACE(requested->policyKind == 2 ? "wallet" : "card");
        user().forget();
        // The mixed batch fails with the size message and never reaches a sign PIN dialog.
        EXPECT_EQ(request(requested->der, mixed), Outcome(Code::INTERNAL_ERROR));
        EXPECT_NE(errorShown().find("The hashes to sign differ in size"), std::string::npos) << errorShown();
        EXPECT_EQ(std::count(user().met().begin(), user().met().end(), "SignPINDialog"), 0);


        expectVerified(signatures(request(requested->der, cutToOneLength)), cutToOneLength, *requested, 32);
    }
    // Only the cut batch, once for the card and once for the wallet, reached the consent-data
    // request.
    EXPECT_EQ(requestsTo(ServiceWorld::kGetDataToConsent), 2) << "only the batches of one length";
}

}  // namespace
