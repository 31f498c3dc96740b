// The save-file dialog of the signed agreement on the small screen of the test display (1024 x 768).
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop/WindowFocus.h"
#include "tests/support/GuiTest.h"
#include "ui/flows/AgreementSavePrompts.h"

namespace {

using tavo::test::runEventsUntil;

// Where the display shows window, empty while it is not mapped.
wxRect mappedGeometry(tavo::platform::WindowHandle window) {
    // Runs xwininfo on the window id and reads its report line by line; the deleter closes the
    // pipe with pclose. If popen fails, info is null, the loop never runs, and an empty rectangle
    // comes back.
    std::unique_ptr<FILE, int (*)(FILE*)> info(popen(("xwininfo -id " + std::to_string(window)).c_str(), "r"), pclose);
    std::map<std::string, int> values;
    bool viewable = false;
    char line[256];
    while (info && fgets(line, sizeof line, info.get()) != nullptr) {
        const std::string text(line);
        viewable = viewable || text.find("IsViewable") != std::string::npos;
        if (const size_t colon = text.find(':'); colon != std::string::npos) {
            // Each "key: value" line is stored under the key with leading spaces removed, and atoi
            // reads the number after the colon. For example, "  Width: 640" becomes
            // values["Width"] = 640, and a non-numeric value reads as 0.
            values[text.substr(text.find_first_not_of(' '), colon - text.find_first_not_of(' '))] =
                std::atoi(text.c_str() + colon + 1);
        }
    }
    // Only a report that mentions IsViewable counts as mapped, so an unmapped window gives an
    // empty rectangle, which the caller treats as not shown yet.
    if (!viewable) {
        return {};
    }
    // A key the report lacked reads as 0 through operator[].
    return {values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]};
}

// Opens the file dialog over a frame on a display whose client area is at most 1024 wide. The
// dialog is sized with FitFileDialogToScreen and the test checks that the geometry the display
// reports lies inside that area.
TEST(AgreementSavePrompts, TheFileDialogFitsTheScreenItOpensOn) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    // The ASSERT stops the test on a wider display, where fitting would not be exercised.
    ASSERT_LE(area.width, 1024);
    auto* account = new wxFrame(nullptr, wxID_ANY, "account", wxPoint(40, 40), wxSize(400, 300));
    account->Show();
    // As the account dialog's save prompt makes it.
    wxFileDialog dialog(nullptr, "Save PDF file", wxString(), "SignedUserAgreement.pdf", "PDF files (*.pdf)|*.pdf",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // Sized before the modal loop starts, against the frame it opens over.
    FitFileDialogToScreen(dialog, account);
    wxRect shown;
    EXPECT_EQ(tavo::test::showModalAndDrive(dialog,
                                            [&](wxDialog&) {
                                                // The file chooser is the toolkit's own window, whose size the
                                                // toolkit does not report: read from the display once mapped
                                                // and no longer changing.
                                                const auto window = tavo::platform::windowHandleOf(dialog.GetHandle());
                                                wxRect last;
                                                runEventsUntil([&] {
                                                    const wxRect now = mappedGeometry(window);
                                                    // Settled only when two polls in a row return the
                                                    // same non-empty rectangle, so a window that is
                                                    // still mapping or resizing keeps the loop running.
                                                    const bool settled = !now.IsEmpty() && now == last;
                                                    last = now;
                                                    return settled;
                                                });
                                                shown = last;
                                                // Cancelling ends the modal loop; the wxID_CANCEL it
                                                // returns is what EXPECT_EQ compares.
                                                dialog.EndModal(wxID_CANCEL);
                                            }),
              wxID_CANCEL);
    // The whole rectangle must lie in the client area; on failure the message prints the geometry
    // as x,y WxH.
    EXPECT_TRUE(area.Contains(shown)) << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
    account->Destroy();
}

// Three client areas: 1024x768, a 1280x773 area starting 27 pixels down, and a 2560x1400 area
// starting at x 1920. Each size must leave 24 pixels on every side and be at least 600x480. For
// 1024x768, that means a width from 600 to 976 and a height from 480 to 720.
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
