// The sign-in flows without a card reader: the card choice with the fake card manager (when cached
// signing certificates spare the reader selection), and the method choice and the wallet sign-in
// against the stand-in service.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/authentication_flow.h"
#include "card/CardMgr.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/Settings.h"
#include "core/TavoException.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/CertFactory.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ModalDriver.h"
#include "ui/card/ReaderSelectionDialog.h"
#include "ui/flows/ChoiceDialog.h"
#include "ui/flows/PollingDialog.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;

namespace {

using CertPtr = std::shared_ptr<const TavoCertificate>;

// Builds an authentication certificate whose serial number is the holder. Both holders differ, so
// the two cards count as different people.
CertPtr card(const std::string& name, const std::string& holder) {
    return TavoCertificate::create(
        CertBuilder().commonName(name + " (Authentication)").serialNumber(holder).build().der(), 0, "", "");
}

// A signing certificate of the holder that ends that many seconds from now.
CertPtr signingCertificateEndingIn(const std::string& holder, int64_t seconds) {
    // Valid from an hour ago until the given seconds from now. For example, 600 makes a
    // certificate that ends in ten minutes.
    const int64_t now = nowSeconds();
    return TavoCertificate::create(
        CertBuilder().commonName("Signing").serialNumber(holder).validity(now - 3600, now + seconds).build().der(), 0,
        "", "");
}

// Each card's controls occupy a block of ID_CARD_STEP ids from ID_CARD_BASE. Position 1 is the
// second card's select button.
int selectButton(int position) {
    return ReaderSelectionDialog::ID_CARD_BASE + ReaderSelectionDialog::ID_CARD_STEP * position +
           ReaderSelectionDialog::kCardSelect;
}

class CardChoice : public ::testing::Test {
protected:
    // The cache is a singleton, so cached signing certificates are cleared here, before they can
    // reach other tests.
    ~CardChoice() override { CertCache::instance().clear(); }

