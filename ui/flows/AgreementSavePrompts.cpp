#include "ui/flows/AgreementSavePrompts.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "platform/KnownFolders.h"

wxString ToolkitAgreementSavePrompts::ChoosePath() {
    wxFileDialog dialog(nullptr, wxGetTranslation("Save PDF file", "internat"),
                        wxString::FromUTF8(platform::userDocumentsFolder()), "SignedUserAgreement.pdf",
                        "PDF files (*.pdf)|*.pdf", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

void ToolkitAgreementSavePrompts::ShowWriteFailed() {
    wxMessageBox(wxGetTranslation("Failed saving the file", "internat"), wxGetTranslation("Error", "internat"),
                 wxOK | wxCENTRE, nullptr);
}

void ToolkitAgreementSavePrompts::ShowNotAvailable() {
    wxMessageBox(wxGetTranslation("The subscriber agreement not available at moment. Please retry later", "internat"),
                 wxGetTranslation("Server Error", "internat"), wxOK | wxICON_ERROR, nullptr);
}
