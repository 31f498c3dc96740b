#pragma once

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/SecretString.h"
#include "ui/card/WorkerPinDialog.h"

struct CardSignResult;

// What the dialogs that take the PIN in a text field share: the PIN check, reading the PIN into a
// secret, the error text under the field, and the cycle of an attempt. An attempt stops the countdown
// and disables the dialog and its close button; only the attempt's outcome ends it or, after a
// failure, enables the dialog again with a fresh countdown and the failure's message. While an attempt
// runs neither the close request nor a cancel ends the dialog, so the dialog outlives its worker
// unless the application ends it from outside (then the link drops the outcome).
class PinEntryDialog : public WorkerPinDialog {
public:
    static constexpr size_t kMinPinLength = 4;
    static constexpr size_t kMaxPinLength = 12;

    // 4 to 12 ASCII digits.
    static bool IsValidPin(const wxString& pin);

    ~PinEntryDialog() override;

    bool IsBusy() const { return busy; }
    int ShowModal() override;

protected:
    PinEntryDialog(wxWindow* parent, const wxSize& size, tavo::platform::WindowHandle callerWindow);

    // The subclass's controls once built: a PIN change runs the PIN check, a size change re-wraps the
    // error text (to the width its sizer gives it), and the close request is handled here.
    void AttachPinControls(wxTextCtrl* field, wxWindow* confirm, wxStaticText* error);
    // The PIN field.
    wxWindow* InitialFocus() override;

    // Enables the confirm button exactly when the field holds a valid PIN.
    void CheckPin();
    // The field's PIN; empty when the field holds no valid PIN. The field's text is left as it is.
    SecretString ReadPin() const;
    void ShowError(const wxString& message);
    void HideError();

    void BeginAttempt();
    // Enables the dialog again with a fresh countdown and gives the PIN field the focus, its text
    // selected, for the next attempt: disabling the field took the focus away.
    void EndFailedAttempt();
    // After EndFailedAttempt: the message of a failed card signature; a wrong PIN empties the field.
    void ShowSignFailure(const CardSignResult& result, const wxString& lockedMessage);
    void ShowPinIncorrect();

    // Cancel, the close request and the like: ignored during an attempt, else the dialog ends with
    // wxID_CANCEL.
    void EndByUser();

    wxTextCtrl* pinField = nullptr;
    wxWindow* confirmButton = nullptr;
    wxStaticText* errorText = nullptr;

private:
    void RewrapError();
    void ClearPinField();
    // Empties the field and runs the PIN check.
    void ClearPinEntry();
    void OnPinText(wxCommandEvent& event);
    void OnSizeChanged(wxSizeEvent& event);
    void OnCloseRequest(wxCloseEvent& event);

    wxString errorMessage;  // the error text before wrapping
    bool busy = false;
};
