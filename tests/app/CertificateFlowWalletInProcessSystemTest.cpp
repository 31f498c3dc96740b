// The certificate request with the Veyla wallet app: the wallet-issued certificate, the privacy
// timer, and the withdrawal of an earlier wallet login's certificates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/ServicePolicy.h"
#include "platform/files/DirectoryCertStore.h"
#include "tests/app/CertificateFlowApp.h"

namespace {

using namespace tavo::test;
using tavo::standin::ServiceWorld;

// The two virtual reader request types that the second test counts, in order, among the requests
// made by the second login.
const std::string kInsert = "tavo.varevo.InsertVirtualCardRequest";
const std::string kEject = "tavo.varevo.EjectVirtualCardRequest";

class WalletRequest : public CertificateFlowTest {
protected:
    std::vector<std::string> settings() const override { return {"[user]", "authentication_method=wallet"}; }
    void beforeStart() override {
        // The holder's account is activated here; InactiveWalletRequest leaves this step out and
        // so meets the onboarding dialogs instead.
        world().serviceWorld().setAccountActive(world().serviceWorld().walletHolder().id, true);
        world().confirmWalletAfter(2);
    }

    // Another wallet-issued certificate, cached under itself and in the store, as an earlier login left it.
    std::shared_ptr<const TavoCertificate> cacheOtherWalletCertificate() {
        // The certificate carries servicePolicyOid(2), which comes out as policyKind 2 (checked
        // below), the same kind as the holder's wallet certificate, while its serial keeps it
        // apart from that one.
        const TestCert other = CertBuilder()
                                   .commonName("Other Holder")
                                   .serialNumber("70010100011")
                                   .validFor(std::chrono::hours(24))
                                   .policies({servicePolicyOid(2)})
                                   .build();
        auto certificate = TavoCertificate::create(other.der(), 100, {}, {});
        EXPECT_EQ(certificate->policyKind, 2);
        // Passing the certificate as both arguments and also adding its DER to the current user's
        // folder store leaves it in both places that a withdrawal has to clear.
        CertCache::instance().storeSigningCertificate(certificate, certificate);
        tavo::platform::DirectoryCertStore(tavo::platform::DirectoryCertStore::currentUserFolder())
            .addCertificate(other.der());
        return certificate;
    }
};

// With privacy on and a 1500 ms delay, the request passes one PollingDialog, stores the
// certificate, marks the last reader request isDiw, shows the downloaded dialog and leaves the
// timer running.
TEST_F(WalletRequest, PrivacyModeWithdrawsEveryWalletCertificateWhenTheTimerRunsOut) {
    setPrivacyEnabled(true);
    app().setPrivacyDelay(1500ms);
    const auto outcome = requestCertificate();
    const auto certificate = certificateOf(outcome);
    ASSERT_NE(certificate, nullptr) << static_cast<int>(codeOf(outcome)) << " " << errorText();
    EXPECT_EQ(user().met(), std::vector<std::string>{"PollingDialog"});
    EXPECT_EQ(certificate->policyKind, 2);
    EXPECT_EQ(certificate->serialNumber, world().serviceWorld().walletHolder().id);
    EXPECT_TRUE(inStore(certificate->der));
    EXPECT_TRUE(world().virtualReader().requests().back().isDiw);
    EXPECT_EQ(infoDialogType(), "CertDownloadedDialog");
    EXPECT_TRUE(app().privacyTimerRunning());

    // The other certificate is cached only after the request, so the expiry must withdraw every
    // wallet certificate present at that moment, not only its own; 10 s leaves room over the 1.5 s
    // delay.
    const auto other = cacheOtherWalletCertificate();
    EXPECT_TRUE(runEventsUntil([&] { return !inStore(certificate->der) && !inStore(other->der); }, 10s));
    EXPECT_EQ(CertCache::instance().walletSigningCertificate(), nullptr);
    EXPECT_FALSE(app().privacyTimerRunning());
}

// Without privacy mode no timer runs, so the only withdrawal happens when the second login starts,
// leaving the second certificate alone in the store and in the cache.
TEST_F(WalletRequest, WithoutPrivacyModeTheCertificateStaysAndTheNextLoginWithdrawsTheEarlierOnesFirst) {
    const auto first = certificateOf(requestCertificate());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(app().privacyTimerRunning());
    const auto other = cacheOtherWalletCertificate();

    // Reader requests up to this count belong to the first login; the loop below looks only at the
    // later ones.
    const size_t before = world().virtualReader().requests().size();
    const auto second = certificateOf(requestCertificate());
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(inStore(other->der));
    EXPECT_TRUE(inStore(second->der));
    EXPECT_EQ(TestWorld::storeCertificates(), std::vector<std::string>{second->der});
    ASSERT_NE(CertCache::instance().walletSigningCertificate(), nullptr);
    EXPECT_TRUE(CertCache::instance().walletSigningCertificate()->equals(second));

    // Both earlier certificates ejected; the new one was no longer in the store, so it is ejected and
    // inserted afresh.
    const auto requests = world().virtualReader().requests();
    std::vector<std::string> types;
    std::vector<std::string> ejected;
    for (size_t i = before; i < requests.size(); ++i) {
        types.push_back(requests[i].type);
        if (requests[i].type == kEject) {
            ejected.push_back(requests[i].cardCert);
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{kEject, kEject, kEject, kInsert}));
    EXPECT_EQ(std::count(ejected.begin(), ejected.end(), other->der), 1);
    EXPECT_EQ(std::count(ejected.begin(), ejected.end(), first->der), 2);
}

// The phone's scan either stays pending for 1000 polls or passes after 1, while authentication
// stays pending throughout; the user cancels once four more wallet polls have been made.
TEST_F(WalletRequest, ACancelledLoginWithdrawsTheEarlierCertificateOnlyOnceThePhoneHasScannedTheCode) {
    const auto first = certificateOf(requestCertificate());
    ASSERT_NE(first, nullptr);

    struct Case {
        const char* name;
        int scanPendingPolls;
        bool withdrawn;
    };
    // The order matters: "not scanned" leaves the first certificate in place, so "scanned" still
    // has it to withdraw; swapped, the second case would find nothing left.
    for (const Case& c : {Case{"not scanned", 1000, false}, Case{"scanned", 1, true}}) {
        SCOPED_TRACE(c.name);
        ServiceWorld::WalletProgress progress;
        progress.scanPendingPolls = c.scanPendingPolls;
        progress.authenticationPendingPolls = 1000;
        progress.retryAfterMs = 20;
        world().serviceWorld().setWalletProgress(progress);
        const size_t polls = serviceCalls(ServiceWorld::kWalletPoll);
        // Until the poll count has grown by four since this case began, the handler returns false
        // and leaves the dialog alone; after that it clicks cancel and returns true.
        user().on("PollingDialog", [&](wxDialog& dialog) {
            if (serviceCalls(ServiceWorld::kWalletPoll) < polls + 4) {
                return false;
            }
            clickControl(dialog, kPollingCancel);
            return true;
        });
        EXPECT_EQ(codeOf(requestCertificate()), Code::CANCELLED);
        EXPECT_EQ(infoDialogType(), "none");
        EXPECT_EQ(inStore(first->der), !c.withdrawn);
        EXPECT_EQ(CertCache::instance().walletSigningCertificate() == nullptr, c.withdrawn);
    }
}

// The override drops the account activation, so the holder's account starts inactive.
class InactiveWalletRequest : public WalletRequest {
protected:
    void beforeStart() override { world().confirmWalletAfter(2); }
};

TEST_F(InactiveWalletRequest, AnInactiveAccountIsOnboardedWithTheWalletFirst) {
    const auto certificate = certificateOf(requestCertificate());
    ASSERT_NE(certificate, nullptr) << errorText();
    EXPECT_EQ(user().met(),
              (std::vector<std::string>{"PollingDialog", "OnboardingOverviewDialog", "ProvideAgreementDialog",
                                        "VerifyIdentityDialog", "AcceptAgreementDialog", "PollingDialog"}));
    EXPECT_TRUE(world().serviceWorld().accountActive(world().serviceWorld().walletHolder().id));
    EXPECT_TRUE(inStore(certificate->der));
    EXPECT_TRUE(chainVerifies(certificate->der, certificate->subCaDer, world().serviceWorld().rootCaDer()));
}

}  // namespace
