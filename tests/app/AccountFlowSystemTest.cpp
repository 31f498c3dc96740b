// The account request's flow in the test world: sign-in by card (real card manager, pcscd and the
// stand-in card module) or by wallet, the account status, the signing certificate cached and published
// by the stand-in virtual reader, and the account dialog.
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/account_flow.h"
#include "app/MyApp.h"
#include "backend/HttpTransport.h"
#include "backend/auth_calls.h"
#include "card/CardMgr.h"
#include "card/CertCache.h"
#include "card/Pkcs11Mgr.h"
#include "card/ServicePolicy.h"
#include "card/TavoCertificate.h"
#include "card/VirtualReaderClient.h"
#include "core/ErrorMessage.h"
#include "core/TavoException.h"
#include "standins/signing-service/Signatures.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/ModalWatch.h"
#include "tests/support/TestWorld.h"
#include "ui/card/LoginPINDialog.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/AccountInfoDialog.h"
#include "ui/flows/ChoiceDialog.h"
#include "ui/flows/OnboardingOverviewDialog.h"

namespace {

using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;
using tavo::test::controlById;
using tavo::test::OnModal;
using tavo::test::TestWorld;
using CertPtr = std::shared_ptr<const TavoCertificate>;

// The dynamic_cast to a reference throws std::bad_cast when the control with that id is not a
// static text.
wxString labelOf(wxWindow& top, int id) { return dynamic_cast<wxStaticText&>(controlById(top, id)).GetLabel(); }

// Compares whole DER bytes, so only this exact certificate counts, not another one of the same
// holder.
bool inStore(const CertPtr& cert) {
    const auto all = TestWorld::storeCertificates();
    return std::find(all.begin(), all.end(), cert->der) != all.end();
}

// What the account dialog showed when it opened, and whether the certificate was published by then.
struct ShownAccount {
    bool opened = false;
    wxString fullName;
    wxString nationalNumber;
    wxString method;  // empty: no certificate shown
    wxString expiry;
    // Checked from inside the dialog handler, so it records whether publication had happened by
    // the time the dialog opened.
    bool certificatePublished = false;
    // The arming count at the moment the dialog opened, so a test can tell whether arming came
    // before the dialog.
    int privacyArmingsBefore = 0;
};

class AccountFlow : public ::testing::Test {
protected:
    // The method text becomes the authentication_method setting in the test world's [user]
    // section; the subclasses pass wallet and ask.
    explicit AccountFlow(const char* method = "eid")
        : world_({"[user]", std::string("authentication_method=") + method}) {}

    void SetUp() override {
        ASSERT_TRUE(http_init());
        // Gives the virtual reader client ten seconds per reply.
        setVirtualReaderReplyTimeout(10s);
        // Both the card holder's and the wallet holder's accounts start active; a test that needs
        // otherwise changes this after SetUp.
        world_.serviceWorld().setAccountActive(TestWorld::kHolderId, true);
        world_.serviceWorld().setAccountActive(world_.serviceWorld().walletHolder().id, true);
        // An ASSERT failure in SetUp skips the test body.
        ASSERT_TRUE(CardMgr::instance().start());
    }

    void TearDown() override {
        // Waits up to 20 s for the worker threads and then flushes queued events before the cache
        // is cleared and the card manager stopped, so cleanup comes after the work the flow
        // started.
        EXPECT_TRUE(tavo::ui::waitForWorkers(20s));
        tavo::test::flushEvents();
        CertCache::instance().clear();
        CardMgr::instance().stop();
        // Before the exit handlers, which destroy the module's own state first.
        Pkcs11Mgr::instance().unload();
        http_cleanup();
    }

    // The card in its reader, as the card manager knows it.
    CertPtr insertCard() {
        world_.insertCard();
        CertPtr card;
        // Polls the card manager while processing events, for up to 20 s. On a timeout the test is
        // marked failed and null is returned.
        EXPECT_TRUE(tavo::test::runEventsUntil(
            [&] {
                const auto known = CardMgr::instance().certificates();
                card = known.empty() ? nullptr : known.front();
                return card != nullptr;
            },
            20s))
            << "the card manager never recognised the card";
        return card;
    }

    // A session at the service for the card, signed in without the program's dialogs.
    std::shared_ptr<AuthSession> signInDirectly() {
        const AuthMeans means = get_auth_means();
        const std::string challenge = get_mean_data(means.sessionId, true);
        const int64_t expiry = authenticate_eid(means.sessionId, world_.card().der(),
                                                tavo::standin::signHash(world_.card().key().get(), challenge));
        return make_auth_session(means.sessionId, expiry);
    }

