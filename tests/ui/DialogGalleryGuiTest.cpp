// The gallery's dialogs as scripts/screenshots takes their pictures: the agreement step shows the
// stand-in's agreement itself, as Poppler renders it, or the line in its place.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/support/GuiTest.h"
#include "tests/support/PdfViewProbe.h"
#include "tests/ui/gallery/DialogGallery.h"
#include "ui/flows/AcceptAgreementDialog.h"

namespace tavo::test {
namespace {

TEST(DialogGallery, TheAgreementStepShowsTheAgreement) {
    const auto entries = galleryEntries();
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [](const GalleryEntry& e) { return e.name == "agreement-signing"; });
    ASSERT_NE(entry, entries.end());
    ExclusiveInput input;
    std::unique_ptr<wxDialog, void (*)(wxDialog*)> dialog(entry->make(), [](wxDialog* d) { d->Destroy(); });
    dialog->Move(ExclusiveInput::corner(dialog->GetSize()));
    dialog->Show();
    void* view = controlById(*dialog, ID_ACCEPT_AGREEMENT_VIEW).GetHandle();
    ASSERT_TRUE(runEventsUntil([&] { return pageAreaHeight(view) > 1; }));
    const std::string pdf = dynamic_cast<AcceptAgreementDialog&>(*dialog).AgreementPdfPath();
    EXPECT_TRUE(showsPage(view, pdf, 1));
}

// A file that is no PDF, so the fit test and the screenshots see the line in the view's place.
TEST(DialogGallery, TheUnreadableAgreementStepShowsItsLine) {
    const auto entries = galleryEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [](const GalleryEntry& e) { return e.name == "agreement-signing-unreadable"; });
    ASSERT_NE(entry, entries.end());
    std::unique_ptr<wxDialog, void (*)(wxDialog*)> dialog(entry->make(), [](wxDialog* d) { d->Destroy(); });
    const auto* line = dynamic_cast<wxStaticText*>(&controlById(*dialog, ID_ACCEPT_AGREEMENT_VIEW));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLabel(), "The agreement could not be shown.");
}

}  // namespace
}  // namespace tavo::test
