#pragma once

#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <vector>

#include "ui/common/FocusRingFrame.h"
#include "ui/common/PopupDialog.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/OnboardingStepHeader.h"

// Step 1 of onboarding: links to the privacy notice and the terms and conditions and asks for the
// user's consent. Ends with wxID_OK for "Confirm & continue" while the consent box is ticked,
// wxID_CANCEL for "Stop activation" or the close box. The consent itself is not kept.
class ProvideAgreementDialog : public PopupDialog {
public:
    explicit ProvideAgreementDialog(tavo::platform::WindowHandle callerWindow);

private:
    void CreateControls();
    void CreateLayout();
    void BindEvents();
    // The label and the button follow the box.
    void UpdateConsent();

    OnboardingStepHeader header;
    wxStaticText* stepHeading = nullptr;
    std::vector<wxStaticText*> introLines;
    RoundedPanel* consentCard = nullptr;
    wxStaticText* cardHeading = nullptr;
    wxStaticBitmap* firstPicture = nullptr;
    FocusRingFrame* privacyLine = nullptr;
    wxStaticBitmap* secondPicture = nullptr;
    FocusRingFrame* termsLine = nullptr;
    wxPanel* cardRule = nullptr;
    std::vector<wxStaticText*> questionLines;
    FocusRingFrame* consentBoxFrame = nullptr;
    wxCheckBox* consentBox = nullptr;
    wxStaticText* consentLabel = nullptr;
    my_wxButton* confirmButton = nullptr;
};
