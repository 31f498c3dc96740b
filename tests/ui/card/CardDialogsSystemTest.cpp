// The PIN-pad, reader selection and insert-card dialogs with the real card manager, software cards in
// the two vpcd readers and the stand-in card module.
#include <gtest/gtest.h>

#include "tests/support/SoftCardReaders.h"
#include "tests/ui/card/PinDialogFixture.h"
#include "ui/card/InsertCardDialog.h"
#include "ui/card/PinpadInstructionDialog.h"
#include "ui/card/ReaderSelectionDialog.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::CardProfile;
using tavo::standin::PinpadAction;

namespace {

class CardDialogsSystem : public ::testing::Test {
protected:
    // The destructor runs after each test body's readers and dialogs are gone, and waits for any
    // workers they left.
    ~CardDialogsSystem() override {
        EXPECT_TRUE(tavo::ui::waitForWorkers(10s));
        flushEvents();
    }

    // With a pin pad, the card side supplies the outcome set by action instead of a typed PIN.
    static CardProfile pinpad(PinpadAction action) {
        CardProfile profile;
        profile.pinpad = true;
        profile.pinpadAction = action;
        return profile;
    }

    static wxString instruction(wxWindow& d) {
        wxString text = labelOf(d, PinpadInstructionDialog::ID_INSTRUCTION);
        text.Replace("\n", " ");
        return text;
    }
};

TEST_F(CardDialogsSystem, ThePinTypedOnThePadSignsAndCancelOnThePadEnds) {
    SoftCardReaders readers;
    auto cert = readers.insertEid(1, pinpad(PinpadAction::EnterPin));
    const std::string hash = hashOfSize(32);
    PinpadInstructionDialog signing(nullptr, "Signing", "", hash, cert, 0, cert->subjectName, wxSize(450, 230));
    // No drive callback is given, because the pad enters the PIN itself.
    EXPECT_EQ(showModalAndDrive(signing, {}, 20s), wxID_OK);
    // The signature must verify against the certificate's DER and the same 32-size hash.
    EXPECT_TRUE(verifiesWith(cert->der, hash, signing.GetSignature()));

    // The profile in reader 1's folder is rewritten with only the pad action changed to Cancel,
    // keeping its other fields.
    tavo::standin::writeCardProfile(readers.folder(1), [&] {
        CardProfile profile = *tavo::standin::readCardProfile(readers.folder(1));
        profile.pinpadAction = PinpadAction::Cancel;
        return profile;
    }());
    PinpadInstructionDialog cancelled(nullptr, "Authentication", "", hash, cert, 0, "", wxSize(450, 230));
    EXPECT_EQ(showModalAndDrive(cancelled, {}, 20s), wxID_CANCEL);
    // A cancelled pad leaves the signature empty.
    EXPECT_EQ(cancelled.GetSignature(), "");
}

TEST_F(CardDialogsSystem, WrongPinsOnThePadBlockThePinUntilTheCardIsRemoved) {
    SoftCardReaders readers;
    auto cert = readers.insertEid(0, pinpad(PinpadAction::EnterWrongPin));
    PinpadInstructionDialog dialog(nullptr, "Signing", "", hashOfSize(32), cert, 0, "", wxSize(450, 230));
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            // Wrong PINs on the pad continue until the dialog shows the locked text.
            ASSERT_TRUE(runEventsUntil(
                [&] { return instruction(d) == "The PIN is locked. Please remove your card."; }, 20s));
            EXPECT_EQ(tavo::standin::triesLeft(readers.folder(0)), 0);
            // Removing the card ends the dialog with wxID_CANCEL.
            readers.remove(0);
        },
        30s);
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(CardDialogsSystem, ReaderSelectionListsTheCardsOfBothReadersAndARefreshDropsAPulledOne) {
    SoftCardReaders readers;
    readers.insertEid(0);
    auto second = readers.insertEid(1);
    const auto listed = readers.manager().certificates();
    ASSERT_EQ(listed.size(), 2u);
    ReaderSelectionDialog dialog(nullptr, listed, 0, true);
    EXPECT_NE(dialog.FindWindow(8064), nullptr);
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            readers.remove(0);
            // This waits until the manager sees only one card, so the refresh cannot read the old
            // list.
            ASSERT_TRUE(eventually([&] { return readers.manager().certificates().size() == 1; }));
            clickControl(d, ReaderSelectionDialog::ID_REFRESH);
            flushEvents();
            // After the refresh no window with id 8060 remains, and the click on 8054 must end the
            // dialog with wxID_OK and the second reader's card selected.
            EXPECT_EQ(d.FindWindow(8060), nullptr);
            clickControl(d, 8054);
        },
        20s);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(dialog.GetSelected()->equals(second));
}

TEST_F(CardDialogsSystem, InsertCardGetsItsControlsBackAfterACardThatIsNoEidAndTakesTheNextEid) {
    SoftCardReaders readers;
    InsertCardDialog dialog(nullptr, 0, true, 1s);
    std::shared_ptr<const TavoCertificate> inserted;
    const int result = showModalAndDrive(
        dialog,
        [&](wxDialog& d) {
            auto skipEnabled = [&] { return controlById(d, InsertCardDialog::ID_SKIP).IsEnabled(); };
            // A card that is not an eID must disable Skip, and removing it must enable Skip again.
            readers.insertOther(1);
            ASSERT_TRUE(runEventsUntil([&] { return !skipEnabled(); }, 10s));
            readers.remove(1);
            ASSERT_TRUE(runEventsUntil(skipEnabled, 10s));
            // An eID in reader 0 ends the dialog with wxID_OK, and its certificate must equal the
            // one inserted.
            inserted = readers.insertEid(0);
        },
        30s);
    EXPECT_EQ(result, wxID_OK);
    ASSERT_NE(dialog.GetCertificate(), nullptr);
    EXPECT_TRUE(dialog.GetCertificate()->equals(inserted));
}

}  // namespace
