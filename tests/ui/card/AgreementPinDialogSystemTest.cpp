// The agreement PIN dialog signing the agreement with a software card in a vpcd reader, through the
// real card manager and the stand-in card module, against the stand-in service.
#include <gtest/gtest.h>

#include <string>

#include "backend/account_calls.h"
#include "tests/backend/WorldFixture.h"
#include "tests/support/SoftCardReaders.h"
#include "tests/ui/card/PinDialogFixture.h"
#include "ui/card/AgreementPinDialog.h"

namespace {

using namespace std::chrono_literals;
using tavo::test::clickControl;
using tavo::test::textField;

// The card's PIN; the first attempt, "111111", deliberately differs from it.
constexpr char kPin[] = "739516";
const std::string kHolder = "90010112345";  // makeCard()'s

class AgreementPinDialogSystemTest : public tavo::test::WorldFixture {
protected:
    void TearDown() override {
        EXPECT_TRUE(tavo::ui::waitForWorkers(10s));
        tavo::test::flushEvents();
        WorldFixture::TearDown();
    }
};

TEST_F(AgreementPinDialogSystemTest, AWrongPinThenTheRightOneSignsTheAgreementAndActivatesTheAccount) {
    tavo::test::SoftCardReaders readers;
    const tavo::test::TestCert card = makeCard();
    tavo::standin::CardProfile profile;
    profile.pin = kPin;
    // Reader 0 gets the card with this PIN, and a null certificate means insertion failed.
    const auto cert = readers.insertEid(0, card, profile);
    ASSERT_NE(cert, nullptr);
    const auto session = signInWithCard(card);
    // The account starts inactive, so the final check shows that the dialog activated it.
    ASSERT_FALSE(world().accountActive(kHolder));

    AgreementPinDialog dialog(nullptr, session, cert, 0);
    const int result = tavo::test::showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            textField(d, AgreementPinDialog::ID_PIN).SetValue("111111");
            clickControl(d, AgreementPinDialog::ID_CONFIRM);
            // This waits up to 20 s for the real card and service to answer the wrong PIN.
            ASSERT_TRUE(tavo::test::runEventsUntil([&] { return !dialog.IsBusy(); }, 20s));
            EXPECT_EQ(tavo::test::labelOf(d, AgreementPinDialog::ID_ERROR),
                      "The entered PIN was incorrect. Please enter the correct PIN.");
            textField(d, AgreementPinDialog::ID_PIN).SetValue(kPin);
            // The right PIN succeeds and closes the dialog with wxID_OK, which ends the drive.
            clickControl(d, AgreementPinDialog::ID_CONFIRM);
        },
        40s);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetFailure(), nullptr);
    EXPECT_TRUE(world().accountActive(kHolder));
    // A signed agreement file must now exist for this session.
    EXPECT_FALSE(get_signed_agreement_file(session->id).empty());
}

}  // namespace
