/*
 * Sizes and places the save dialog for the signed agreement, and supplies the prompts that use the
 * toolkit. NewAgreementFileDialog builds the dialog and calls FitFileDialogToScreen. That function
 * finds the work area of the display under the given window, derives a size from it with
 * FileDialogSizeFor and centres that rectangle in the area. ToolkitAgreementSavePrompts shows the
 * dialog modally and reports failures in message boxes that have no parent.
 */
#include "ui/flows/AgreementSavePrompts.h"

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <memory>

#include "platform/desktop/FileChooserPlacement.h"
#include "platform/files/KnownFolders.h"

namespace {

// Room left free around the dialog on every side.
constexpr int kScreenMargin = 24;
// What the dialog takes on a screen with room to spare.
const wxSize kPreferredSize(900, 640);

// The work area of the display that holds window, else of the primary display.
wxRect workAreaOf(const wxWindow* window) {
    // GetFromWindow gives wxNOT_FOUND for a window that is on no display, and a null window takes
    // the same path, so both fall back to display 0, the primary one.
    const int index = window != nullptr ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    return wxDisplay(index != wxNOT_FOUND ? static_cast<unsigned>(index) : 0u).GetClientArea();
}

}  // namespace

wxSize FileDialogSizeFor(const wxRect& area) {
    // Each side is the preferred one, shrunk to leave the margin on both edges and never below
    // zero: a 1366x768 area keeps 900x640, and an 800x600 area gets 752x552.
    return wxSize(std::max(0, std::min(kPreferredSize.x, area.width - 2 * kScreenMargin)),
                  std::max(0, std::min(kPreferredSize.y, area.height - 2 * kScreenMargin)));
}

void FitFileDialogToScreen(wxFileDialog& dialog, const wxWindow* near) {
    const wxRect area = workAreaOf(near);
    const wxSize size = FileDialogSizeFor(area);
    // Centres the dialog in the work area: a 1366x768 area at the origin with a 900x640 dialog
    // puts its corner at 233,64.
    const wxPoint at = area.GetPosition() + (area.GetSize() - size) / 2;
    tavo::platform::placeFileChooser(dialog.GetHandle(), at.x, at.y, size.x, size.y);
}

wxFileDialog* NewAgreementFileDialog(const wxWindow* near) {
    auto* dialog =
        new wxFileDialog(nullptr, wxGetTranslation("Save PDF file", "internat"),
                         wxString::FromUTF8(tavo::platform::userDocumentsFolder()), "SignedUserAgreement.pdf",
                         "PDF files (*.pdf)|*.pdf", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    FitFileDialogToScreen(*dialog, near);
    return dialog;
}

wxString ToolkitAgreementSavePrompts::ChoosePath() {
    // The deleter destroys the dialog through the toolkit on every return from this method,
    // including a cancel.
    const std::unique_ptr<wxFileDialog, void (*)(wxFileDialog*)> dialog(NewAgreementFileDialog(near),
                                                                        [](wxFileDialog* d) { d->Destroy(); });
    return dialog->ShowModal() == wxID_OK ? dialog->GetPath() : wxString();
}

void ToolkitAgreementSavePrompts::ShowWriteFailed() {
    wxMessageBox(wxGetTranslation("Failed saving the file", "internat"), wxGetTranslation("Error", "internat"),
                 wxOK | wxCENTRE, nullptr);
}

void ToolkitAgreementSavePrompts::ShowNotAvailable() {
    wxMessageBox(wxGetTranslation("The subscriber agreement not available at moment. Please retry later", "internat"),
                 wxGetTranslation("Server Error", "internat"), wxOK | wxICON_ERROR, nullptr);
}
