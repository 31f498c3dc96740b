#pragma once

#include <wx/checkbox.h>
#include <wx/stattext.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/AuthSession.h"
#include "ui/common/DialogWorkerLink.h"
#include "ui/common/FocusRingFrame.h"
#include "ui/common/PopupDialog.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/OnboardingStepHeader.h"

class IdentityOverviewFragment;

// Step 2 of onboarding: shows the identity the service holds and, once the user confirms it, fetches
// the subscriber agreement on a worker thread. Ends with wxID_MORE (5109) when the agreement arrived
// (then GetAgreementPdf() holds it), wxID_CANCEL for "Stop activation" or the close box (Escape ends
// it in no state). While the agreement is being fetched the dialog cannot be stopped or closed; a
// result that arrives after it was ended from outside is dropped.
class VerifyIdentityDialog : public PopupDialog {
public:
    VerifyIdentityDialog(const wxString& fullName, std::string_view nationalNumber,
                         std::shared_ptr<AuthSession> session, tavo::platform::WindowHandle callerWindow);
    ~VerifyIdentityDialog() override;

    int ShowModal() override;

    const std::string& GetAgreementPdf() const { return agreementPdf; }

private:
    using WorkerLink = DialogWorkerLink<VerifyIdentityDialog>;

    void CreateControls(const wxString& fullName, std::string_view nationalNumber);
    void CreateLayout();
    void BindEvents();
    // The lines and the button follow the box.
    void UpdateConsent();
    void ToggleConsent();
    void OnConfirmAndContinue(wxCommandEvent& event);
    void OnAgreementFetched(std::string pdf);
    void OnFetchFailed(const std::exception_ptr& error);
    void ReEnable();
    void OnClose(wxCloseEvent& event);

    OnboardingStepHeader header;
    wxStaticText* stepHeading = nullptr;
    std::vector<wxStaticText*> introLines;
    IdentityOverviewFragment* identityPanel = nullptr;
    wxStaticText* panelHeading = nullptr;
    FocusRingFrame* consentBoxFrame = nullptr;
    wxCheckBox* consentBox = nullptr;
    std::vector<wxStaticText*> consentLines;
    my_wxButton* confirmButton = nullptr;
    std::shared_ptr<AuthSession> session;
    std::string agreementPdf;
    // Open while a fetch runs; the worker reaches the dialog only through it.
    std::shared_ptr<WorkerLink> workerLink;
};
