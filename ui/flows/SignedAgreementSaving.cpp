#include "ui/flows/SignedAgreementSaving.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <string>

#include "backend/account_calls.h"
#include "platform/PrivateFiles.h"

wxString ToolkitAgreementSavePrompts::ChoosePath() {
    wxFileDialog dialog(nullptr, wxGetTranslation("Save PDF file", "internat"), wxString(), "SignedUserAgreement.pdf",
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

void SaveSignedAgreement(std::string_view sessionId, AgreementSavePrompts& prompts) {
    std::string bytes;
    try {
        bytes = get_signed_agreement_file(sessionId);
    } catch (...) {
        prompts.ShowNotAvailable();
        return;
    }
    for (wxString path = prompts.ChoosePath(); !path.empty(); path = prompts.ChoosePath()) {
        if (!platform::replacePrivateFile(std::string(path.fn_str()), bytes)) {
            return;
        }
        prompts.ShowWriteFailed();
    }
}
