#pragma once

#include <wx/stattext.h>

#include <exception>
#include <memory>
#include <vector>

#include "core/AuthSession.h"
#include "ui/card/PinEntryDialog.h"

class TavoCertificate;
class my_wxButton;

// The last step of onboarding with the card on a reader without PIN pad: the PIN signs the subscriber
// agreement, on a worker thread, as the agreement's whole card signature. Ends with wxID_OK (signed
// and sent), wxID_CANCEL (cancel, close box) or wxID_ABORT (5115): the countdown ran out, or, with
// GetFailure() set, the signature failed for a reason other than the PIN or the card's presence. A
// wrong or blocked PIN and a removed card keep it open with their message.
class AgreementPinDialog : public PinEntryDialog {
public:
    static constexpr int ID_TITLE = 7500;
    static constexpr int ID_PIN = 7501;
    static constexpr int ID_COUNTDOWN = 7502;
    static constexpr int ID_ERROR = 7503;
    static constexpr int ID_CONFIRM = 7504;
    static constexpr int ID_CANCEL = 7505;

    AgreementPinDialog(wxWindow* parent, std::shared_ptr<AuthSession> session,
                       std::shared_ptr<const TavoCertificate> cert, tavo::platform::WindowHandle callerWindow);
    ~AgreementPinDialog() override;

    // The failure that ended the dialog with wxID_ABORT; empty after a time-out.
    std::exception_ptr GetFailure() const { return failure; }

protected:
    // The dialog while the card signs: its controls locked, the confirm button saying so.
    void BeginSigning();

private:
    // How one attempt ended.
    struct Outcome {
        enum class Kind { Signed, CardRemoved, PinLocked, PinIncorrect, Failed } kind = Kind::Failed;
        std::exception_ptr failure;
    };

    void OnSignAgreement();
    void OnOutcome(Outcome outcome);

    wxStaticText* title = nullptr;
    std::vector<wxStaticText*> descriptionLines;
    my_wxButton* confirm = nullptr;
    my_wxButton* cancel = nullptr;
    wxStaticText* countdown = nullptr;
    std::exception_ptr failure;
    std::shared_ptr<AuthSession> session;
    std::shared_ptr<const TavoCertificate> cert;
};
