// The agreement signing step against the stand-in service: the agreement PDF in its view, and its
// signature by wallet (the wallet dialog's poll thread) or by card (the fake card manager).
#include <gtest/gtest.h>
#include <wx/nativewin.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend/account_calls.h"
#include "card/TavoCertificate.h"
#include "core/FileLogger.h"
#include "core/TavoException.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/support/GuiTest.h"
#include "tests/support/KeyDispatch.h"
#include "tests/support/KeyboardFocus.h"
#include "tests/support/ModalWatch.h"
#include "tests/support/PdfViewProbe.h"
#include "ui/card/AgreementPinDialog.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/AcceptAgreementDialog.h"
#include "ui/flows/PollingDialog.h"

namespace {

using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;
using tavo::test::clickControl;
using tavo::test::controlById;
using tavo::test::MessageReader;
using tavo::test::OnModal;
using tavo::test::runEventsUntil;
using tavo::test::showModalAndDrive;

// Account activation is looked up by this number, and the accessible-text check below searches for
// the same digits in the rendered agreement.
const std::string kHolder = "90010112345";  // makeCard()'s

class AcceptAgreementDialogTest : public tavo::test::WorldFixture {
protected:
    // cert_ can only be built after WorldFixture::SetUp has run. card_ is already set by then,
    // because it is initialised at construction.
    void SetUp() override {
        WorldFixture::SetUp();
        cert_ = TavoCertificate::create(card_.der(), 0, {}, {});
    }
    // Waits up to ten seconds for worker threads, then delivers their deferred calls. Only after
    // that is the world torn down, so no late result reaches a service or dialog that is gone.
    void TearDown() override {
        EXPECT_TRUE(tavo::ui::waitForWorkers(10s));
        tavo::test::flushEvents();
        WorldFixture::TearDown();
    }

    // The agreement the service serves for the session, in a file as the onboarding flow writes it.
    std::string agreementFile(const std::shared_ptr<AuthSession>& session) {
        // Every call overwrites the same file under the test home with the service's English
        // agreement for this session.
        const std::string path = (tavo::test::testHome() / "agreement.pdf").string();
        std::ofstream(path, std::ios::binary) << get_agreement_file(session->id, AppLanguage::English);
        return path;
    }

    // Stop is driven by a synthesized left-button release that the control processes itself, not
    // by clickControl.
    static void clickStop(wxWindow& dialog) {
        wxWindow& stop = controlById(dialog, ID_ACCEPT_STOP);
        wxMouseEvent release(wxEVT_LEFT_UP);
        release.SetEventObject(&stop);
        stop.ProcessWindowEvent(release);
    }

