/*
 * Base for the card PIN dialogs: it checks the PIN text, keeps the confirm button enabled only for
 * a valid PIN, and turns the PIN into a SecretString while wiping temporary copies. A derived
 * dialog must call AttachPinControls first, because CheckPin, ReadPin, ShowError and the attempt
 * helpers use the field, button and error text stored there. BeginAttempt sets busy and locks the
 * controls for the worker. EndFailedAttempt undoes this and restarts the countdown. While busy,
 * both the user's cancel and the close box are ignored. The field is emptied when ShowModal
 * returns and when the dialog is destroyed.
 */
#include "ui/card/PinEntryDialog.h"

#include <algorithm>
#include <array>

#include "platform/accessibility/AccessibleControl.h"
#include "platform/system/SecureWipe.h"
#include "signing/card_signing.h"
#include "ui/common/LabelText.h"
#include "ui/common/TextLayout.h"

namespace {

// Only ASCII 0–9 count, so digits from other scripts make a PIN invalid.
bool isAsciiDigit(wxUniChar c) { return c >= '0' && c <= '9'; }

// Overwrites the characters of a string that held a PIN before it is released.
void wipe(wxString& text) {
    if (!text.empty()) {
        // Overwrites length() wide characters of the buffer that wc_str returns.
        tavo::platform::secureWipe(const_cast<wchar_t*>(text.wc_str()), text.length() * sizeof(wchar_t));
    }
}

}  // namespace

// The length must lie within kMinPinLength..kMaxPinLength and every character must be an ASCII
// digit; "12a4", for example, fails on the letter.
bool PinEntryDialog::IsValidPin(const wxString& pin) {
    return pin.length() >= kMinPinLength && pin.length() <= kMaxPinLength &&
           std::all_of(pin.begin(), pin.end(), isAsciiDigit);
}

PinEntryDialog::PinEntryDialog(wxWindow* parent, const wxSize& size, tavo::platform::WindowHandle callerWindow)
    : WorkerPinDialog(parent, size, callerWindow) {}

PinEntryDialog::~PinEntryDialog() { ClearPinField(); }

// The field is emptied after the modal loop ends, whatever the result.
int PinEntryDialog::ShowModal() {
    const int result = WorkerPinDialog::ShowModal();
    ClearPinField();
    return result;
}

void PinEntryDialog::AttachPinControls(wxTextCtrl* field, wxWindow* confirm, wxStaticText* error) {
    pinField = field;
    confirmButton = confirm;
    errorText = error;
    // Its visible label stands beside it.
    tavo::platform::setAccessibleName(pinField->GetHandle(), wxGetTranslation("eID PIN", "internat").utf8_string());
    pinField->Bind(wxEVT_TEXT, &PinEntryDialog::OnPinText, this);
    Bind(wxEVT_SIZE, &PinEntryDialog::OnSizeChanged, this);
    Bind(wxEVT_CLOSE_WINDOW, &PinEntryDialog::OnCloseRequest, this);
}

wxWindow* PinEntryDialog::InitialFocus() { return pinField != nullptr ? pinField : PopupDialog::InitialFocus(); }

void PinEntryDialog::CheckPin() {
    wxString pin = pinField->GetValue();
    // Runs on every text change, so the button follows the field's content.
    confirmButton->Enable(IsValidPin(pin));
    wipe(pin);
}

SecretString PinEntryDialog::ReadPin() const {
    wxString value = pinField->GetValue();
    SecretString pin;
    if (IsValidPin(value)) {
        // The C library's multibyte form of ASCII digits is the digits themselves.
        std::array<char, kMaxPinLength> digits{};
        std::transform(value.begin(), value.end(), digits.begin(),
                       [](wxUniChar c) { return static_cast<char>(c.GetValue()); });
        // Only the first value.length() characters form the PIN; an invalid value gives an empty
        // SecretString.
        pin = SecretString(std::string_view(digits.data(), value.length()));
        tavo::platform::secureWipe(digits.data(), digits.size());
    }
    wipe(value);
    return pin;
}

void PinEntryDialog::ShowError(const wxString& message) {
    errorMessage = message;
    // Shown before the rewrap, because RewrapError does nothing for a hidden text.
    errorText->Show();
    RewrapError();
}

void PinEntryDialog::HideError() {
    errorMessage.clear();
    errorText->SetLabel(wxString());
    errorText->Hide();
    GetContentPanel()->Layout();
    Layout();
}

void PinEntryDialog::RewrapError() {
    if (errorText == nullptr || !errorText->IsShown()) {
        return;
    }
    // Wrapped from the message itself, so earlier line breaks do not stay.
    WrapToGivenWidth(errorText, LabelText(errorMessage, TextForm::Lines), 200);
    GetContentPanel()->Layout();
    Layout();
}

void PinEntryDialog::ClearPinEntry() {
    ClearPinField();
    CheckPin();
}

void PinEntryDialog::BeginAttempt() {
    StopCountdown();
    busy = true;
    EnableControls(false);
}

void PinEntryDialog::EndFailedAttempt() {
    busy = false;
    EnableControls(true);
    // CheckPin then sets the confirm button from the field's current text, and focus returns to
    // the field with its text selected for retyping.
    RestartCountdown();
    CheckPin();
    pinField->SetFocus();
    pinField->SelectAll();
}

void PinEntryDialog::ShowSignFailure(const CardSignResult& result, const wxString& lockedMessage) {
    if (result.pinLocked) {
        // The typed PIN stays, as after any other failure but a wrong PIN: the card refuses it now
        // whatever it is, and the user sees what was sent.
        ShowError(lockedMessage);
    } else if (result.pinIncorrect) {
        ShowPinIncorrect();
    } else {
        ShowError(result.errorMessage.empty() ? wxGetTranslation("Signing failed. Please try again.", "internat")
                                              : wxString::FromUTF8(result.errorMessage));
    }
}

void PinEntryDialog::ShowPinIncorrect() {
    ShowError(wxGetTranslation("The entered PIN was incorrect. Please enter the correct PIN.", "internat"));
    // After the field is cleared, CheckPin disables the confirm button.
    ClearPinEntry();
}

void PinEntryDialog::EndByUser() {
    // While a worker is signing, the user's cancel is ignored.
    if (busy) {
        return;
    }
    StopCountdown();
    EndModal(wxID_CANCEL);
}

void PinEntryDialog::ClearPinField() {
    if (pinField != nullptr && !pinField->IsEmpty()) {
        // ChangeValue sends no wxEVT_TEXT, so OnPinText does not run; ClearPinEntry calls CheckPin
        // itself for this reason.
        pinField->ChangeValue(wxString());
    }
}

void PinEntryDialog::OnPinText(wxCommandEvent& event) {
    CheckPin();
    event.Skip();
}

void PinEntryDialog::OnSizeChanged(wxSizeEvent& event) {
    RewrapError();
    event.Skip();
}

void PinEntryDialog::OnCloseRequest(wxCloseEvent& event) {
    if (busy) {
        // Some close requests cannot be vetoed; those are simply not acted on while busy.
        if (event.CanVeto()) {
            event.Veto();
        }
        return;
    }
    EndByUser();
}
