#pragma once

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/common/CustomProgressBar.h"

// The top of the three onboarding step dialogs: a white band with the title, the "Stop activation"
// text, the step's line and its progress, then a grey rule under it. The dialog binds the stop text.
class OnboardingStepHeader {
public:
    // Creates the controls on contentPanel; title and stepLine are translated by the caller.
    OnboardingStepHeader(wxWindow* contentPanel, int titleId, int stopId, const wxString& title,
                         const wxString& stepLine, int step);

    // Adds the band and the rule to the top of the content panel's sizer.
    void AddTo(wxSizer& contentSizer) const;

    wxStaticText* StopText() const { return stopText; }

    static constexpr int kSteps = 3;

private:
    wxPanel* band;
    wxStaticText* stopText;
    wxStaticText* titleText;
    wxStaticText* stepText;
    CustomProgressBar* progress;
    wxPanel* rule;
};
