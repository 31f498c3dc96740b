// Card sign-in end to end: software eID cards in the vpcd readers of the running pcscd, read through
// the stand-in card module by the real card manager, and the stand-in service, which accepts the
// sign-in only when the card's signature of its challenge verifies against the card's certificate.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "app/authentication_flow.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/TavoException.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SoftCardReaders.h"
#include "ui/card/InsertCardDialog.h"
#include "ui/card/LoginPINDialog.h"
#include "ui/card/PinpadInstructionDialog.h"
#include "ui/card/ReaderSelectionDialog.h"
#include "ui/common/WorkerThreads.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::CardProfile;
using tavo::standin::ServiceWorld;

namespace {

// The PIN every card profile here is set to. kWrongPin differs from it, so entering it costs the
// card one try.
constexpr char kPin[] = "739516";
constexpr char kWrongPin[] = "482937";
// Holder identities passed to makeCard. Two different values give the two cards of the selection
// test distinct certificates.
constexpr char kAnn[] = "90010112345";
constexpr char kBob[] = "85073003328";

// A profile with only the PIN set; every other field keeps its CardProfile default.
CardProfile withPin() {
    CardProfile profile;
    profile.pin = kPin;
    return profile;
}

// Types the PIN into the login PIN dialog and waits until the card has answered.
void enterPin(wxDialog& dialog, const char* pin) {
    // The static_cast relies on the control with ID_PIN being a wxTextCtrl.
    auto& field = static_cast<wxTextCtrl&>(controlById(dialog, LoginPINDialog::ID_PIN));
    field.SetValue(pin);
    // Sends the text-enter event through the field's own handlers, as pressing Enter in it would.
    wxCommandEvent event(wxEVT_TEXT_ENTER, LoginPINDialog::ID_PIN);
    field.ProcessWindowEvent(event);
    // The reference dynamic_cast throws std::bad_cast if the dialog is not a PinEntryDialog.
    auto& pinDialog = dynamic_cast<PinEntryDialog&>(dialog);
    // Stops waiting as soon as the card's answer is handled, or once the dialog has left its modal
    // loop after an accepted PIN. After 15 s the test fails.
    ASSERT_TRUE(runEventsUntil([&] { return !pinDialog.IsBusy() || !pinDialog.IsModal(); }, 15s));
}

wxString errorText(wxDialog& dialog) { return controlById(dialog, LoginPINDialog::ID_ERROR).GetLabel(); }

class CardSignIn : public WorldFixture {
protected:
    // Each test gets its own soft card readers, built on top of the world fixture.
    void SetUp() override {
        WorldFixture::SetUp();
        readers_ = std::make_unique<SoftCardReaders>();
    }

    // Workers are awaited first so none still uses the readers or the cache when they go. The
    // CertCache singleton is cleared so no session carries into the next test, and the readers are
    // released before the world.
    void TearDown() override {
        EXPECT_TRUE(tavo::ui::waitForWorkers(10s));
        flushEvents();
        CertCache::instance().clear();
        readers_.reset();
        WorldFixture::TearDown();
    }

    SoftCardReaders& readers() { return *readers_; }

    // Counts only the requests the service got on its authentication path.
    std::size_t authentications() {
        std::size_t count = 0;
        for (const auto& request : service().requests()) {
            count += request.path == ServiceWorld::kAuthenticate ? 1 : 0;
        }
        return count;
    }

    // The sign-in was accepted by the service and cached under the card.
    void expectSignedIn(const std::shared_ptr<AuthSession>& session, const std::shared_ptr<const TavoCertificate>& card) {
        // A single authentication is expected, so this helper suits only tests that sign in once.
        ASSERT_TRUE(session);
        EXPECT_FALSE(session->id.empty());
        // Expiry is in epoch seconds; more than 3000 s must remain.
        EXPECT_GT(session->expiry, static_cast<int64_t>(std::time(nullptr)) + 3000);
        EXPECT_EQ(CertCache::instance().session(card), session);
        EXPECT_EQ(authentications(), 1u);
    }

private:
    std::unique_ptr<SoftCardReaders> readers_;
};

TEST_F(CardSignIn, OneCardSignsInAfterAWrongPinWithTheRightOne) {
    const auto card = readers().insertEid(0, makeCard(KeyType::P256, kAnn), withPin());
    ModalDriver driver;
    driver.then([&](wxDialog& d) {
        ASSERT_NE(dynamic_cast<LoginPINDialog*>(&d), nullptr);
        // One wrong entry leaves the dialog open with its message and the card at 2 tries left;
        // the right PIN then ends the sign-in.
        enterPin(d, kWrongPin);
        EXPECT_EQ(errorText(d), "The entered PIN was incorrect. Please enter the correct PIN.");
        EXPECT_EQ(tavo::standin::triesLeft(readers().folder(0)), 2);
        enterPin(d, kPin);
    });
    // With one card present, selectCard opens no dialog, so the driver's first dialog is the login
    // PIN dialog.
    const auto selected = selectCard(nullptr, 0, false);
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->equals(card));
    expectSignedIn(loginWithCard(selected, nullptr, 0), selected);
    // Zero pending means every queued dialog step ran.
    EXPECT_EQ(driver.pending(), 0u);
}

