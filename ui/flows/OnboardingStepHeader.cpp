/*
 * Builds the shared header of the onboarding step dialogs: a white band holding the title row, the
 * step line and a progress bar, then a 2 DIP grey rule, all created on the content panel but not
 * yet placed. AddTo puts the band and rule into the dialog's sizer. FitStepHeading and
 * CreateStepColumn both use the 96 DIP content margin, so the step's heading and its intro lines
 * share the same left and right edges.
 */
#include "ui/flows/OnboardingStepHeader.h"

#include <wx/intl.h>

#include "ui/common/FontLook.h"

OnboardingStepHeader::OnboardingStepHeader(wxWindow* contentPanel, int titleId, int stopId, const wxString& title,
                                           const wxString& stepLine, int step) {
    band = new wxPanel(contentPanel, wxID_ANY);
    band->SetBackgroundColour(wxColour(255, 255, 255));
    stopText = new LinkText(band, stopId, wxGetTranslation("Stop activation", "internat"));
    SetFontLook(stopText, 14);
    // Resizes the link text to its label after the font change.
    stopText->SetInitialSize();
    titleText = new wxStaticText(band, titleId, title);
    SetFontLook(titleText, 20, 600);
    stepText = new wxStaticText(band, wxID_ANY, stepLine);
    SetFontLook(stepText, 12);
    progress = new CustomProgressBar(band);
    // Shows this step out of kSteps (three) with an 8-high bar.
    progress->SetProgress(step, kSteps);
    progress->SetBarHeight(8);
    rule = new wxPanel(contentPanel, wxID_ANY, wxDefaultPosition, wxSize(-1, contentPanel->FromDIP(2)));
    rule->SetBackgroundColour(wxColour(200, 200, 200));

    const auto dip = [contentPanel](int value) { return contentPanel->FromDIP(value); };
    // The stretch spacer pushes the stop text to the right edge; title and stop text each keep 20
    // DIP from their side.
    auto* titleRow = new wxBoxSizer(wxHORIZONTAL);
    titleRow->Add(titleText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, dip(20));
    titleRow->AddStretchSpacer();
    titleRow->Add(stopText, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, dip(20));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(dip(16));  // the title clear of the window's top edge
    sizer->Add(titleRow, 0, wxEXPAND);
    sizer->Add(stepText, 0, wxLEFT, dip(20));
    sizer->AddSpacer(dip(8));
    sizer->Add(progress, 0, wxEXPAND | wxLEFT | wxRIGHT, dip(20));
    sizer->AddSpacer(dip(8));
    band->SetSizer(sizer);
}

void OnboardingStepHeader::AddTo(wxSizer& contentSizer) const {
    contentSizer.Add(band, 0, wxEXPAND);
    // The rule is followed by 20 DIP of space before the step's own content.
    contentSizer.Add(rule, 0, wxEXPAND | wxBOTTOM, rule->FromDIP(20));
}

void OnboardingStepHeader::FitStepHeading(wxStaticText& heading) const {
    const wxWindow* dialog = wxGetTopLevelParent(band);
    // Uses the dialog's client width at call time, so call it after the dialog has its size; e.g.
    // a client width of 800 px at 100% scale wraps at 800 − 2×96 = 608 px.
    heading.Wrap(dialog->GetClientSize().x - 2 * dialog->FromDIP(kContentMargin));
}

wxBoxSizer* OnboardingStepHeader::CreateStepColumn(wxStaticText* heading,
                                                   const std::vector<wxStaticText*>& introLines) const {
    const int margin = band->FromDIP(kContentMargin);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(heading, 0, wxLEFT | wxRIGHT, margin);
    column->AddSpacer(band->FromDIP(10));
    // The intro lines start 10 DIP under the heading and are 2 DIP apart; the returned sizer is
    // not attached anywhere until the caller adds it.
    for (size_t i = 0; i < introLines.size(); ++i) {
        if (i > 0) {
            column->AddSpacer(band->FromDIP(2));
        }
        column->Add(introLines[i], 0, wxLEFT | wxRIGHT, margin);
    }
    return column;
}
