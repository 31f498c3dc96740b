// The gallery's dialogs as scripts/screenshots takes their pictures: the agreement step shows the
// stand-in's agreement itself, as Poppler renders it.
#include <gtest/gtest.h>
#include <wx/dialog.h>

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

}  // namespace
}  // namespace tavo::test
