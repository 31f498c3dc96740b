// The agreement PIN dialog with the fake card manager and the stand-in service, driven inside its modal
// loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/TavoException.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/KeyboardFocus.h"
#include "tests/ui/card/PinDialogFixture.h"
#include "tests/ui/card/TickedDialog.h"
#include "ui/card/AgreementPinDialog.h"
#include "ui/card/SignPINDialog.h"

namespace {

using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;
using tavo::test::clickControl;
using tavo::test::controlById;
using tavo::test::hasKeyboardFocus;
using tavo::test::labelOf;
using tavo::test::runEventsUntil;
using tavo::test::showModalAndDrive;
using tavo::test::textField;

using Dialog = AgreementPinDialog;

using TickedDialog = tavo::test::Ticked<AgreementPinDialog>;

// Each test gets a session signed in with a generated card and a certificate built from that
// card's DER, and the fake card manager cards_ decides how each PIN attempt ends.
class AgreementPinDialogTest : public tavo::test::WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        session_ = signInWithCard(card_);
        cert_ = TavoCertificate::create(card_.der(), 0, {}, {});
    }
    void TearDown() override {
        // Release unblocks any card call a test left held, so its worker can return within the
        // wait below.
        cards_.release();
        EXPECT_TRUE(tavo::ui::waitForWorkers(10s));
        tavo::test::flushEvents();
        WorldFixture::TearDown();
    }

    // Sets the PIN before clicking Confirm, in the order a user would.
    static void confirmWith(wxWindow& d, const char* pin) {
        textField(d, Dialog::ID_PIN).SetValue(pin);
        clickControl(d, Dialog::ID_CONFIRM);
    }

    // IsBusy is true from a confirm until that attempt's outcome is shown.
    bool idle(TickedDialog& dialog) const { return !dialog.IsBusy(); }

    const tavo::test::TestCert card_ = makeCard();
    std::shared_ptr<AuthSession> session_;
    std::shared_ptr<const TavoCertificate> cert_;
    tavo::test::FakeCardMgr cards_;
};

TEST_F(AgreementPinDialogTest, TheConfirmButtonTakesOnlyFourToTwelveDigits) {
    TickedDialog dialog(nullptr, session_, cert_, 0);
    // The dialog's size is set as 700x450 in DIPs.
    EXPECT_EQ(dialog.GetSize(), dialog.FromDIP(wxSize(700, 450)));
    EXPECT_EQ(labelOf(dialog, Dialog::ID_TITLE), "Sign subscriber agreement");
    EXPECT_EQ(labelOf(dialog, Dialog::ID_CONFIRM), "Create signing certificate");
    EXPECT_EQ(labelOf(dialog, Dialog::ID_COUNTDOWN), "01:00");
    // Only 4 to 12 plain digits count as valid; letters, spaces, 3 digits and 13 digits do not.
    const struct {
        const char* pin;
        bool valid;
    } cases[] = {{"", false},   {"123", false},          {"1234", true},           {"123456789012", true},
                 {"1234567890123", false}, {"12a4", false}, {"12 34", false}};
    for (const auto& c : cases) {
        textField(dialog, Dialog::ID_PIN).SetValue(c.pin);
        // This is checked right after SetValue, so the button must follow the text as it changes,
        // without any click.
        EXPECT_EQ(controlById(dialog, Dialog::ID_CONFIRM).IsEnabled(), c.valid) << c.pin;
    }
}

// script sets the fake card's next failure, message is the expected error text with line breaks as
// spaces, and fieldEmptied says whether the PIN field is cleared.
struct KeptOpenCase {
    const char* name;
    std::function<void(tavo::test::FakeCardMgr&)> script;
    wxString message;
    bool fieldEmptied;
};

