/*
 * Tests CertDownloadedDialog in two ways of use. The fixture builds it on the heap as a modeless
 * dialog and destroys it in TearDown, while the last test keeps it on the stack and drives it
 * modally through showModalAndDrive. The checks read labels by fixed control ids and look at how
 * the intro text wraps. They also end the dialog by its done button or close box: modeless, it is
 * only hidden and stays a top-level window across two rounds; modal, both endings return wxID_OK.
 */
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include "tests/support/GuiTest.h"
#include "ui/flows/CertDownloadedDialog.h"

namespace {

using tavo::test::clickControl;
using tavo::test::closeByCloseBox;
using tavo::test::controlById;
using tavo::test::flushEvents;
using tavo::test::runEventsUntil;

// Ids of the title label and the done button; the other labels are read by the literal ids 7602 to
// 7605.
constexpr int kTitleId = 7600;
constexpr int kDoneId = 7601;

// The reference dynamic_cast throws std::bad_cast if the control with this id is not a static
// text, which fails the test instead of reading a wrong label.
wxString labelOf(wxWindow& top, int id) { return dynamic_cast<wxStaticText&>(controlById(top, id)).GetLabel(); }

// As the information dialog holder owns it: on the heap, shown modeless, destroyed by its owner.
class CertDownloadedDialogModeless : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = new CertDownloadedDialog(nullptr, "Ann Smith", "90010112345", "2027-01-02 03:04:05", 0,
                                          AuthenticationMethod::Eid);
    }
    void TearDown() override {
        // Destroy on a top-level window only schedules the deletion; flushEvents runs the pending
        // events so the dialog is gone before the next test starts.
        dialog->Destroy();
        flushEvents();
    }
    CertDownloadedDialog* dialog = nullptr;
};

TEST_F(CertDownloadedDialogModeless, ShowsTheCertificateInItsPanel) {
    EXPECT_EQ(labelOf(*dialog, kTitleId), "Your signing certificate");
    EXPECT_EQ(controlById(*dialog, kTitleId).GetFont().GetPointSize(), 22);
    EXPECT_EQ(labelOf(*dialog, 7602), "Ann Smith");
    EXPECT_EQ(labelOf(*dialog, 7603), "90010112345");
    EXPECT_EQ(labelOf(*dialog, 7604), "2027-01-02 03:04:05");
    EXPECT_EQ(labelOf(*dialog, 7605), "Created with eID");
    EXPECT_EQ(dialog->GetTitle(), "Tavo App");
}

// Finds the intro among the content panel's children by its opening words; if several match, the
// last one found is checked.
TEST_F(CertDownloadedDialogModeless, TheIntroWrapsAtSevenHundredTwentyPixels) {
    wxStaticText* intro = nullptr;
    for (wxWindow* child : dialog->GetContentPanel()->GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        if (text != nullptr && text->GetLabel().StartsWith("Here you'll find")) {
            intro = text;
        }
    }
    ASSERT_NE(intro, nullptr);
    // A newline in the label shows the text was wrapped, and a best width of at most 720 pixels
    // shows where it was wrapped.
    EXPECT_TRUE(intro->GetLabel().Contains("\n"));
    EXPECT_LE(intro->GetBestSize().x, 720);
}

enum class Ending { Done, CloseBox };

// Adds to the modeless fixture a parameter choosing how each round ends the dialog.
class CertDownloadedDialogModelessEnding : public CertDownloadedDialogModeless, public ::testing::WithParamInterface<Ending> {};

// The dialog outlives its request: ending it only hides it, and it can be shown again.
TEST_P(CertDownloadedDialogModelessEnding, HidesTheDialogWithoutDestroyingIt) {
    // Two rounds prove that a dialog ended once can be shown and ended again.
    for (int round = 0; round < 2; ++round) {
        dialog->Show();
        // Acts only once the window is really shown; the ASSERT stops the round if it never is.
        ASSERT_TRUE(runEventsUntil([&] { return dialog->IsShown(); }));
        if (GetParam() == Ending::Done) {
            clickControl(*dialog, kDoneId);
        } else {
            closeByCloseBox(*dialog);
        }
        flushEvents();
        EXPECT_FALSE(dialog->IsShown());
        EXPECT_FALSE(dialog->IsBeingDeleted());
        // Still being listed in wxTopLevelWindows, and not being deleted, means ending the dialog
        // did not destroy it.
        EXPECT_FALSE(wxTopLevelWindows.IndexOf(dialog) == wxNOT_FOUND);
    }
}

// The name generator makes the instantiated tests end in Done and CloseBox instead of numeric
// indices.
INSTANTIATE_TEST_SUITE_P(Ways, CertDownloadedDialogModelessEnding, ::testing::Values(Ending::Done, Ending::CloseBox),
                         [](const auto& info) { return info.param == Ending::Done ? "Done" : "CloseBox"; });

TEST(CertDownloadedDialog, ModalItEndsWithOk) {
    CertDownloadedDialog dialog(nullptr, "Wanda Wallet", "85073100123", "N/A", 0, AuthenticationMethod::Wallet);
    // The authentication method passed to the constructor decides the method label, here the
    // wallet one.
    EXPECT_EQ(labelOf(dialog, 7605), "Created with Veyla");
    EXPECT_EQ(tavo::test::showModalAndDrive(dialog, [](wxDialog& d) { clickControl(d, kDoneId); }), wxID_OK);
    // The same stack dialog is shown modally a second time; ending by the close box must also
    // answer wxID_OK.
    const int closed = tavo::test::showModalAndDrive(dialog, [](wxDialog& d) { closeByCloseBox(d); });
    EXPECT_EQ(closed, wxID_OK);
}

}  // namespace
