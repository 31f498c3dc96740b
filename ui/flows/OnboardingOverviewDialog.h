#pragma once

#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <vector>

#include "ui/common/PopupDialog.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/my_wxButton.h"

// The start of onboarding: explains the three steps that follow and asks whether to start. Ends with
// wxID_OK for "Create signing certificate", wxID_CANCEL for "Cancel" or the close box.
class OnboardingOverviewDialog : public PopupDialog {
public:
    explicit OnboardingOverviewDialog(tavo::platform::WindowHandle callerWindow);

private:
    struct Step {
        wxStaticBitmap* picture = nullptr;
        wxStaticText* title = nullptr;
        wxStaticText* description = nullptr;
    };

    void CreateControls();
    void CreateLayout();
    Step CreateStep(int resourceId, const wxString& fallback, const wxString& title, const wxString& description);

    wxStaticBitmap* headerPicture = nullptr;
    wxStaticText* titleText = nullptr;
    std::vector<wxStaticText*> descriptionLines;
    RoundedPanel* stepsCard = nullptr;
    wxPanel* rules[3] = {};
    Step steps[3];
    my_wxButton* createButton = nullptr;
    my_wxButton* cancelButton = nullptr;
};
