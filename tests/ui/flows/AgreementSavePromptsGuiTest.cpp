// The save-file dialog of the signed agreement on the small screen of the test display (1024 x 768).
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/frame.h>

#include "tests/support/GuiTest.h"
#include "tests/support/ModalWatch.h"
#include "ui/flows/AgreementSavePrompts.h"

namespace {

using tavo::test::OnModal;
using tavo::test::runEventsUntil;

TEST(AgreementSavePrompts, TheFileDialogFitsTheScreenItOpensOn) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    ASSERT_LE(area.width, 1024);
    auto* account = new wxFrame(nullptr, wxID_ANY, "account", wxPoint(40, 40), wxSize(400, 300));
    account->Show();
    wxRect shown;
    OnModal<wxFileDialog> watch([&](wxFileDialog& dialog) {
        // Its size once the toolkit has shown it, which is where a remembered size would take over.
        runEventsUntil([&] { return dialog.IsShownOnScreen(); });
        tavo::test::flushEvents();
        shown = dialog.GetScreenRect();
        dialog.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(ToolkitAgreementSavePrompts(account).ChoosePath(), wxString());
    ASSERT_TRUE(watch.fired());
    EXPECT_TRUE(area.Contains(shown)) << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
    account->Destroy();
}

TEST(AgreementSavePrompts, TheFileDialogSizeLeavesAMarginOnSmallScreensAndStaysModestOnLargeOnes) {
    for (const wxRect area : {wxRect(0, 0, 1024, 768), wxRect(0, 27, 1280, 773), wxRect(1920, 0, 2560, 1400)}) {
        const wxSize size = FileDialogSizeFor(area);
        EXPECT_LE(size.x, area.width - 2 * 24) << area.width;
        EXPECT_LE(size.y, area.height - 2 * 24) << area.height;
        EXPECT_GE(size.x, 600) << area.width;
        EXPECT_GE(size.y, 480) << area.height;
    }
}

}  // namespace
