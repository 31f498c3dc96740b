// The certificate request with the eID card, from the task-bar icon to the certificate store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/menu_ids.h"
#include "tests/app/CertificateFlowApp.h"

namespace {

using namespace tavo::test;
using tavo::standin::ServiceWorld;

const std::string kInsert = "tavo.varevo.InsertVirtualCardRequest";

class CardRequest : public CertificateFlowTest {};

// All four phases share one world and one program run: the later phases depend on the session,
// cached certificate and store contents that the first phase leaves behind, so their order
// matters.
TEST_F(CardRequest, FirstTimeOnboardsThenReusesTheSessionAndFollowsTheCard) {
    // Precondition for the onboarding dialogs: the holder has no active account yet, so the
    // request must pass through overview, terms, identity and agreement after the login PIN.
    ASSERT_FALSE(world().serviceWorld().accountActive(TestWorld::kHolderId));
    std::string certificateDer;
    {
        SCOPED_TRACE("first time: the card is asked for, the PIN, onboarding");
        // The menu command goes straight to the icon, the same path a user's click takes, so there
        // is no result holder; the wait below watches for the information dialog instead.
        wxCommandEvent command(wxEVT_MENU, ID_MENU_GET_CERTIFICATE);
        icon().ProcessEvent(command);
        // The dialog alone can appear while the icon is still busy; both conditions together mean
        // the request has ended.
        ASSERT_TRUE(runEventsUntil([&] { return infoDialog() != nullptr && icon().isIdle(); }, 60s));
        EXPECT_EQ(user().met(), (std::vector<std::string>{"InsertCardDialog", "LoginPINDialog",
                                                         "OnboardingOverviewDialog", "ProvideAgreementDialog",
                                                         "VerifyIdentityDialog", "AcceptAgreementDialog",
                                                         "AgreementPinDialog"}));
        EXPECT_EQ(infoDialogType(), "CertDownloadedDialog");
        EXPECT_TRUE(world().serviceWorld().accountActive(TestWorld::kHolderId));

        // The cache keys the signing certificate by the card's authentication certificate, so a
        // key built from the world's card finds what the request stored.
        const auto cached = CertCache::instance().signingCertificate(cardCertificate());
        ASSERT_NE(cached, nullptr);
        certificateDer = cached->der;
        EXPECT_EQ(cached->serialNumber, TestWorld::kHolderId);
        EXPECT_EQ(cached->policyKind, 1);
        EXPECT_NE(CertCache::instance().session(cardCertificate()), nullptr);
        // The store holds exactly this one certificate, nothing more.
        EXPECT_EQ(TestWorld::storeCertificates(), std::vector<std::string>{certificateDer});
        // The chain is checked with the sub-CA the cache kept and the service world's root, at the
        // current time.
        EXPECT_TRUE(chainVerifies(certificateDer, cached->subCaDer, world().serviceWorld().rootCaDer()));
        EXPECT_EQ(cached->rootCaDer, world().serviceWorld().rootCaDer());
        const auto published = world().virtualReader().requests();
        ASSERT_FALSE(published.empty());
        EXPECT_EQ(published.back().type, kInsert);
        EXPECT_EQ(published.back().cardCert, certificateDer);
        EXPECT_FALSE(published.back().isDiw);
    }
    {
        SCOPED_TRACE("again: the cached session and certificate, no dialog, no sign-in");
        // Clears the dialogs met so far, so the checks below see only this phase's dialogs.
        user().forget();
        // These counts are taken before the request; equal counts afterwards mean no new sign-in
        // and no new certificate fetch.
        const size_t logins = serviceCalls(ServiceWorld::kGetMeanData);
        const size_t fetches = serviceCalls(ServiceWorld::kGetSignatureInfo);
        const size_t published = world().virtualReader().requests().size();
        const auto outcome = requestCertificate();
        ASSERT_NE(certificateOf(outcome), nullptr) << static_cast<int>(codeOf(outcome));
        EXPECT_EQ(certificateOf(outcome)->der, certificateDer);
        EXPECT_TRUE(user().met().empty());
        EXPECT_EQ(serviceCalls(ServiceWorld::kGetMeanData), logins);
        EXPECT_EQ(serviceCalls(ServiceWorld::kGetSignatureInfo), fetches);
        // Already in the store: inserted again, without an eject.
        const auto requests = world().virtualReader().requests();
        // Exactly one new publication: a single insert and no eject before it.
        ASSERT_EQ(requests.size(), published + 1);
        EXPECT_EQ(requests.back().type, kInsert);
        EXPECT_EQ(infoDialogType(), "CertDownloadedDialog");
        EXPECT_TRUE(inStore(certificateDer));
    }
    {
        SCOPED_TRACE("the card taken out: its certificate is withdrawn");
        // No request is made here: taking the card out alone must remove its certificate, so
        // events run until the store changes or ten seconds pass.
        world().removeCard();
        EXPECT_TRUE(runEventsUntil([&] { return !inStore(certificateDer); }, 10s));
    }
    {
        SCOPED_TRACE("the card back: its certificate is installed again");
        // The same certificate comes back from the cache, with no request and no dialog.
        world().insertCard();
        EXPECT_TRUE(runEventsUntil([&] { return inStore(certificateDer); }, 10s));
    }
}

// The holder's account is active before the program starts, so these requests skip onboarding
// entirely.
class ActiveCardRequest : public CertificateFlowTest {
protected:
    void beforeStart() override { world().serviceWorld().setAccountActive(TestWorld::kHolderId, true); }
};

TEST_F(ActiveCardRequest, ASessionAboutToExpireIsDroppedWithItsCertificateBeforeThePinIsAsked) {
    const auto first = certificateOf(requestCertificate());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(user().met(), (std::vector<std::string>{"InsertCardDialog", "LoginPINDialog"}));
    ASSERT_TRUE(inStore(first->der));

    // Ten minutes left: too little to reuse.
    const auto card = cardCertificate();
    const auto session = CertCache::instance().session(card);
    ASSERT_NE(session, nullptr);
    // The session keeps its id but now expires 600 seconds from now.
    CertCache::instance().storeSession(card,
                                       std::make_shared<AuthSession>(session->id, CertCacheImpl::systemSeconds() + 600));
    user().forget();
    bool inStoreAtPin = true;
    // Records whether the old certificate is still in the store when the PIN is asked, then types
    // the PIN as the default answer does.
    user().on("LoginPINDialog", [&](wxDialog& dialog) {
        inStoreAtPin = inStore(first->der);
        return typePin(kPinField, kPinConfirm)(dialog);
    });
    const size_t fetches = serviceCalls(ServiceWorld::kGetSignatureInfo);
    const auto second = certificateOf(requestCertificate());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(user().met(), std::vector<std::string>{"LoginPINDialog"});
    EXPECT_FALSE(inStoreAtPin);
    // Exactly one new fetch: the dropped certificate was fetched again, not reused.
    EXPECT_EQ(serviceCalls(ServiceWorld::kGetSignatureInfo), fetches + 1);
    EXPECT_TRUE(inStore(second->der));
    // The new session has more than 900 seconds left, longer than the 600 that made the old one
    // too short.
    EXPECT_GT(CertCache::instance().session(card)->expiry, CertCacheImpl::systemSeconds() + 900);
}

TEST_F(ActiveCardRequest, ASigningToolsRequestInstallsWithoutTellingTheUser) {
    // The card is in and listed by the card manager before the request starts, so no insert dialog
    // appears and only the PIN is asked.
    world().insertCard();
    ASSERT_TRUE(runEventsUntil([] { return !CardMgr::instance().certificates().empty(); }, 10s));
    const auto certificate = certificateOf(requestCertificate(true));
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(user().met(), std::vector<std::string>{"LoginPINDialog"});
    EXPECT_TRUE(inStore(certificate->der));
    EXPECT_EQ(infoDialogType(), "none");
}

TEST_F(ActiveCardRequest, ASigningToolsRequestWithTheInterfaceHiddenIsCancelledBeforeAnything) {
    setHideUiForCertificateRetrieval(true);
    // Earlier calls are cleared so that the count of GetMeans calls below covers only this
    // request.
    world().service().clearRequests();
    EXPECT_EQ(codeOf(requestCertificate(true)), Code::CANCELLED);
    EXPECT_TRUE(user().met().empty());
    // No GetMeans call: the request was cancelled before the service was contacted.
    EXPECT_EQ(serviceCalls(ServiceWorld::kGetMeans), 0u);
    EXPECT_EQ(infoDialogType(), "none");
}

}  // namespace
