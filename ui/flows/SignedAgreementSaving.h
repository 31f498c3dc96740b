#pragma once

#include <wx/string.h>

#include <string_view>

// What saving the signed agreement asks of the user. The toolkit's dialogs are native GTK windows
// that a test cannot drive, so a test gives its own.
class AgreementSavePrompts {
public:
    virtual ~AgreementSavePrompts() = default;
    // The path the user chose; empty when the user cancelled.
    virtual wxString ChoosePath() = 0;
    virtual void ShowWriteFailed() = 0;
    virtual void ShowNotAvailable() = 0;
};

// The toolkit's save-file dialog and message boxes.
class ToolkitAgreementSavePrompts : public AgreementSavePrompts {
public:
    wxString ChoosePath() override;
    void ShowWriteFailed() override;
    void ShowNotAvailable() override;
};

// Fetches the session's signed agreement and saves it where the user chooses, asking again after a
// failed write until one succeeds or the user cancels. A write goes to a temporary file beside the
// target that is renamed over it, so a failure never leaves a truncated PDF under the chosen name.
// When the service has no agreement to give, the user is told and nothing is saved.
void SaveSignedAgreement(std::string_view sessionId, AgreementSavePrompts& prompts);
