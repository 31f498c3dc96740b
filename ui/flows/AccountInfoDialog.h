#pragma once

#include <wx/sizer.h>
#include <wx/string.h>

#include <exception>
#include <memory>
#include <string>

#include "core/AuthSession.h"
#include "core/Settings.h"
#include "ui/common/DialogWorkerLink.h"
#include "ui/common/PopupDialog.h"
#include "ui/flows/SignedAgreementSaving.h"

class TavoCertificate;
class my_wxButton;

// Control identifiers of the account dialog.
inline constexpr int ID_ACCOUNT_TITLE = 7700;
inline constexpr int ID_ACCOUNT_DEACTIVATE = 7701;
inline constexpr int ID_ACCOUNT_FULL_NAME = 7702;
inline constexpr int ID_ACCOUNT_NATIONAL_NUMBER = 7703;
inline constexpr int ID_ACCOUNT_CERT_HOLDER = 7704;
inline constexpr int ID_ACCOUNT_CERT_NATIONAL_NUMBER = 7705;
inline constexpr int ID_ACCOUNT_CERT_EXPIRY = 7706;
inline constexpr int ID_ACCOUNT_CERT_METHOD = 7707;
inline constexpr int ID_ACCOUNT_RETRIEVE = 7708;
inline constexpr int ID_ACCOUNT_AGREEMENT_LINK = 7709;

// The account of the signed-in user: identity, the active signing certificate (or, after a card
// sign-in without one, the button that retrieves it), the link that saves the signed agreement and the
// deactivation of the account. Retrieval and deactivation run on worker threads that reach the dialog
// only through its worker link; while one runs the dialog cannot be closed. Ends with wxID_OK (5100)
// after a confirmed deactivation, wxID_CANCEL (5101) when closed.
class AccountInfoDialog : public PopupDialog {
public:
    AccountInfoDialog(wxWindow* parent, const wxString& fullName, std::shared_ptr<const TavoCertificate> authCert,
                      std::shared_ptr<AuthSession> session, std::shared_ptr<const TavoCertificate> signingCert,
                      const std::string& nationalNumber, tavo::platform::WindowHandle callerWindow);
    ~AccountInfoDialog() override;

    // Closes the worker link when the modal loop returns: a result arriving later is dropped.
    int ShowModal() override;

    std::shared_ptr<const TavoCertificate> GetSigningCertificate() const { return signingCert; }
    bool IsWorkerRunning() const { return workerRunning; }
    // Where saving the agreement asks its questions (the toolkit's dialogs by default).
    void SetSavePrompts(std::unique_ptr<AgreementSavePrompts> prompts);

private:
    using Link = DialogWorkerLink<AccountInfoDialog>;

    void onDeleteAccount(wxCommandEvent& event);
    void onRetrieveSignCertificate(wxCommandEvent& event);
    void onSaveSignedAgreement(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);

    // Disables the dialog and runs work on a registered worker thread.
    void startWorker(std::function<void()> work);
    void workerDone();
    void showRetrievedCertificate(std::shared_ptr<const TavoCertificate> certificate);
    void showRetrievalError(std::exception_ptr error);
    void showDeactivated();
    void showDeactivationError(std::exception_ptr error);

    wxSizer* buildCertificateSection();
    // The holder identity whose cached certificates the deactivation withdraws.
    std::string deactivatedIdentity() const;

    std::shared_ptr<AuthSession> session;
    std::string nationalNumber;
    AuthenticationMethod method;
    std::shared_ptr<const TavoCertificate> authCert;
    std::shared_ptr<const TavoCertificate> signingCert;
    wxBoxSizer* contentColumn = nullptr;
    wxSizer* certificateSection = nullptr;
    size_t certificateSectionIndex = 0;
    my_wxButton* retrieveButton = nullptr;

    std::shared_ptr<Link> link;
    bool workerRunning = false;
    std::unique_ptr<AgreementSavePrompts> savePrompts;
};