    // Runs the flow, entering the card's PIN when asked and closing the account dialog once it has
    // been read.
    void runFlow() {
        // Ninety seconds bound the whole flow.
        tavo::test::ModalDriver guard(90s);  // ends any dialog left open
        // Types the PIN and sends Enter to the field instead of pressing a button, and records
        // that the PIN was asked.
        OnModal<LoginPINDialog> pin([this](LoginPINDialog& dialog) {
            pinAsked_ = true;
            auto& field = dynamic_cast<wxTextCtrl&>(controlById(dialog, LoginPINDialog::ID_PIN));
            field.SetValue("1234");
            wxCommandEvent enter(wxEVT_TEXT_ENTER, LoginPINDialog::ID_PIN);
            field.ProcessWindowEvent(enter);
        });
        OnModal<AccountInfoDialog> account([this](AccountInfoDialog& dialog) {
            shown_.opened = true;
            shown_.fullName = labelOf(dialog, ID_ACCOUNT_FULL_NAME);
            shown_.nationalNumber = labelOf(dialog, ID_ACCOUNT_NATIONAL_NUMBER);
            // Method and expiry are read only when the dialog has those controls; otherwise method
            // stays empty.
            if (dialog.FindWindow(ID_ACCOUNT_CERT_METHOD) != nullptr) {
                shown_.method = labelOf(dialog, ID_ACCOUNT_CERT_METHOD);
                shown_.expiry = labelOf(dialog, ID_ACCOUNT_CERT_EXPIRY);
            }
            const CertPtr shownCert = dialog.GetSigningCertificate();
            shown_.certificatePublished = shownCert && inStore(shownCert);
            shown_.privacyArmingsBefore = privacyArmings_;
            tavo::test::closeByCloseBox(dialog);
        });
        // The callback counts how often the flow arms the privacy timer.
        runAccountFlow(nullptr, 0, [this] { ++privacyArmings_; });
    }

    int requestsTo(const std::string& path) {
        const auto all = world_.service().requests();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }

    TestWorld world_;
    ShownAccount shown_;
    bool pinAsked_ = false;
    int privacyArmings_ = 0;
};

// A card sign-in asks for the PIN, the certificate is cached and already in the store while the
// dialog is open, and the privacy timer is never armed.
TEST_F(AccountFlow, ByCardSignsInRetrievesAndPublishesTheCertificateBeforeTheDialogOpens) {
    const CertPtr card = insertCard();
    runFlow();

    EXPECT_TRUE(pinAsked_);
    ASSERT_TRUE(shown_.opened);
    EXPECT_EQ(shown_.fullName, "Ann Smith");
    EXPECT_EQ(shown_.nationalNumber, TestWorld::kHolderId);
    EXPECT_EQ(shown_.method, "Created with eID");
    EXPECT_TRUE(shown_.certificatePublished);
    const CertPtr cached = CertCache::instance().signingCertificate(card);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->serialNumber, TestWorld::kHolderId);
    EXPECT_TRUE(inStore(cached));
    ASSERT_NE(CertCache::instance().session(card), nullptr);
    EXPECT_EQ(privacyArmings_, 0);
}

struct CachedCase {
    const char* name;
    int64_t validSeconds;
    bool reused;
};

TEST_F(AccountFlow, ACardWithAValidCachedSessionSkipsThePinAndReusesOnlyACertificateValid15MoreMinutes) {
    const CertPtr card = insertCard();
    // The cached certificate has 16 or 14 more minutes of validity, on either side of the
    // 15-minute line in the test's name. 16 * 60 = 960 s must keep the cached one, and 14 * 60 =
    // 840 s must make the flow fetch a new one.
    const CachedCase cases[] = {
        {"16 more minutes: installed again", 16 * 60, true},
        {"14 more minutes: fetched again", 14 * 60, false},
    };
    for (const CachedCase& c : cases) {
        CertCache& cache = CertCache::instance();
        // Each case starts from an empty cache and reset flags, but the store and the request
        // counts carry over, hence fetchesBefore.
        cache.clear();
        pinAsked_ = false;
        shown_ = {};
        const int64_t now = tavo::test::nowSeconds();
        const auto chain = tavo::test::makeChain(tavo::test::CertBuilder()
                                                     .commonName("Ann Smith")
                                                     .serialNumber(TestWorld::kHolderId)
                                                     .validity(now - 3600, now + c.validSeconds)
                                                     .policies({servicePolicyOid(1)}));
        const CertPtr old = TavoCertificate::create(chain.leaf.der(), 100, chain.subCa.der(), chain.root.der());
        // With a valid session already cached, the test expects the flow to skip the PIN.
        cache.storeSession(card, signInDirectly());
        cache.storeSigningCertificate(card, old);
        const int fetchesBefore = requestsTo(ServiceWorld::kGetSignatureInfo);

        runFlow();

        EXPECT_FALSE(pinAsked_) << c.name;
        ASSERT_TRUE(shown_.opened) << c.name;
        EXPECT_TRUE(shown_.certificatePublished) << c.name;
        // One signature info request when the certificate is fetched again, none when it is
        // reused.
        EXPECT_EQ(requestsTo(ServiceWorld::kGetSignatureInfo) - fetchesBefore, c.reused ? 0 : 1) << c.name;
        const CertPtr now_cached = cache.signingCertificate(card);
        ASSERT_NE(now_cached, nullptr) << c.name;
        EXPECT_EQ(now_cached->equals(old), c.reused) << c.name;
        // The old certificate ends up in the store only when it is reused.
        EXPECT_EQ(inStore(old), c.reused) << c.name;
        EXPECT_EQ(shown_.expiry, wxString::FromUTF8(now_cached->notAfterString())) << c.name;
    }
}

