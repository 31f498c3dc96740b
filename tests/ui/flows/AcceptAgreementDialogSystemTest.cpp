// The agreement signed with a software card in a vpcd reader (one configured as PIN pad), the real card
// manager and the stand-in card module, against the stand-in service.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <fstream>
#include <string>

#include "backend/account_calls.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ModalWatch.h"
#include "tests/support/SoftCardReaders.h"
#include "ui/card/AgreementPinDialog.h"
#include "ui/card/PinpadInstructionDialog.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/AcceptAgreementDialog.h"

namespace {

using namespace std::chrono_literals;

// The holder number whose account activation the tests check.
const std::string kHolder = "90010112345";  // makeCard()'s

class AcceptAgreementDialogOnCard : public tavo::test::WorldFixture {
protected:
    // Allows twenty seconds for workers, twice the widget test's wait, before deferred calls are
    // flushed and the world is torn down.
    void TearDown() override {
        EXPECT_TRUE(tavo::ui::waitForWorkers(20s));
        tavo::test::flushEvents();
        WorldFixture::TearDown();
    }
};

TEST_F(AcceptAgreementDialogOnCard, ThePinTypedOnTheReaderSignsTheAgreement) {
    tavo::test::SoftCardReaders readers;
    const tavo::test::TestCert card = makeCard();
    tavo::standin::CardProfile profile;
    // The card sits in reader 1, which acts as a PIN pad, so the PIN is taken on the reader and
    // not in a PIN dialog.
    profile.pinpad = true;
    const auto cert = readers.insertEid(1, card, profile);
    // insertEid gives null when the inserted card yields no certificate, and the rest of the test
    // needs one.
    ASSERT_NE(cert, nullptr);
    const auto session = signInWithCard(card);
    const std::string path = (tavo::test::testHome() / "agreement.pdf").string();
    // Writes the agreement file the same way the onboarding flow does.
    std::ofstream(path, std::ios::binary) << get_agreement_file(session->id, AppLanguage::English);

    AcceptAgreementDialog dialog(path, session, cert, AuthenticationMethod::Eid, 0);
    wxSize pinpadSize;
    wxString pinpadTitle;
    // Only records the instruction dialog's size and heading, since nothing is typed into it.
    tavo::test::OnModal<PinpadInstructionDialog> pinpad([&](PinpadInstructionDialog& d) {
        pinpadSize = d.GetSize();
        pinpadTitle = tavo::test::controlById(d, PinpadInstructionDialog::ID_HEADING).GetLabel();
    });
    const int result = tavo::test::showModalAndDrive(
        dialog, [](wxDialog& d) { tavo::test::clickControl(d, ID_ACCEPT_SIGN_UP); }, 40s);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(pinpad.fired());
    // The PIN pad instructions open at 450 by 230 device-independent pixels.
    EXPECT_EQ(pinpadSize, dialog.FromDIP(wxSize(450, 230)));
    EXPECT_TRUE(pinpadTitle.StartsWith("Signing")) << pinpadTitle;
    EXPECT_TRUE(world().accountActive(kHolder));
    // A successful signature leaves a signed agreement on the service for this session.
    EXPECT_FALSE(get_signed_agreement_file(session->id).empty());
}

// The card taken out before the click: the step says so and stays; back in its reader, it signs.
TEST_F(AcceptAgreementDialogOnCard, ACardTakenOutIsAskedForAndSignsOnceItIsBack) {
    tavo::test::SoftCardReaders readers;
    const tavo::test::TestCert card = makeCard();
    tavo::standin::CardProfile profile;
    // The card accepts only this PIN, which the PIN dialog below types in.
    profile.pin = "739516";
    const auto cert = readers.insertEid(0, card, profile);
    ASSERT_NE(cert, nullptr);
    const auto session = signInWithCard(card);
    const std::string path = (tavo::test::testHome() / "agreement.pdf").string();
    std::ofstream(path, std::ios::binary) << get_agreement_file(session->id, AppLanguage::English);
    readers.remove(0);
    // Waits until the real card manager has seen the removal, so the dialog starts with the card
    // already gone.
    ASSERT_TRUE(tavo::test::eventually([&] { return !readers.manager().isPresent(cert); }));

    AcceptAgreementDialog dialog(path, session, cert, AuthenticationMethod::Eid, 0);
    tavo::test::MessageReader<MyErrMsgDialog> removed;
    tavo::test::OnModal<AgreementPinDialog> pin([](AgreementPinDialog& d) {
        dynamic_cast<wxTextCtrl&>(tavo::test::controlById(d, AgreementPinDialog::ID_PIN)).SetValue("739516");
        tavo::test::clickControl(d, AgreementPinDialog::ID_CONFIRM);
    });
    const int result = tavo::test::showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            tavo::test::clickControl(d, ID_ACCEPT_SIGN_UP);
            // The first click reports the missing card without asking for a PIN and leaves the
            // step modal.
            EXPECT_TRUE(removed.fired());
            EXPECT_FALSE(pin.fired());
            EXPECT_TRUE(d.IsModal());
            // The card goes back into the same reader, so the second click reaches the PIN dialog
            // and signs.
            readers.insertEid(0, card, profile);
            tavo::test::clickControl(d, ID_ACCEPT_SIGN_UP);
        },
        40s);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(removed.text.StartsWith("The selected eID card was removed, please insert it.")) << removed.text;
    EXPECT_TRUE(pin.fired());
    EXPECT_TRUE(world().accountActive(kHolder));
}

}  // namespace
