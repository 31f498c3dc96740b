#pragma once

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <vector>

#include "ui/common/CustomProgressBar.h"
#include "ui/common/LinkText.h"

// The top of the three onboarding step dialogs: a white band with the title, the "Stop activation"
// text, the step's line and its progress, then a grey rule under it. The dialog binds the stop text.
class OnboardingStepHeader {
public:
    // Creates the controls on contentPanel; title and stepLine are translated by the caller.
    OnboardingStepHeader(wxWindow* contentPanel, int titleId, int stopId, const wxString& title,
                         const wxString& stepLine, int step);

    // Adds the band and the rule to the top of the content panel's sizer.
    void AddTo(wxSizer& contentSizer) const;

    // The title and the step's line, which tell the steps apart.
    wxStaticText* TitleText() const { return titleText; }
    wxStaticText* StepText() const { return stepText; }

    // Pressing it sends wxEVT_BUTTON.
    LinkText* StopText() const { return stopText; }

    // Wraps the step's heading to the width between the content's margins, so that a long heading
    // (or its translation) is not cut off at the dialog's edge.
    void FitStepHeading(wxStaticText& heading) const;

    // The top of the step's content column: the heading, then the intro lines, both within the content's
    // margins. The dialog adds the rest of its content under them.
    wxBoxSizer* CreateStepColumn(wxStaticText* heading, const std::vector<wxStaticText*>& introLines) const;

    // The left and right margin of the step's content, in DIP.
    static constexpr int kContentMargin = 96;

    static constexpr int kSteps = 3;

private:
    wxPanel* band;
    LinkText* stopText;
    wxStaticText* titleText;
    wxStaticText* stepText;
    CustomProgressBar* progress;
    wxPanel* rule;
};