    const tavo::test::TestCert card_ = makeCard();
    std::shared_ptr<const TavoCertificate> cert_;
    // The removed-card test marks this manager's card as absent before signing in.
    tavo::test::FakeCardMgr cards_;
};

TEST_F(AcceptAgreementDialogTest, ShowsTheAgreementPdfInItsView) {
    const auto session = signInWithCard(card_);
    const std::string path = agreementFile(session);
    AcceptAgreementDialog dialog(path, session, cert_, AuthenticationMethod::Eid, 0);
    // The dialog opens at 800 by 700 device-independent pixels, scaled for the display.
    EXPECT_EQ(dialog.GetSize(), dialog.FromDIP(wxSize(800, 700)));
    EXPECT_EQ(controlById(dialog, ID_ACCEPT_TITLE).GetLabel(), "Create signing certificate");
    EXPECT_EQ(controlById(dialog, ID_ACCEPT_STOP).GetLabel(), "Stop activation");
    wxString heading = controlById(dialog, ID_ACCEPT_STEP_HEADING).GetLabel();
    heading.Replace("\n", " ");  // wrapped to the dialog's width
    EXPECT_EQ(heading, "Step 3. Finalise the creation of this certificate by giving your PIN.");
    EXPECT_EQ(controlById(dialog, ID_ACCEPT_SIGN_UP).GetLabel(), "Sign up for a subscription");
    auto* view = dynamic_cast<wxNativeWindow*>(&controlById(dialog, ID_ACCEPT_AGREEMENT_VIEW));
    ASSERT_NE(view, nullptr);
    // Between the heading and the button's band, for the keyboard too.
    const wxWindowList& controls = view->GetParent()->GetChildren();
    // Child order sets keyboard traversal, so the view must come before the panel that holds the
    // sign-up button.
    EXPECT_LT(controls.IndexOf(view), controls.IndexOf(controlById(dialog, ID_ACCEPT_SIGN_UP).GetParent()));
    tavo::test::ExclusiveInput input;
    dialog.Move(tavo::test::ExclusiveInput::corner(dialog.GetSize()));
    dialog.Show();
    // Waits until the view is on screen and its page area is taller than one pixel, meaning the
    // PDF has been laid out.
    ASSERT_TRUE(runEventsUntil([&] { return view->IsShownOnScreen() && tavo::test::pageAreaHeight(view->GetHandle()) > 1; }));
    // The whole width of the content and the height between the heading and the button's band.
    EXPECT_GE(view->GetSize().x, dialog.GetClientSize().x - 2);
    EXPECT_GT(view->GetSize().y, dialog.GetClientSize().y / 2);
    EXPECT_TRUE(tavo::test::showsPage(view->GetHandle(), path, 1));
    // The stand-in's agreement has no title.
    EXPECT_EQ(tavo::test::accessibleName(view->GetHandle()), "Agreement");
    // The text layer is polled because it can arrive after the page is drawn. The agreement must
    // carry the holder's number.
    EXPECT_TRUE(runEventsUntil([&] {
        return tavo::test::accessibleText(view->GetHandle()).find("90010112345") != std::string::npos;
    }));
    dialog.Hide();
}

TEST_F(AcceptAgreementDialogTest, TheKeyboardScrollsTheAgreement) {
    const auto session = signInWithCard(card_);
    AcceptAgreementDialog dialog(agreementFile(session), session, cert_, AuthenticationMethod::Eid, 0);
    wxWindow& view = controlById(dialog, ID_ACCEPT_AGREEMENT_VIEW);
    dialog.Show();
    // Keys are sent only after the page has a height and the view really holds keyboard focus.
    // Scrolling is asynchronous, so each result is polled.
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::pageAreaHeight(view.GetHandle()) > 1; }));
    view.SetFocus();
    ASSERT_TRUE(runEventsUntil([&] { return tavo::test::hasKeyboardFocus(view.GetHandle()); }));
    tavo::test::dispatchKey(dialog, WXK_PAGEDOWN);
    EXPECT_TRUE(runEventsUntil([&] { return tavo::test::scrollPosition(view.GetHandle()) > 0; }));
    tavo::test::dispatchKey(dialog, WXK_END);
    EXPECT_TRUE(runEventsUntil([&] {
        return tavo::test::scrollPosition(view.GetHandle()) == tavo::test::scrollEnd(view.GetHandle());
    }));
    tavo::test::dispatchKey(dialog, WXK_HOME);
    EXPECT_TRUE(runEventsUntil([&] { return tavo::test::scrollPosition(view.GetHandle()) == 0; }));
    dialog.Hide();
}

// A file that is no PDF, or one of more pages than any agreement has: one line in the view's place, the
// reason in the log once, and the user can stop.
TEST_F(AcceptAgreementDialogTest, AnAgreementThatCannotBeShownSaysSoAndCanBeStopped) {
    // The logger must be initialised so the log file exists. reasonsLogged counts matching lines
    // over the whole log, so each pass compares against its own starting count.
    ASSERT_TRUE(FileLogger::instance().initialize());
    const auto reasonsLogged = [] {
        std::ifstream log(FileLogger::instance().getLogFilePath());
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            count += line.find("The agreement PDF cannot be shown: ") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    const auto session = signInWithCard(card_);
    for (const std::string& bytes :
         {std::string(), std::string("<html><body>Agreement</body></html>"), tavo::test::pdfOfPages(1001)}) {
        const std::string path = (tavo::test::testHome() / "agreement.pdf").string();
        std::ofstream(path, std::ios::binary) << bytes;
        const int before = reasonsLogged();
        AcceptAgreementDialog dialog(path, session, cert_, AuthenticationMethod::Eid, 0);
        // In place of the view, the control under the view's id is a static text line.
        auto* line = dynamic_cast<wxStaticText*>(&controlById(dialog, ID_ACCEPT_AGREEMENT_VIEW));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetLabel(), "The agreement could not be shown.");
        // Building the dialog logs the reason exactly once.
        EXPECT_EQ(reasonsLogged(), before + 1);
        EXPECT_EQ(showModalAndDrive(dialog, [](wxDialog& d) { clickStop(d); }), wxID_CANCEL);
        // Running and stopping the dialog adds no further log line.
        EXPECT_EQ(reasonsLogged(), before + 1);
    }
}

