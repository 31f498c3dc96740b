#pragma once

#include <exception>
#include <memory>
#include <string>

#include "core/AuthSession.h"
#include "core/Settings.h"
#include "ui/common/PopupDialog.h"

class TavoCertificate;

// Control identifiers of the agreement signing step.
inline constexpr int ID_ACCEPT_TITLE = 7400;
inline constexpr int ID_ACCEPT_STEP_HEADING = 7401;
inline constexpr int ID_ACCEPT_STOP = 7402;
inline constexpr int ID_ACCEPT_AGREEMENT_VIEW = 7403;
inline constexpr int ID_ACCEPT_SIGN_UP = 7404;

// Step 3 of onboarding: the subscriber agreement PDF in a read-only view and its signature with the sign-in
// method: the card (PIN typed in the program or on the reader's PIN pad) or the wallet app. Ends with
// wxID_OK (5100) once the service accepted the signed agreement, wxID_CANCEL (5101) for "Stop
// activation", the close box, or after a failed PIN signature was shown. Other failures are shown and
// the dialog stays open for another attempt.
class AcceptAgreementDialog : public PopupDialog {
public:
    AcceptAgreementDialog(const std::string& agreementPdfPath, std::shared_ptr<AuthSession> session,
                          std::shared_ptr<const TavoCertificate> cert, AuthenticationMethod method,
                          tavo::platform::WindowHandle callerWindow);
    ~AcceptAgreementDialog() override;

    void OnSignUp();

    // The file whose pages the dialog shows.
    const std::string& AgreementPdfPath() const { return agreementPdfPath; }

private:
    void BindEvents();
    // Shows an error of the wallet or PIN-pad signature; the dialog stays open.
    template <class Signature>
    void Guarded(Signature signature);
    void SignWithWallet();
    void SignWithCard(const std::shared_ptr<const TavoCertificate>& card);
    void SignOnPinpad(const std::shared_ptr<const TavoCertificate>& card);
    void SignWithPin(const std::shared_ptr<const TavoCertificate>& card);
    void ShowSigningError(std::exception_ptr failure);
    void Reenable();

    std::string agreementPdfPath;
    std::shared_ptr<AuthSession> session;
    std::shared_ptr<const TavoCertificate> cert;
    AuthenticationMethod method;
    wxWindow* stopText = nullptr;
    wxWindow* signUpButton = nullptr;
    bool signing = false;
};