TEST_F(AgreementPinDialogTest, PinAndCardFailuresKeepTheDialogOpenWithAFreshCountdownAndTheFocusInThePin) {
    const KeptOpenCase cases[] = {
        {"wrong PIN", [](auto& c) { c.fail(CardPinIncorrectException("wrong")); },
         "The entered PIN was incorrect. Please enter the correct PIN.", true},
        {"blocked PIN", [](auto& c) { c.fail(CardPinLockedException("locked")); }, cardLockedMessage(), false},
        {"card removed", [](auto& c) { c.fail(UserCancelledException()); }, "The selected eID card was removed.",
         false},
    };
    for (const KeptOpenCase& c : cases) {
        // The failure is set up before the dialog exists, so the first confirm meets it.
        c.script(cards_);
        TickedDialog dialog(nullptr, session_, cert_, 0);
        const int result = showModalAndDrive(
            dialog,
            [&](wxDialog& d) {
                // Moving the countdown 20 ticks first makes the later "01:00" prove it was reset.
                dialog.tick(20);
                confirmWith(d, "1234");
                EXPECT_TRUE(dialog.IsBusy());
                EXPECT_EQ(labelOf(d, Dialog::ID_CONFIRM), "Processing...");
                ASSERT_TRUE(runEventsUntil([&] { return idle(dialog); }, 10s));
                wxString shown = labelOf(d, Dialog::ID_ERROR);
                // The error label may wrap with newlines, so they are replaced before comparing
                // with the one-line message.
                shown.Replace("\n", " ");
                EXPECT_EQ(shown, c.message) << c.name;
                EXPECT_EQ(labelOf(d, Dialog::ID_CONFIRM), "Confirm") << c.name;
                EXPECT_EQ(labelOf(d, Dialog::ID_COUNTDOWN), "01:00") << c.name;
                // Only a wrong PIN clears the field; a blocked PIN or a removed card leaves it
                // filled.
                EXPECT_EQ(textField(d, Dialog::ID_PIN).GetValue().empty(), c.fieldEmptied) << c.name;
                // The attempt disabled the field and so took its focus; the next attempt starts in it.
                EXPECT_TRUE(
                    runEventsUntil([&] { return hasKeyboardFocus(textField(d, Dialog::ID_PIN).GetHandle()); }, 1s))
                    << c.name;
                EXPECT_TRUE(d.IsModal());
                clickControl(d, Dialog::ID_CANCEL);
            },
            20s);
        EXPECT_EQ(result, wxID_CANCEL) << c.name;
        // None of these failures is kept as the dialog's failure.
        EXPECT_EQ(dialog.GetFailure(), nullptr) << c.name;
    }
    // Each of the three cases reached the card exactly once with "1234".
    EXPECT_EQ(cards_.pins(), (std::vector<std::string>{"1234", "1234", "1234"}));
}

TEST_F(AgreementPinDialogTest, AServiceErrorEndsTheDialogWithTheFailure) {
    // A 500 reply is queued for the user-data confirmation call.
    service().queueReply(ServiceWorld::kConfirmUserData, {500, {}, ""});
    TickedDialog dialog(nullptr, session_, cert_, 0);
    EXPECT_EQ(showModalAndDrive(dialog, [&](wxDialog& d) { confirmWith(d, "1234"); }, 20s), wxID_ABORT);
    ASSERT_NE(dialog.GetFailure(), nullptr);
    try {
        std::rethrow_exception(dialog.GetFailure());
    } catch (const ServerException& e) {
        EXPECT_EQ(e.detailCode(), 11);
    }
    // The card is never asked to sign once the service step has failed.
    EXPECT_EQ(cards_.calls(), 0);
}

TEST_F(AgreementPinDialogTest, TheCountdownRunningOutEndsWithoutFailure) {
    TickedDialog dialog(nullptr, session_, cert_, 0);
    // Sixty ticks run the countdown out, and the dialog aborts with no failure stored.
    EXPECT_EQ(showModalAndDrive(dialog, [&](wxDialog&) { dialog.tick(60); }), wxID_ABORT);
    EXPECT_EQ(dialog.GetFailure(), nullptr);
}

TEST_F(AgreementPinDialogTest, WhileTheCardSignsNeitherCloseNorCancelEndsTheDialog) {
    // hold makes the card call wait until release, and fail makes that call end with a wrong PIN.
    cards_.hold();
    cards_.fail(CardPinIncorrectException("wrong"));
    TickedDialog dialog(nullptr, session_, cert_, 0);
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            confirmWith(d, "1234");
            // This waits until the worker is inside the held card call.
            ASSERT_TRUE(cards_.waitUntilHeld());
            d.Close();
            clickControl(d, Dialog::ID_CANCEL);
            // Flushing lets the close and cancel handlers run before the check that the dialog is
            // still modal.
            tavo::test::flushEvents();
            EXPECT_TRUE(d.IsModal());
            EXPECT_FALSE(controlById(d, Dialog::ID_PIN).IsEnabled());
            cards_.release();
            ASSERT_TRUE(runEventsUntil([&] { return idle(dialog); }, 10s));
            // Once the attempt is over, Close ends the dialog with wxID_CANCEL.
            d.Close();
        },
        20s);
    EXPECT_EQ(result, wxID_CANCEL);
}

}  // namespace