TEST_F(AcceptAgreementDialogTest, StopAndTheCloseBoxEndIt) {
    const auto session = signInWithCard(card_);
    const std::string path = agreementFile(session);
    AcceptAgreementDialog stopped(path, session, cert_, AuthenticationMethod::Eid, 0);
    EXPECT_EQ(showModalAndDrive(stopped, [](wxDialog& d) { clickStop(d); }), wxID_CANCEL);
    AcceptAgreementDialog closed(path, session, cert_, AuthenticationMethod::Eid, 0);
    EXPECT_EQ(showModalAndDrive(closed, [](wxDialog& d) { tavo::test::closeByCloseBox(d); }), wxID_CANCEL);
    // Neither way of ending signs anything, so the card holder's account stays inactive.
    EXPECT_FALSE(world().accountActive(kHolder));
}

TEST_F(AcceptAgreementDialogTest, TheWalletSignsTheAgreementAndActivatesTheAccount) {
    const auto session = signInWithWallet();
    // The wallet path has no card certificate, so null is passed.
    AcceptAgreementDialog dialog(agreementFile(session), session, nullptr, AuthenticationMethod::Wallet, 0);
    bool walletShown = false;
    // Records that the wallet's polling dialog was shown during signing.
    OnModal<PollingDialog> wallet([&](PollingDialog&) { walletShown = true; });
    // Signing through the wallet ends the step with wxID_OK and activates the wallet holder's
    // account.
    EXPECT_EQ(showModalAndDrive(dialog, [](wxDialog& d) { clickControl(d, ID_ACCEPT_SIGN_UP); }, 30s), wxID_OK);
    EXPECT_TRUE(walletShown);
    EXPECT_TRUE(world().accountActive(world().walletHolder().id));
}

TEST_F(AcceptAgreementDialogTest, ACancelledWalletDialogLeavesTheStepUsable) {
    const auto session = signInWithWallet();
    world().setWalletProgress({50, 50, false, 100, 120});
    AcceptAgreementDialog dialog(agreementFile(session), session, nullptr, AuthenticationMethod::Wallet, 0);
    // The polling dialog is cancelled as soon as it goes modal.
    OnModal<PollingDialog> cancel([](PollingDialog& d) { clickControl(d, ID_POLLING_CANCEL); });
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            clickControl(d, ID_ACCEPT_SIGN_UP);
            EXPECT_TRUE(cancel.fired());
            // After the cancel, the sign-up button is enabled again and the step is still modal,
            // so the user can retry or stop.
            EXPECT_TRUE(controlById(d, ID_ACCEPT_SIGN_UP).IsEnabled());
            EXPECT_TRUE(d.IsModal());
            clickStop(d);
        },
        30s);
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(world().accountActive(world().walletHolder().id));
}

TEST_F(AcceptAgreementDialogTest, ARemovedCardIsReportedAndTheStepStaysOpen) {
    // The card is marked absent before signing in, so the sign-up click finds it missing.
    cards_.setPresent(false);
    const auto session = signInWithCard(card_);
    AcceptAgreementDialog dialog(agreementFile(session), session, cert_, AuthenticationMethod::Eid, 0);
    MessageReader<MyErrMsgDialog> error;
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        clickControl(d, ID_ACCEPT_SIGN_UP);
        EXPECT_TRUE(error.fired());
        EXPECT_TRUE(controlById(d, ID_ACCEPT_SIGN_UP).IsEnabled());
        clickStop(d);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    // The error box starts with the removed-card text, and Stop is still needed to end the step.
    EXPECT_TRUE(error.text.StartsWith("The selected eID card was removed, please insert it.")) << error.text;
}

