#pragma once

#include <memory>
#include <string>

#include "signing/card_signing.h"
#include "ui/card/PinEntryDialog.h"

class TavoCertificate;
class my_wxButton;

// What the login PIN dialog's confirm button says.
enum class PinDialogContext : int { Authenticate = 1, RetrieveCertificate = 2 };

// Asks for the card PIN on a reader without PIN pad and signs the service's hash with the card on a
// worker thread. Ends with wxID_OK (signature set), wxID_CANCEL, or wxID_ABORT when the countdown ran
// out; wrong PINs and card failures keep it open with their message.
class LoginPINDialog : public PinEntryDialog {
public:
    static constexpr int ID_HEADING = 8200;
    static constexpr int ID_INSTRUCTION = 8201;
    static constexpr int ID_PIN = 8202;
    static constexpr int ID_COUNTDOWN = 8203;
    static constexpr int ID_ERROR = 8204;
    static constexpr int ID_CONFIRM = 8205;
    static constexpr int ID_CANCEL = 8206;

    LoginPINDialog(wxWindow* parent, const wxString& title, tavo::platform::WindowHandle callerWindow,
                   const std::string& hashToSign, std::shared_ptr<const TavoCertificate> cert,
                   PinDialogContext context, const wxString& displayName);
    ~LoginPINDialog() override;

    // The card's signature after wxID_OK.
    const std::string& GetSignature() const { return signature; }

private:
    void TryLogin();
    void OnSignResult(CardSignResult result);
    wxString ConfirmLabel() const;
    wxString WorkingLabel() const;

    wxStaticText* countdownLabel = nullptr;
    wxStaticText* headingText = nullptr;
    wxStaticText* instructionText = nullptr;
    wxString instruction;  // before wrapping
    my_wxButton* loginButton = nullptr;
    my_wxButton* cancelButton = nullptr;
    std::string hashToSign;
    std::shared_ptr<const TavoCertificate> cert;
    std::string signature;
    wxString displayName;
    PinDialogContext context;
};
