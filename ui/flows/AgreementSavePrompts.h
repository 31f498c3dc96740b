#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/window.h>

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

class wxFileDialog;

// The toolkit's dialog that asks where to save the signed agreement, sized for the screen that near is on.
wxFileDialog* NewAgreementFileDialog(const wxWindow* near);

// The size of a file dialog on a screen whose work area is area.
wxSize FileDialogSizeFor(const wxRect& area);
// Sizes a file dialog for the screen that near (may be null: the primary one) is on and centres it there:
// the toolkit's file chooser opens as large as it once was, or larger than a small screen, which cuts
// off its buttons.
void FitFileDialogToScreen(wxFileDialog& dialog, const wxWindow* near);

// The toolkit's save-file dialog and message boxes. The file dialog has no parent; it is sized for the
// screen that near (the window the user saves from, may be null) is on.
class ToolkitAgreementSavePrompts : public AgreementSavePrompts {
public:
    explicit ToolkitAgreementSavePrompts(const wxWindow* near = nullptr) : near(near) {}
    wxString ChoosePath() override;
    void ShowWriteFailed() override;
    void ShowNotAvailable() override;

private:
    const wxWindow* near;
};