TEST_F(AcceptAgreementDialogTest, AFailedPinSignatureIsShownOnceAndEndsTheStep) {
    const auto session = signInWithCard(card_);
    // A 500 reply is queued for the user-data confirmation that follows the PIN.
    service().queueReply(ServiceWorld::kConfirmUserData, {500, {}, ""});
    AcceptAgreementDialog dialog(agreementFile(session), session, cert_, AuthenticationMethod::Eid, 0);
    // Types a PIN and confirms it as soon as the PIN dialog opens.
    OnModal<AgreementPinDialog> pin([](AgreementPinDialog& d) {
        dynamic_cast<wxTextCtrl&>(controlById(d, AgreementPinDialog::ID_PIN)).SetValue("1234");
        clickControl(d, AgreementPinDialog::ID_CONFIRM);
    });
    MessageReader<MyErrMsgDialog> error;
    // No Stop is clicked: the failed signature ends the step by itself with wxID_CANCEL.
    EXPECT_EQ(showModalAndDrive(dialog, [](wxDialog& d) { clickControl(d, ID_ACCEPT_SIGN_UP); }, 30s), wxID_CANCEL);
    EXPECT_TRUE(pin.fired());
    // On the card path, the code after the dash is 0 even though the queued reply was 500.
    EXPECT_TRUE(error.text.StartsWith("1111-0: Signing failed. ")) << error.text;
    EXPECT_FALSE(world().accountActive(kHolder));
}

TEST_F(AcceptAgreementDialogTest, AFailedWalletSessionIsShownWithTheOnboardingOffsetAndTheStepStaysOpen) {
    const auto session = signInWithWallet();
    // The same 500 on the wallet path keeps the step open, and the status appears after the dash.
    service().queueReply(ServiceWorld::kConfirmUserData, {500, {}, "{}"});
    AcceptAgreementDialog dialog(agreementFile(session), session, nullptr, AuthenticationMethod::Wallet, 0);
    MessageReader<MyErrMsgDialog> error;
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            clickControl(d, ID_ACCEPT_SIGN_UP);
            EXPECT_TRUE(error.fired());
            EXPECT_TRUE(controlById(d, ID_ACCEPT_SIGN_UP).IsEnabled());
            clickStop(d);
        },
        30s);
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(error.text.StartsWith("1112-500: ")) << error.text;
    EXPECT_FALSE(world().accountActive(world().walletHolder().id));
}

// The PIN dialog's countdown ran out (it ends with 5115 and no failure).
TEST_F(AcceptAgreementDialogTest, APinEntryThatTimedOutIsReportedAndTheStepStaysOpen) {
    const auto session = signInWithCard(card_);
    AcceptAgreementDialog dialog(agreementFile(session), session, cert_, AuthenticationMethod::Eid, 0);
    // Ending the PIN dialog with wxID_ABORT stands for the countdown running out.
    OnModal<AgreementPinDialog> pin([](AgreementPinDialog& d) { d.EndModal(wxID_ABORT); });
    MessageReader<MyErrMsgDialog> error;
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        clickControl(d, ID_ACCEPT_SIGN_UP);
        EXPECT_TRUE(pin.fired());
        EXPECT_TRUE(error.fired());
        EXPECT_TRUE(controlById(d, ID_ACCEPT_SIGN_UP).IsEnabled());
        clickStop(d);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(error.text.Contains("PIN entry timed out")) << error.text;
    EXPECT_FALSE(world().accountActive(kHolder));
}

TEST_F(AcceptAgreementDialogTest, WithoutASignInMethodTheStepIsEnabledAgain) {
    const auto session = signInWithCard(card_);
    // AuthenticationMethod::Ask gives the click no signing path, so both buttons remain enabled
    // afterwards.
    AcceptAgreementDialog dialog(agreementFile(session), session, cert_, AuthenticationMethod::Ask, 0);
    const int result = showModalAndDrive(dialog, [](wxDialog& d) {
        clickControl(d, ID_ACCEPT_SIGN_UP);
        EXPECT_TRUE(controlById(d, ID_ACCEPT_SIGN_UP).IsEnabled());
        EXPECT_TRUE(controlById(d, ID_ACCEPT_STOP).IsEnabled());
        clickStop(d);
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

}  // namespace