TEST_F(AccountFlow, AnInactiveAccountIsOnboardedFirstAndLeavingTheOnboardingCancelsTheRequest) {
    // Deactivated after SetUp, so the account status reports the holder inactive and the flow
    // opens the onboarding overview.
    world_.serviceWorld().setAccountActive(TestWorld::kHolderId, false);
    insertCard();
    OnModal<OnboardingOverviewDialog> overview([](OnboardingOverviewDialog& dialog) {
        tavo::test::closeByCloseBox(dialog);
    });
    // Closing the overview throws UserCancelledException out of runFlow. Sign-in has happened by
    // then, so the PIN was asked, but no signature info was fetched and nothing was published.
    EXPECT_THROW(runFlow(), UserCancelledException);
    EXPECT_TRUE(pinAsked_);
    EXPECT_TRUE(overview.fired());
    EXPECT_FALSE(shown_.opened);
    EXPECT_EQ(requestsTo(ServiceWorld::kGetSignatureInfo), 0);
    EXPECT_TRUE(TestWorld::storeCertificates().empty());
}

class AccountFlowByWallet : public AccountFlow {
protected:
    AccountFlowByWallet() : AccountFlow("wallet") {}
};

TEST_F(AccountFlowByWallet, RetrievesPublishesAndArmsThePrivacyTimerBeforeTheDialogOpens) {
    world_.confirmWalletAfter(2);
    runFlow();

    ASSERT_TRUE(shown_.opened);
    EXPECT_FALSE(pinAsked_);
    EXPECT_EQ(shown_.fullName, "Wanda Wallet");
    // No card: the account status's number.
    EXPECT_EQ(shown_.nationalNumber, world_.serviceWorld().walletHolder().id);
    EXPECT_EQ(shown_.method, "Created with Veyla");
    EXPECT_TRUE(shown_.certificatePublished);
    // The privacy timer is armed exactly once, and already before the dialog opened.
    EXPECT_EQ(shown_.privacyArmingsBefore, 1);
    EXPECT_EQ(privacyArmings_, 1);
    const CertPtr wallet = CertCache::instance().walletSigningCertificate();
    ASSERT_NE(wallet, nullptr);
    EXPECT_TRUE(inStore(wallet));
}

struct RefusalCase {
    // script changes the test world before the run, and code is the error the flow must throw.
    const char* name;
    std::function<void(TestWorld&)> script;
    Code code;
    const char* shownAs;  // how the account request's error box starts; null: not looked at
};

TEST_F(AccountFlowByWallet, RefusalsOfTheServiceEndTheFlowWithTheirErrorAndNothingInstalled) {
    const RefusalCase cases[] = {
        {"account status failed",
         [](TestWorld& w) { w.failService(ServiceWorld::kGetAccountStatus, 500); }, tavo::varevo::SERVER_ERROR,
         "1414-"},
        {"the account may not sign",
         [](TestWorld& w) { w.serviceWorld().setCanSign(w.serviceWorld().walletHolder().id, false, "BLOCKED"); },
         tavo::varevo::NOT_ALLOWED, nullptr},
    };
    for (const RefusalCase& c : cases) {
        // The wallet confirmation is set up again for each case.
        world_.confirmWalletAfter(2);
        c.script(world_);
        try {
            runFlow();
            // Reached only when runFlow did not throw. An exception other than TavoException
            // leaves the test through gtest.
            ADD_FAILURE() << c.name << ": the flow went through";
        } catch (const TavoException& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
            const auto* server = dynamic_cast<const ServerException*>(&e);
            // Builds the error box text with the account code offset and, only for a
            // ServerException, its HTTP status, then checks its start when the case gives one.
            const wxString text = formatErrorMessage(e.code(), e.message(), e.detailCode(), kAccountCodeOffset,
                                                     server != nullptr ? server->httpStatus() : 0);
            EXPECT_TRUE(c.shownAs == nullptr || text.StartsWith(c.shownAs)) << c.name << ": " << text;
        }
        // A refusal must leave no dialog, no privacy arming and an empty store.
        EXPECT_FALSE(shown_.opened) << c.name;
        EXPECT_EQ(privacyArmings_, 0) << c.name;
        EXPECT_TRUE(TestWorld::storeCertificates().empty()) << c.name;
    }
}

class AccountFlowWithChoice : public AccountFlow {
protected:
    // With the method ask, the flow offers a choice first.
    AccountFlowWithChoice() : AccountFlow("ask") {}
};

TEST_F(AccountFlowWithChoice, LeavingTheMethodChoiceCancelsTheRequest) {
    OnModal<ChoiceDialog> choice([](ChoiceDialog& dialog) { tavo::test::closeByCloseBox(dialog); });
    EXPECT_THROW(runFlow(), UserCancelledException);
    EXPECT_TRUE(choice.fired());
    EXPECT_FALSE(shown_.opened);
    // Closing the choice cancels before any account status request is made.
    EXPECT_EQ(requestsTo(ServiceWorld::kGetAccountStatus), 0);
}

}  // namespace