TEST_F(CardSignIn, OfTwoCardsTheOneSelectedSignsIn) {
    readers().insertEid(0, makeCard(KeyType::P256, kAnn), withPin());
    const auto bob = readers().insertEid(1, makeCard(KeyType::P384, kBob), withPin());
    ModalDriver driver;
    driver
        .then([](wxDialog& d) {
            ASSERT_NE(dynamic_cast<ReaderSelectionDialog*>(&d), nullptr);
            // The select control of the card entry one step past the base, which the test expects
            // to be Bob's card in reader 1.
            clickControl(d, ReaderSelectionDialog::ID_CARD_BASE + ReaderSelectionDialog::ID_CARD_STEP +
                                ReaderSelectionDialog::kCardSelect);
        })
        .then([](wxDialog& d) { enterPin(d, kPin); });
    const auto selected = selectCard(nullptr, 0, false);
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->equals(bob));
    expectSignedIn(loginWithCard(selected, nullptr, 0), selected);
}

TEST_F(CardSignIn, WithoutACardTheInsertedOneIsUsed) {
    std::shared_ptr<const TavoCertificate> inserted;
    ModalDriver driver;
    driver.then([&](wxDialog& d) {
        ASSERT_NE(dynamic_cast<InsertCardDialog*>(&d), nullptr);
        // The card goes into reader 1 while the insert dialog is up; selectCard must pick it up
        // without the driver closing the dialog.
        inserted = readers().insertEid(1, makeCard(KeyType::P256, kAnn), withPin());
    });
    const auto selected = selectCard(nullptr, 0, false);
    ASSERT_TRUE(selected && inserted);
    EXPECT_TRUE(selected->equals(inserted));
}

TEST_F(CardSignIn, APinPadReaderSignsInWithThePinTypedOnIt) {
    CardProfile profile;
    profile.pinpad = true;
    const auto card = readers().insertEid(0, makeCard(KeyType::P256, kAnn), profile);
    ModalDriver driver;
    driver.then([](wxDialog& d) {
        // With a PIN pad the PIN is typed on the reader, so no PIN dialog may open.
        EXPECT_EQ(dynamic_cast<LoginPINDialog*>(&d), nullptr) << "a PIN dialog opened for a PIN pad reader";
        if (dynamic_cast<PinpadInstructionDialog*>(&d) == nullptr) {
            // Any dialog other than the PIN pad instruction is cancelled, so a stray dialog ends
            // the flow instead of hanging it.
            d.EndModal(wxID_CANCEL);
        }
    });
    expectSignedIn(loginWithCard(card, nullptr, 0), card);
}

// A blocked card, or one taken out during the PIN entry, keeps the PIN dialog open with its message;
// leaving it cancels the sign-in before anything reaches the service's authentication.
TEST_F(CardSignIn, ABlockedCardOrOneRemovedDuringThePinEntryEndsCancelledWithoutAuthentication) {
    const auto card = readers().insertEid(0, makeCard(KeyType::P256, kAnn), withPin());
    // Zero tries left means the card is blocked.
    tavo::standin::setTriesLeft(readers().folder(0), 0);
    {
        ModalDriver driver;
        driver.then([&](wxDialog& d) {
            enterPin(d, kPin);
            EXPECT_EQ(errorText(d), "The PIN is locked. Please unblock your eID PIN.");
            EXPECT_TRUE(d.IsModal());
            // Leaving through the close box is what turns the open dialog into
            // UserCancelledException.
            closeByCloseBox(d);
        });
        EXPECT_THROW(loginWithCard(card, nullptr, 0), UserCancelledException);
    }
    // Tries are restored so the second part fails only because the card is removed.
    tavo::standin::setTriesLeft(readers().folder(0), 3);
    ModalDriver driver;
    driver.then([&](wxDialog& d) {
        readers().remove(0);
        // The PIN is entered only after the manager has seen the card leave.
        ASSERT_TRUE(eventually([&] { return !readers().manager().isPresent(card); }));
        enterPin(d, kPin);
        EXPECT_FALSE(errorText(d).empty());
        EXPECT_TRUE(d.IsModal());
        closeByCloseBox(d);
    });
    EXPECT_THROW(loginWithCard(card, nullptr, 0), UserCancelledException);
    // Neither part reached the service's authentication or left a session in the cache.
    EXPECT_EQ(authentications(), 0u);
    EXPECT_FALSE(CertCache::instance().session(card));
}

// The card's key does not belong to its certificate: the service finds the signature wrong.
TEST_F(CardSignIn, ASignatureTheCertificateDoesNotVerifyFailsTheSignIn) {
    CardProfile profile = withPin();
    profile.reader = kVpcdReaders[0];
    // The certificate and the key come from two separate makeCard calls, so the key does not match
    // the certificate.
    profile.certificateDer = makeCard(KeyType::P256, kAnn).der();
    profile.privateKeyPem = makeCard(KeyType::P256, kAnn).key().privatePem();
    // The profile is written under "card0" and a SoftCard is attached to vpcd port 0 directly,
    // rather than through insertEid.
    readers().profiles().write("card0", profile);
    auto inserted = std::make_unique<tavo::standin::SoftCard>(kVpcdPorts[0], tavo::standin::eidAtr());
    // The card's certificate is taken from the manager once it has recognised exactly one card.
    ASSERT_TRUE(eventually([&] { return readers().manager().certificates().size() == 1; }));
    const auto card = readers().manager().certificates().front();
    ModalDriver driver;
    driver.then([](wxDialog& d) { enterPin(d, kPin); });
    EXPECT_THROW(loginWithCard(card, nullptr, 0), ServerException);
    // The authentication reached the service once and was rejected, which surfaces as
    // ServerException.
    EXPECT_EQ(authentications(), 1u);
    EXPECT_FALSE(CertCache::instance().session(card));
    // The soft card is detached, and the test waits until the reader is empty so the next test
    // finds it free.
    inserted.reset();
    EXPECT_TRUE(eventually([] { return !cardIn(kVpcdReaders[0]); }));
}

}  // namespace
