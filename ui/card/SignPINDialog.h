#pragma once

#include <memory>
#include <string>

#include "signing/card_signing.h"
#include "ui/card/PinEntryDialog.h"
#include "ui/common/LinkText.h"

class TavoCertificate;
class RoundedPanel;
class my_wxButton;

// The translated card-locked text of the PIN dialogs.
wxString cardLockedMessage();

// Asks for the card PIN on a reader without PIN pad to sign a document hash with the card, showing
// which certificate signs. Ends with wxID_OK (signature set), wxID_CANCEL (close box, breadcrumb) or
// wxID_ABORT when the countdown ran out; card failures keep it open with their message.
class SignPINDialog : public PinEntryDialog {
public:
    static constexpr int ID_BREADCRUMB = 8300;
    static constexpr int ID_TITLE = 8301;
    static constexpr int ID_HOLDER_NAME = 8302;
    static constexpr int ID_NATIONAL_NUMBER = 8303;
    static constexpr int ID_PIN = 8304;
    static constexpr int ID_COUNTDOWN = 8305;
    static constexpr int ID_ERROR = 8306;
    static constexpr int ID_PROGRESS = 8307;
    static constexpr int ID_SIGN = 8308;

    SignPINDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, const std::string& hashToSign,
                  std::shared_ptr<const TavoCertificate> cert);
    ~SignPINDialog() override;

    const std::string& GetSignature() const { return signature; }

private:
    void OnOK();
    void OnSignResult(CardSignResult result);

    LinkText* breadcrumb = nullptr;
    wxStaticText* progressText = nullptr;
    wxStaticText* countdownLabel = nullptr;
    my_wxButton* signButton = nullptr;
    RoundedPanel* signingPanel = nullptr;
    wxString holderName;
    wxString nationalNumber;
    std::string hashToSign;
    std::shared_ptr<const TavoCertificate> cert;
    std::string signature;
};
