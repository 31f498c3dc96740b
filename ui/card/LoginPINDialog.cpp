/*
 * Builds the login PIN dialog: a heading with the holder's name, an instruction beside a reader
 * picture, and a panel with the PIN field, countdown, error text, hint and two buttons. The field,
 * the confirm button and the error text are handed to PinEntryDialog, which enables confirm only
 * for a valid PIN and shows errors. Enter or the confirm button runs TryLogin. TryLogin reads the
 * PIN, locks the dialog and signs the hash with the card on a worker thread through RunWorker.
 * OnSignResult then either stores the signature and ends with wxID_OK, or reopens the dialog with
 * a message. A 60-second countdown ends it with wxID_ABORT.
 */
#include "ui/card/LoginPINDialog.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "core/resource_helper.h"
#include "ui/card/HolderName.h"
#include "ui/common/LabelText.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/TextLayout.h"
#include "ui/common/my_wxButton.h"

namespace {

// Fonts default to normal weight; the headings pass 600 or 700.
wxFont font(int points, int weight = wxFONTWEIGHT_NORMAL) { return wxFont(wxFontInfo(points).Weight(weight)); }

}  // namespace

LoginPINDialog::LoginPINDialog(wxWindow* parent, const wxString& title, tavo::platform::WindowHandle callerWindow,
                               const std::string& hashToSign, std::shared_ptr<const TavoCertificate> cert,
                               PinDialogContext context, const wxString& displayName)
    : PinEntryDialog(parent, wxSize(800, 500), callerWindow),
      hashToSign(hashToSign),
      cert(std::move(cert)),
      displayName(displayName),
      context(context) {
    wxWindow* area = GetContentPanel();

    wxString heading = wxGetTranslation("Login authentication", "internat");
    // The name is appended only when something is left after HolderNameForHeading; otherwise the
    // heading is the plain translated text.
    if (const wxString name = HolderNameForHeading(displayName); !name.empty()) {
        heading += " (" + LabelText(name) + ")";
    }
    headingText = new wxStaticText(area, ID_HEADING, heading);
    headingText->SetFont(font(14, 600));
    // An empty title falls back to the default instruction. The text is kept unwrapped so that
    // every resize can wrap it again.
    instruction = title.empty() ? wxGetTranslation("Enter your PIN to continue", "internat") : title;
    instructionText = new wxStaticText(area, ID_INSTRUCTION, instruction);
    instructionText->SetFont(font(20, 600));

    auto* panel = new RoundedPanel(area, wxID_ANY, wxTAB_TRAVERSAL, 4.0);
    panel->SetBackgroundColour(wxColour(255, 255, 255));
    auto* picture = new wxStaticBitmap(area, wxID_ANY, LoadPngImage(106, "resources/eID-reader.png"));

    auto* pinLabel = new wxStaticText(panel, wxID_ANY, wxGetTranslation("eID PIN", "internat"));
    pinLabel->SetFont(font(15, 600));
    auto* field = new wxTextCtrl(panel, ID_PIN, wxString(), wxDefaultPosition, wxSize(400, 32),
                                 wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    field->SetFont(font(16));
    // Its first text matches the 60-second countdown set up at the end of the constructor.
    countdownLabel = new wxStaticText(panel, ID_COUNTDOWN, "01:00");
    countdownLabel->SetFont(font(14, 600));
    countdownLabel->SetForegroundColour(wxColour(15, 108, 189));
    auto* hint = new wxStaticText(panel, wxID_ANY, wxGetTranslation("Format: Between 4 and 12 digits", "internat"));
    hint->SetFont(font(11));
    hint->SetForegroundColour(wxColour(120, 120, 120));
    loginButton = new my_wxButton(panel, ID_CONFIRM, ConfirmLabel());
    loginButton->SetVariant(ButtonVariant::Primary);
    loginButton->SetFont(font(14, 700));
    loginButton->SetDefault();
    loginButton->SetCursor(wxCursor(wxCURSOR_HAND));
    // Stays disabled until PinEntryDialog's check sees a valid PIN in the field.
    loginButton->Disable();
    cancelButton = new my_wxButton(panel, ID_CANCEL, wxGetTranslation("Cancel", "internat"));
    cancelButton->SetVariant(ButtonVariant::Secondary);
    cancelButton->SetFont(font(14, 700));
    cancelButton->SetCursor(wxCursor(wxCURSOR_HAND));
    auto* error = new wxStaticText(panel, ID_ERROR, wxString());
    error->SetFont(font(11));
    error->SetForegroundColour(wxColour(200, 0, 0));
    // Hidden until ShowError shows it, so an empty error takes no space in the layout.
    error->Hide();

    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(picture, 0, wxRIGHT, 20);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(headingText);
    column->AddSpacer(2);
    column->Add(instructionText);
    column->AddSpacer(20);
    column->Add(panel, 0, wxEXPAND);
    row->Add(column, 1);
    root->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 30);

    auto* panelColumn = new wxBoxSizer(wxVERTICAL);
    panelColumn->AddSpacer(10);
    panelColumn->Add(pinLabel);
    auto* pinRow = new wxBoxSizer(wxHORIZONTAL);
    pinRow->Add(field, 0, wxRIGHT, 10);
    pinRow->Add(countdownLabel, 0, wxALIGN_CENTER_VERTICAL);
    panelColumn->Add(pinRow, 0, wxEXPAND | wxTOP, 3);
    panelColumn->Add(error, 0, wxTOP, 6);
    panelColumn->Add(hint, 0, wxTOP, 3);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(loginButton, 1, wxEXPAND);
    buttons->AddSpacer(10);
    buttons->Add(cancelButton, 1, wxEXPAND);
    panelColumn->Add(buttons, 0, wxEXPAND | wxTOP | wxBOTTOM, 20);
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(panelColumn, 1, wxEXPAND | wxALL, 20);
    panel->SetSizer(panelSizer);
    area->SetSizer(root);
    // In some languages the instruction takes two lines beside the picture.
    WrapToGivenWidth(instructionText, instruction);
    // The wrap depends on the current width, so the text is wrapped again and laid out on every
    // resize. Skip lets the other size handlers, such as the error rewrap, run too.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        WrapToGivenWidth(instructionText, instruction);
        GetContentPanel()->Layout();
        event.Skip();
    });

    // This must come before the field is used: ReadPin, CheckPin, ShowError and the rest work on
    // the controls stored here.
    AttachPinControls(field, loginButton, error);
    NameBy({headingText});
    DescribeBy({instructionText, error, hint});
    field->SetFocus();
    field->SelectAll();

    // Enter and the button share TryLogin, which ignores calls while busy or while the PIN is
    // invalid.
    field->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { TryLogin(); });
    loginButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TryLogin(); });
    cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndByUser(); });
    // Escape acts as the Cancel button, which goes through EndByUser and so does nothing while a
    // signature is in progress.
    SetEscapeId(ID_CANCEL);

    // When the 60 seconds run out, the dialog ends with wxID_ABORT.
    SetupCountdown(countdownLabel, 60, wxID_ABORT);
    StartCountdown();
}

