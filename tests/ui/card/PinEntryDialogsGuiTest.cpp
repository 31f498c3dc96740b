// The two PIN dialogs that take the PIN in a text field, driven inside their modal loop, with the
// fake card manager.
#include <gtest/gtest.h>
#include <wx/sizer.h>

#include <memory>
#include <string>

#include "core/TavoException.h"
#include "tests/support/KeyboardFocus.h"
#include "tests/ui/card/PinDialogFixture.h"
#include "tests/ui/card/TickedDialog.h"
#include "ui/card/LoginPINDialog.h"
#include "ui/card/SignPINDialog.h"

using namespace tavo::test;

namespace {

// The countdown, ticked by the test.
using TestLoginDialog = tavo::test::Ticked<LoginPINDialog>;
using TestSignDialog = tavo::test::Ticked<SignPINDialog>;

// What the tests need to know of each dialog.
struct Kind {
    // Used as the test-name suffix, and to tell the dialogs apart inside a test.
    const char* name;
    // Control ids of the PIN field, the confirming button, the error label and the countdown
    // label.
    int pin, confirm, error, countdown;
    // The text expected when the card reports a locked PIN; the two dialogs word it differently.
    wxString lockedText;
    // Builds the dialog as its Ticked test type, returned through the common base.
    std::function<std::unique_ptr<PinEntryDialog>(const std::string& hash, std::shared_ptr<const TavoCertificate>)> make;
    // Casts back to the Ticked type, so it only works on dialogs built by make.
    std::function<void(PinEntryDialog&, int)> tick;
    std::function<std::string(PinEntryDialog&)> signature;
};

Kind loginKind() {
    return {"Login",
            LoginPINDialog::ID_PIN,
            LoginPINDialog::ID_CONFIRM,
            LoginPINDialog::ID_ERROR,
            LoginPINDialog::ID_COUNTDOWN,
            "The PIN is locked. Please unblock your eID PIN.",
            [](const std::string& hash, std::shared_ptr<const TavoCertificate> cert) -> std::unique_ptr<PinEntryDialog> {
                // A null certificate gets an empty display name instead of being dereferenced.
                return std::make_unique<TestLoginDialog>(nullptr, "Enter your PIN to authenticate", 0, hash, cert,
                                                         PinDialogContext::Authenticate, cert ? cert->subjectName : "");
            },
            [](PinEntryDialog& d, int n) { static_cast<TestLoginDialog&>(d).tick(n); },
            [](PinEntryDialog& d) { return static_cast<LoginPINDialog&>(d).GetSignature(); }};
}

Kind signKind() {
    return {"Sign",
            SignPINDialog::ID_PIN,
            SignPINDialog::ID_SIGN,
            SignPINDialog::ID_ERROR,
            SignPINDialog::ID_COUNTDOWN,
            cardLockedMessage(),
            [](const std::string& hash, std::shared_ptr<const TavoCertificate> cert) -> std::unique_ptr<PinEntryDialog> {
                return std::make_unique<TestSignDialog>(nullptr, 0, hash, cert);
            },
            [](PinEntryDialog& d, int n) { static_cast<TestSignDialog&>(d).tick(n); },
            [](PinEntryDialog& d) { return static_cast<SignPINDialog&>(d).GetSignature(); }};
}

// Each TEST_P below runs once for each dialog kind.
class PinEntryDialogTest : public PinDialogFixture, public ::testing::WithParamInterface<Kind> {
protected:
    // The default hash is non-empty. An empty one is what the missing-parameters test passes.
    std::unique_ptr<PinEntryDialog> make(const std::string& hash = "hash-to-sign") {
        return GetParam().make(hash, cert);
    }
    static wxTextCtrl& pin(wxWindow& d) { return textField(d, GetParam().pin); }
    static wxWindow& confirm(wxWindow& d) { return controlById(d, GetParam().confirm); }
    static wxStaticText& error(wxWindow& d) { return static_cast<wxStaticText&>(controlById(d, GetParam().error)); }
    // The error as shown, line breaks of the wrapping taken out.
    static wxString errorShown(wxWindow& d) {
        wxString text = error(d).GetLabelText();
        text.Replace("\n", " ");
        return text;
    }
    // Whether the PIN field has the focus of the dialog, for the next attempt.
    static bool pinFocused(wxWindow& d) {
        // Focus moves through events, so this polls for up to 1 s before giving up.
        return runEventsUntil([&] { return hasKeyboardFocus(pin(d).GetHandle()); }, std::chrono::seconds(1));
    }
    static void enter(wxWindow& d, const wxString& text) {
        pin(d).SetValue(text);
        wxCommandEvent event(wxEVT_TEXT_ENTER, GetParam().pin);
        // The event object is set to the field, for handlers that look at the event's source.
        event.SetEventObject(&pin(d));
        pin(d).ProcessWindowEvent(event);
    }
};

// A PIN is valid only if it has 4 to 12 characters, all of them ASCII 0-9. For example, "123" is
// too short and 13 digits too long. Digits from other Unicode blocks and any space are rejected.
TEST(PinCheck, FourToTwelveAsciiDigitsOnly) {
    const struct {
        const wchar_t* pin;
        bool valid;
    } cases[] = {
        {L"", false},
        {L"123", false},
        {L"1234", true},
        {L"123456789012", true},
        {L"1234567890123", false},
        {L"12a4", false},
        {L"12 4", false},
        {L" 1234", false},
        {L"\uFF11\uFF12\uFF13\uFF14", false},  // full-width digits
        {L"\u0661\u0662\u0663\u0664", false},  // Arabic-Indic digits
        {L"\u00B9\u00B2\u00B3\u00B9", false},  // superscripts
    };
    for (const auto& c : cases) {
        // The failing PIN is printed with the failure.
        EXPECT_EQ(PinEntryDialog::IsValidPin(c.pin), c.valid) << wxString(c.pin);
    }
}

TEST_P(PinEntryDialogTest, TheConfirmButtonFollowsThePinCheckAndEnterWithAnInvalidPinDoesNothing) {
    auto dialog = make();
    const int result = showModalAndDrive(*dialog, [&](wxDialog& d) {
        EXPECT_FALSE(confirm(d).IsEnabled());
        // Of these four texts, only "12345" is valid: the others are too short, too long or hold a
        // letter.
        for (const wxString text : {"123", "1234567890123", "12a45", "12345"}) {
            pin(d).SetValue(text);
            EXPECT_EQ(confirm(d).IsEnabled(), text == "12345") << text;
        }
        // Enter with an invalid PIN neither calls the card manager nor makes the dialog busy.
        enter(d, "123");
        flushEvents();
        EXPECT_EQ(cards.calls(), 0);
        EXPECT_FALSE(dialog->IsBusy());
        d.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_P(PinEntryDialogTest, TheRightPinEndsWithTheSignatureAndTheCardGetsExactlyThePin) {
    cards.answer("SIGNATURE");
    auto dialog = make();
    const int result = showModalAndDrive(*dialog, [&](wxDialog& d) { enter(d, "4711"); });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(GetParam().signature(*dialog), "SIGNATURE");
    // The card manager got exactly one PIN, unchanged.
    EXPECT_EQ(cards.pins(), std::vector<std::string>{"4711"});
    // The field no longer holds the PIN once the dialog has ended.
    EXPECT_EQ(pin(*dialog).GetValue(), "");
}

// One failure case. script arms the fake's failure; cleared says whether the PIN field is emptied;
// message gives the expected error for a dialog kind; confirmEnabled is the button state
// afterwards.
struct Outcome {
    const char* name;
    std::function<void(FakeCardMgr&)> script;
    bool cleared;
    std::function<wxString(const Kind&)> message;
    bool confirmEnabled;
};

TEST_P(PinEntryDialogTest, FailuresKeepTheDialogOpenWithTheirMessageAFreshCountdownAndTheFocusInThePin) {
    const Outcome outcomes[] = {
        {"wrong PIN", [](FakeCardMgr& m) { m.fail(CardPinIncorrectException("")); }, true,
         [](const Kind&) { return wxString("The entered PIN was incorrect. Please enter the correct PIN."); }, false},
        {"blocked PIN", [](FakeCardMgr& m) { m.fail(CardPinLockedException("")); }, false,
         [](const Kind& k) { return k.lockedText; }, true},
        {"card error", [](FakeCardMgr& m) { m.fail(CardErrorException("Reader A&B: the card failed", 6005)); }, false,
         [](const Kind&) { return wxString("Reader A&B: the card failed"); }, true},
        {"cancelled", [](FakeCardMgr& m) { m.fail(UserCancelledException()); }, false,
         [](const Kind&) { return wxString("Signing failed. Please try again."); }, true},
        {"failure without text", [](FakeCardMgr& m) { m.fail(std::runtime_error("")); }, false,
         [](const Kind&) { return wxString("Signing failed. Please try again."); }, true},
    };
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        // The failure is armed before the answer, so the first attempt fails and the retry gets
        // "SIG".
        outcome.script(cards);
        cards.answer("SIG");
        auto dialog = make();
        const int result = showModalAndDrive(*dialog, [&](wxDialog& d) {
            // 15 ticks bring the countdown from 60 to 45, so it visibly restarts after the
            // failure.
            GetParam().tick(*dialog, 15);
            ASSERT_EQ(dialog->GetRemainingSeconds(), 45);
            enter(d, "123456");
            waitFor([&] { return !dialog->IsBusy(); });
            EXPECT_TRUE(error(d).IsShown());
            EXPECT_EQ(errorShown(d), outcome.message(GetParam()));
            // Only a wrong PIN empties the field. An empty field is an invalid PIN, which is why
            // confirm is then disabled, while the other failures keep "123456" and confirm
            // enabled.
            EXPECT_EQ(pin(d).GetValue(), outcome.cleared ? "" : "123456");
            EXPECT_TRUE(pinFocused(d));
            EXPECT_EQ(confirm(d).IsEnabled(), outcome.confirmEnabled);
            EXPECT_EQ(dialog->GetRemainingSeconds(), 60);
            // The restarted countdown shows 60 seconds as minutes and seconds.
            EXPECT_EQ(labelOf(d, GetParam().countdown), "01:00");
            EXPECT_TRUE(dialog->IsCountdownTicking());
            EXPECT_TRUE(dialog->IsModal());
            // Another attempt with the right PIN still succeeds.
            enter(d, "654321");
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(cards.pins().back(), "654321");
    }
}

TEST_P(PinEntryDialogTest, WhileTheCardSignsTheDialogCannotBeEndedByTheUser) {
    // hold keeps the fake's signing call pending until release, so the busy state can be
    // inspected.
    cards.hold();
    cards.answer("SIG");
    auto dialog = make();
    const int result = showModalAndDrive(*dialog, [&](wxDialog& d) {
        enter(d, "1234");
        ASSERT_TRUE(cards.waitUntilHeld());
        EXPECT_TRUE(dialog->IsBusy());
        EXPECT_TRUE(allLeavesDisabled(*dialog->GetContentPanel()));
        EXPECT_FALSE(dialog->IsCountdownTicking());
        closeByCloseBox(d);
        pressKey(d, WXK_ESCAPE);
        flushEvents();
        EXPECT_TRUE(d.IsModal());
        // Releasing lets the held call finish; the dialog then ends by itself with OK, since close
        // box and Escape were ignored.
        cards.release();
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(GetParam().signature(*dialog), "SIG");
}

TEST_P(PinEntryDialogTest, AResultArrivingAfterTheApplicationEndedTheDialogIsDropped) {
    cards.hold();
    cards.answer("LATE");
    int result = 0;
    {
        auto dialog = make();
        result = showModalAndDrive(*dialog, [&](wxDialog& d) {
            enter(d, "1234");
            ASSERT_TRUE(cards.waitUntilHeld());
            // The exit command ends every modal dialog from outside.
            d.EndModal(wxID_CANCEL);
        });
        // A dialog ended from outside has no signature and has emptied its PIN field.
        EXPECT_EQ(GetParam().signature(*dialog), "");
        EXPECT_EQ(pin(*dialog).GetValue(), "");
    }
    // The held call is released only after the dialog is destroyed at the end of the block.
    // Waiting for the workers and flushing events makes the late result arrive within this test.
    cards.release();
    ASSERT_TRUE(tavo::ui::waitForWorkers(std::chrono::seconds(5)));
    flushEvents();
    EXPECT_EQ(result, wxID_CANCEL);
    // The late result did not start another call.
    EXPECT_EQ(cards.calls(), 1);
}

TEST_P(PinEntryDialogTest, ACountdownThatRunsOutEndsWithTheTimeOut) {
    auto dialog = make();
    // 60 ticks use up the whole countdown, which ends the dialog with abort, not cancel.
    const int result = showModalAndDrive(*dialog, [&](wxDialog&) { GetParam().tick(*dialog, 60); });
    EXPECT_EQ(result, wxID_ABORT);
}

TEST_P(PinEntryDialogTest, MissingSigningParametersAreReportedAndNothingIsSigned) {
    // An empty hash counts as missing signing parameters.
    auto dialog = make("");
    const int result = showModalAndDrive(*dialog, [&](wxDialog& d) {
        enter(d, "1234");
        flushEvents();
        EXPECT_EQ(errorShown(d), "Signing parameters are missing. Cannot continue.");
        EXPECT_FALSE(dialog->IsBusy());
        EXPECT_TRUE(pinFocused(d));
        // Only the login dialog stops its countdown here.
        EXPECT_EQ(dialog->IsCountdownTicking(), std::string(GetParam().name) == "Sign");
        d.Close();
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(cards.calls(), 0);
}

TEST_P(PinEntryDialogTest, ALongErrorIsWrappedToTheWidthItIsGiven) {
    std::string words;
    // 40 copies of "word " make a 200-character message, far wider than the dialog.
    for (int i = 0; i < 40; ++i) words += "word ";
    cards.fail(CardErrorException(words, 6005));
    auto dialog = make();
    const int result = showModalAndDrive(*dialog, [&](wxDialog& d) {
        enter(d, "1234");
        waitFor([&] { return !dialog->IsBusy(); });
        EXPECT_TRUE(error(d).GetLabel().Contains("\n"));
        const wxSizer* column = error(d).GetContainingSizer();
        // The right edge of the sizer column that holds the error label.
        const int right = column->GetPosition().x + column->GetSize().GetWidth();
        const int end = error(d).GetPosition().x + error(d).GetBestSize().GetWidth();
        // One pixel of slack allows for rounding.
        EXPECT_LE(end, right + 1);
        // Its lines as full as that width allows: less than a word short of it.
        EXPECT_GT(end, right - 60);
        d.Close();
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

// The name generator turns each Kind's name into the test-name suffix, such as "Login" or "Sign".
INSTANTIATE_TEST_SUITE_P(Dialogs, PinEntryDialogTest, ::testing::Values(loginKind(), signKind()),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// The login dialog's own texts and keys.
using LoginPINDialogTest = PinDialogFixture;

// The " (Authentication)" suffix and surrounding blanks are dropped. A name that is then empty
// gives the heading without parentheses.
TEST_F(LoginPINDialogTest, TheHeadingNamesTheHolderWithoutTheAuthenticationSuffix) {
    const struct {
        const char* displayName;
        const char* heading;
    } cases[] = {
        {"Ann Smith (Authentication)", "Login authentication (Ann Smith)"},
        {" (Authentication)", "Login authentication"},
        {"   ", "Login authentication"},
        {"", "Login authentication"},
        {"Bob", "Login authentication (Bob)"},
    };
    for (const auto& c : cases) {
        LoginPINDialog dialog(nullptr, "", 0, "hash", cert, PinDialogContext::Authenticate, c.displayName);
        EXPECT_EQ(labelOf(dialog, LoginPINDialog::ID_HEADING), c.heading) << c.displayName;
        EXPECT_EQ(labelOf(dialog, LoginPINDialog::ID_INSTRUCTION), "Enter your PIN to continue");
    }
}

TEST_F(LoginPINDialogTest, TheConfirmButtonSaysWhatItDoesAndEscapeCancels) {
    cards.hold();
    cards.answer("SIG");
    LoginPINDialog dialog(nullptr, "Enter your PIN to authenticate", 0, "hash", cert, PinDialogContext::Authenticate,
                          "Ann");
    // The confirm button is labelled after the context; while signing it reads
    // "Authenticating...", and cancel is ignored.
    EXPECT_EQ(labelOf(dialog, LoginPINDialog::ID_CONFIRM), "Authenticate");
    EXPECT_EQ(labelOf(dialog, LoginPINDialog::ID_INSTRUCTION), "Enter your PIN to authenticate");
    int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        textField(d, LoginPINDialog::ID_PIN).SetValue("1234");
        clickControl(d, LoginPINDialog::ID_CONFIRM);
        ASSERT_TRUE(cards.waitUntilHeld());
        EXPECT_EQ(labelOf(d, LoginPINDialog::ID_CONFIRM), "Authenticating...");
        clickControl(d, LoginPINDialog::ID_CANCEL);
        flushEvents();
        EXPECT_TRUE(d.IsModal());
        cards.release();
    });
    EXPECT_EQ(result, wxID_OK);

    // The RetrieveCertificate context relabels the button. When nothing is being signed, Escape
    // cancels.
    LoginPINDialog other(nullptr, "", 0, "hash", cert, PinDialogContext::RetrieveCertificate, "");
    EXPECT_EQ(labelOf(other, LoginPINDialog::ID_CONFIRM), "Retrieve certificate");
    result = showModalAndDrive(other, [&](wxDialog& d) { pressKey(d, WXK_ESCAPE); });
    EXPECT_EQ(result, wxID_CANCEL);
}

// The sign dialog's certificate panel and breadcrumb.
using SignPINDialogTest = PinDialogFixture;

TEST_F(SignPINDialogTest, ShowsTheSigningCertificateAndTheBreadcrumbCancels) {
    SignPINDialog dialog(nullptr, 0, "hash", cardCertificate("Ann Smith (Authentication)", "85073003328"));
    // The holder name is shown without the authentication suffix. The national number is the
    // serial number given as holderId.
    EXPECT_EQ(labelOf(dialog, SignPINDialog::ID_HOLDER_NAME), "Ann Smith");
    EXPECT_EQ(labelOf(dialog, SignPINDialog::ID_NATIONAL_NUMBER), "85073003328");
    // The progress indicator stays hidden until signing starts.
    EXPECT_FALSE(controlById(dialog, SignPINDialog::ID_PROGRESS).IsShown());
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetEventObject(&controlById(d, SignPINDialog::ID_BREADCRUMB));
        // The breadcrumb acts on a left-button release and cancels the dialog when idle.
        controlById(d, SignPINDialog::ID_BREADCRUMB).ProcessWindowEvent(up);
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(SignPINDialogTest, ShowsProgressWhileSigningAndTheBreadcrumbDoesNothingThen) {
    cards.hold();
    cards.answer("SIG");
    SignPINDialog dialog(nullptr, 0, "hash", cert);
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        textField(d, SignPINDialog::ID_PIN).SetValue("1234");
        clickControl(d, SignPINDialog::ID_SIGN);
        ASSERT_TRUE(cards.waitUntilHeld());
        // While the held signing call is pending, progress is shown and the breadcrumb release is
        // ignored.
        EXPECT_TRUE(controlById(d, SignPINDialog::ID_PROGRESS).IsShown());
        wxMouseEvent up(wxEVT_LEFT_UP);
        controlById(d, SignPINDialog::ID_BREADCRUMB).ProcessWindowEvent(up);
        flushEvents();
        EXPECT_TRUE(d.IsModal());
        cards.release();
    });
    EXPECT_EQ(result, wxID_OK);
}

}  // namespace
