#pragma once

#include <wx/string.h>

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