LoginPINDialog::~LoginPINDialog() = default;

wxString LoginPINDialog::ConfirmLabel() const {
    return context == PinDialogContext::Authenticate ? wxGetTranslation("Authenticate", "internat")
                                                     : wxGetTranslation("Retrieve certificate", "internat");
}

wxString LoginPINDialog::WorkingLabel() const {
    return context == PinDialogContext::Authenticate ? wxGetTranslation("Authenticating...", "internat")
                                                     : wxGetTranslation("Retrieving certificate...", "internat");
}

void LoginPINDialog::TryLogin() {
    // Enter can arrive while the button is disabled, so the button's state is checked here as
    // well.
    if (IsBusy() || !loginButton->IsEnabled()) {
        return;
    }
    SecretString pin = ReadPin();
    HideError();
    StopCountdown();
    BeginAttempt();
    loginButton->SetLabel(WorkingLabel());
    // A signature needs both a hash and a certificate; without either, the dialog shows an error
    // instead of starting a worker.
    if (!hashToSign.empty() && cert) {
        RunWorker<LoginPINDialog, CardSignResult>(
            [hash = hashToSign, cert = cert, pin = std::move(pin)]() mutable {
                CardSignResult result = signWithCardPin(hash, pin.view(), cert);
                pin.clear();
                return result;
            },
            &LoginPINDialog::OnSignResult);
        return;
    }
    // The same unlocking as after a failed signature, but EndFailedAttempt restarts the countdown,
    // so it is stopped again: with nothing to sign, only Cancel remains.
    EndFailedAttempt();
    loginButton->SetLabel(ConfirmLabel());
    // The countdown stays stopped: the user can only cancel.
    StopCountdown();
    ShowError(wxGetTranslation("Signing parameters are missing. Cannot continue.", "internat"));
}

void LoginPINDialog::OnSignResult(CardSignResult result) {
    if (result.ok) {
        // Stored before EndModal so that GetSignature is ready when ShowModal returns.
        signature = std::move(result.signature);
        EndModal(wxID_OK);
        return;
    }
    // Unlocks the controls and restarts the countdown before the message. ShowSignFailure clears
    // the PIN only when it was wrong.
    EndFailedAttempt();
    loginButton->SetLabel(ConfirmLabel());
    ShowSignFailure(result, wxGetTranslation("The PIN is locked. Please unblock your eID PIN.", "internat"));
}