    FakeCardMgr cards;
    std::vector<CertPtr> both = {card("Ann Smith", "90010112345"), card("Bob Jones", "85073003328")};
};

TEST_F(CardChoice, OneCardIsUsedWithoutAnyDialog) {
    cards.setCertificates({both[1]});
    // The queued handler is used only if a dialog opens. pending() still being 1 shows that none
    // did.
    ModalDriver driver;
    driver.then([](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    EXPECT_EQ(selectCard(nullptr, 0, false), both[1]);
    EXPECT_EQ(driver.pending(), 1u);
}

// PC/SC came up after the start-up's failed start of the card manager: the card choice starts it.
TEST_F(CardChoice, ACardManagerThatCouldNotStartAtStartUpIsStartedWhenTheCardIsChosen) {
    cards.setCertificates({both[0]});
    // Only the first start fails. ensureCardManagerStarted consumes it, and selectCard's own start
    // then succeeds.
    cards.failStarts(1);
    EXPECT_FALSE(ensureCardManagerStarted());
    ModalDriver driver;
    driver.then([](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    EXPECT_EQ(selectCard(nullptr, 0, false), both[0]);
    EXPECT_EQ(driver.pending(), 1u);  // no insert-card dialog
}

// Several cards of a signing tool's request skip the selection only when every card's cached signing
// certificate lasts 900 more seconds.
TEST_F(CardChoice, CachedSigningCertificatesSpareTheSelectionOnlyWhenEveryOneLasts) {
    struct Case {
        const char* name;
        bool offerSkip;
        int64_t firstLeft;   // seconds left of the first card's signing certificate, 0 none cached
        int64_t secondLeft;  // the same of the second card's
        bool dialog;
    };
    // The margin is 900 seconds: 905 left skips the selection, while 600 on either card shows it.
    // A card with nothing cached also shows it.
    const Case cases[] = {
        {"both last an hour", true, 3600, 3600, false},
        {"both last just the margin", true, 905, 905, false},
        {"the second ends in ten minutes", true, 3600, 600, true},
        {"the first ends in ten minutes", true, 600, 3600, true},
        {"the second has none", true, 3600, 0, true},
        {"no skip offered", false, 3600, 3600, true},
    };
    cards.setCertificates(both);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty cache, so an earlier case's certificates don't count.
        CertCache::instance().clear();
        if (c.firstLeft > 0) {
            CertCache::instance().storeSigningCertificate(both[0], signingCertificateEndingIn("90010112345", c.firstLeft));
        }
        if (c.secondLeft > 0) {
            CertCache::instance().storeSigningCertificate(both[1],
                                                          signingCertificateEndingIn("85073003328", c.secondLeft));
        }
        bool selectionShown = false;
        ModalDriver driver;
        // Clicks the second card whenever the selection opens. When the selection is skipped, the
        // first card is returned.
        driver.then([&](wxDialog& d) {
            selectionShown = dynamic_cast<ReaderSelectionDialog*>(&d) != nullptr;
            clickControl(d, selectButton(1));
        });
        const CertPtr chosen = selectCard(nullptr, 0, c.offerSkip);
        EXPECT_EQ(selectionShown, c.dialog);
        EXPECT_EQ(chosen, c.dialog ? both[1] : both[0]);
    }
}

TEST_F(CardChoice, AClosedSelectionCancelsAndACardPulledOutMeanwhileIsRefused) {
    cards.setCertificates(both);
    {
        ModalDriver driver;
        // Closing the selection with its close box counts as cancelling.
        driver.then([](wxDialog& d) { closeByCloseBox(d); });
        EXPECT_THROW(selectCard(nullptr, 0, false), UserCancelledException);
    }
    ModalDriver driver;
    driver.then([&](wxDialog& d) {
        // The card disappears while the dialog is open, so the click finds no card and selectCard
        // refuses it.
        cards.setPresent(false);
        clickControl(d, selectButton(0));
    });
    try {
        selectCard(nullptr, 0, false);
        ADD_FAILURE() << "a removed card was returned";
    } catch (const CardRemovedException& e) {
        EXPECT_EQ(e.message(), "The selected eID card was removed.");
    }
}

TEST_F(CardChoice, APinRequestForACardNoReaderHoldsIsCancelledAtOnce) {
    cards.setPresent(false);
    ModalDriver driver;
    driver.then([](wxDialog& d) { d.EndModal(wxID_OK); });
    // For both sign-in and signing, the request is cancelled before the PIN dialog opens, so the
    // handler stays unused. The card manager is never called.
    for (const bool signing : {false, true}) {
        EXPECT_THROW(askPinAndSign(both[0], std::string(32, 'h'), signing, nullptr, 0), UserCancelledException);
    }
    EXPECT_EQ(driver.pending(), 1u);
    EXPECT_EQ(cards.calls(), 0);
}

// With the hide-interface setting a signing tool's request ends before the service is even asked (none
// is configured here).
TEST(SignInMethod, HiddenInterfaceCancelsASigningToolsRequestBeforeAnything) {
    setHideUiForCertificateRetrieval(true);
    ModalDriver driver;
    driver.then([](wxDialog& d) { d.EndModal(wxID_OK); });
    EXPECT_THROW(chooseAuthenticationMethod(nullptr, 2, 0, true), UserCancelledException);
    EXPECT_EQ(driver.pending(), 1u);
}

// Counts the service's recorded requests whose path matches exactly.
std::size_t requestsTo(tavo::standin::SigningService& service, const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : service.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

// A click on a method's card of the choice dialog.
void chooseCard(wxDialog& dialog, int id) {
    // The method cards react to a left-button release. The event names the card as its object and
    // is handed straight to it.
    wxWindow& card = controlById(dialog, id);
    wxMouseEvent event(wxEVT_LEFT_UP);
    event.SetEventObject(&card);
    card.ProcessWindowEvent(event);
}

class SignInMethodAtService : public WorldFixture {};

// The preferred method is taken without a dialog only while the service offers it; otherwise the
// choice dialog opens with the methods the service offers now.
TEST_F(SignInMethodAtService, ThePreferredMethodIsUsedOnlyWhileTheServiceOffersIt) {
    struct Case {
        const char* name;
        AuthenticationMethod preferred;
        bool eid;
        bool wallet;
        std::optional<int> click;  // the card clicked in the dialog; nothing when none may open
        AuthenticationMethod expected;
    };
    const Case cases[] = {
        {"eid offered", AuthenticationMethod::Eid, true, true, std::nullopt, AuthenticationMethod::Eid},
        {"wallet offered", AuthenticationMethod::Wallet, true, true, std::nullopt, AuthenticationMethod::Wallet},
        {"eid not offered", AuthenticationMethod::Eid, false, true, ID_CHOICE_WALLET, AuthenticationMethod::Wallet},
        {"wallet not offered", AuthenticationMethod::Wallet, true, false, ID_CHOICE_EID, AuthenticationMethod::Eid},
        {"ask with both offered", AuthenticationMethod::Ask, true, true, ID_CHOICE_EID, AuthenticationMethod::Eid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preferred method and the offered means are set anew on every case.
        setAuthenticationMethod(c.preferred);
        world().setMeans(c.eid, c.wallet);
        bool opened = false;
        ModalDriver driver;
        driver.then([&](wxDialog& d) {
            opened = true;
            ASSERT_NE(dynamic_cast<ChoiceDialog*>(&d), nullptr);
            // The dialog enables only the methods the service offers right now.
            EXPECT_EQ(controlById(d, ID_CHOICE_EID).IsEnabled(), c.eid);
            EXPECT_EQ(controlById(d, ID_CHOICE_WALLET).IsEnabled(), c.wallet);
            // Falls back to the eID card when no click was expected. The call then returns, and
            // the opened check reports the failure.
            chooseCard(d, c.click.value_or(ID_CHOICE_EID));
        });
        EXPECT_EQ(chooseAuthenticationMethod(nullptr, 1, 0, false), c.expected);
        EXPECT_EQ(opened, c.click.has_value());
    }
}

TEST_F(SignInMethodAtService, LeavingTheChoiceCancelsAndTheHiddenInterfaceSettingSparesOnlySigningTools) {
    setHideUiForCertificateRetrieval(true);
    ModalDriver driver;
    driver.then([](wxDialog& d) { closeByCloseBox(d); });
    // This request is not from a signing tool, so the setting does not apply: the dialog opens and
    // closing it cancels. The service is asked for its means once.
    EXPECT_THROW(chooseAuthenticationMethod(nullptr, 0, 0, false), UserCancelledException);
    EXPECT_EQ(driver.pending(), 0u);
    EXPECT_EQ(requestsTo(service(), ServiceWorld::kGetMeans), 1u);

    service().clearRequests();
    // From a signing tool, the same setting cancels before any request reaches the service.
    EXPECT_THROW(chooseAuthenticationMethod(nullptr, 2, 0, true), UserCancelledException);
    EXPECT_EQ(service().requestCount(), 0u);
}

class WalletSignIn : public WorldFixture {};

TEST_F(WalletSignIn, TheWalletsConfirmationGivesTheSessionAndTellsThatTheCodeWasScanned) {
    world().setWalletProgress({2, 2, false, 50, 120});
    ModalDriver driver(20s);
    bool scanned = false;
    // Writes true into scanned once the code is reported scanned.
    const auto session = runWalletLogin(0, &scanned);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->id.empty());
    // The session must last more than 3000 seconds from now.
    EXPECT_GT(session->expiry, static_cast<int64_t>(std::time(nullptr)) + 3000);
    EXPECT_TRUE(scanned);
    EXPECT_EQ(requestsTo(service(), ServiceWorld::kAuthenticate), 1u);
}

TEST_F(WalletSignIn, ACancelledDialogCancelsAndAPollFailureReachesTheFlowUnchanged) {
    world().setWalletProgress({1000, 0, false, 50, 120});
    {
        ModalDriver driver(20s);
        // Cancelling from the polling dialog throws UserCancelledException, and scanned is written
        // back to false.
        driver.then([](wxDialog& d) { clickControl(d, ID_POLLING_CANCEL); });
        bool scanned = true;
        try {
            runWalletLogin(0, &scanned);
            ADD_FAILURE() << "a cancelled wallet sign-in returned";
        } catch (const UserCancelledException& e) {
            EXPECT_EQ(e.message(), "User cancel");
        }
        EXPECT_FALSE(scanned);
    }
    // A 503 reply to the poll reaches the caller as a ServerException keeping that status. A null
    // scanned pointer is accepted.
    service().queueReply(ServiceWorld::kWalletPoll, {503, {}, "{}"});
    ModalDriver driver(20s);
    try {
        runWalletLogin(0, nullptr);
        ADD_FAILURE() << "a failed wallet sign-in returned";
    } catch (const ServerException& e) {
        EXPECT_EQ(e.httpStatus(), 503);
    }
}

}  // namespace
