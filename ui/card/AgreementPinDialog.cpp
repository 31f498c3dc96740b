/*
 * Builds the PIN dialog for signing the subscriber agreement with an eID card. The constructor
 * lays out a picture, title, wrapped description and a rounded entry panel, then hands the PIN
 * controls to the PinEntryDialog base. Confirm or Enter reads the PIN, starts an attempt and runs
 * the signing on a worker, whose Outcome RunWorker passes to OnOutcome. Success ends the dialog
 * with wxID_OK and a Failed outcome with wxID_ABORT, keeping its exception. Other outcomes leave
 * the dialog open for another try with a message.
 */
#include "ui/card/AgreementPinDialog.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <utility>

#include "core/TavoException.h"
#include "core/resource_helper.h"
#include "signing/agreement_signing.h"
#include "ui/card/SignPINDialog.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/TextLayout.h"
#include "ui/common/my_wxButton.h"

namespace {

// Starts from the window's own font so family and style are kept; only size and numeric weight
// change, 600 being semibold.
wxFont fontOf(wxWindow* window, int points, int weight = wxFONTWEIGHT_NORMAL) {
    wxFont font = window->GetFont();
    font.SetPointSize(points);
    font.SetNumericWeight(weight);
    return font;
}

wxStaticText* makeText(wxWindow* parent, int id, const wxString& text, int points, int weight, const wxColour& colour) {
    auto* label = new wxStaticText(parent, id, text);
    SetLabelFont(label, fontOf(label, points, weight));
    label->SetForegroundColour(colour);
    return label;
}

my_wxButton* makeButton(wxWindow* parent, int id, const wxString& label, ButtonVariant variant, int weight) {
    auto* button = new my_wxButton(parent, id, label);
    button->SetVariant(variant);
    button->SetCursor(wxCursor(wxCURSOR_HAND));
    button->SetMinSize(wxSize(200, 45));
    button->SetFont(fontOf(button, 12, weight));
    return button;
}

}  // namespace

AgreementPinDialog::AgreementPinDialog(wxWindow* parent, std::shared_ptr<AuthSession> signedInSession,
                                       std::shared_ptr<const TavoCertificate> card,
                                       tavo::platform::WindowHandle callerWindow)
    : PinEntryDialog(parent, wxSize(700, 450), callerWindow),
      session(std::move(signedInSession)),
      cert(std::move(card)) {
    wxWindow* area = GetContentPanel();
    const wxColour black(0, 0, 0);

    auto* picture = new wxStaticBitmap(area, wxID_ANY, LoadPngFromResource(106));
    title = makeText(area, ID_TITLE, wxGetTranslation("Sign subscriber agreement", "internat"), 14, 600, black);
    // Wraps at 400 device-independent pixels, putting the pieces into descriptionLines, which the
    // column stacks below the title.
    CreateWrappedText(wxGetTranslation("To confirm and finalise the creation of your remote signing certificate with "
                                       "your personal info, enter your PIN with the authentication method of your "
                                       "choice.",
                                       "internat"),
                      FromDIP(400), 10, false, area, descriptionLines);

    // wxTAB_TRAVERSAL lets Tab move between the field and the buttons inside this panel.
    auto* entry = new RoundedPanel(area, wxID_ANY, wxTAB_TRAVERSAL, 4);
    entry->SetBackgroundColour(wxColour(255, 255, 255));
    entry->SetBorderColour(wxColour(220, 220, 220));
    auto* pinLabel = makeText(entry, wxID_ANY, wxGetTranslation("eID PIN", "internat"), 12, 600, black);
    // wxTE_PROCESS_ENTER makes Enter raise wxEVT_TEXT_ENTER, which is bound below to signing.
    auto* field = new wxTextCtrl(entry, ID_PIN, wxString(), wxDefaultPosition, wxSize(400, 40),
                                 wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    field->SetBackgroundColour(wxColour(255, 255, 255));
    field->SetForegroundColour(black);
    field->SetFont(fontOf(field, 14, 600));
    // The first text "01:00" matches the 60 seconds given to SetupCountdown; change both together.
    countdown = makeText(entry, ID_COUNTDOWN, "01:00", 12, 600, wxColour(15, 108, 189));
    auto* hint = makeText(entry, wxID_ANY, wxGetTranslation("Format: Between 4 and 12 digits", "internat"), 10,
                          wxFONTWEIGHT_NORMAL, wxColour(128, 128, 128));
    auto* error = makeText(entry, ID_ERROR, wxString(), 10, wxFONTWEIGHT_NORMAL, wxColour(220, 53, 69));
    // Stays hidden, with empty text, until an error is shown.
    error->Hide();
    confirm = makeButton(entry, ID_CONFIRM, wxGetTranslation("Create signing certificate", "internat"),
                         ButtonVariant::Primary, 600);
    cancel = makeButton(entry, ID_CANCEL, wxGetTranslation("Cancel", "internat"), ButtonVariant::Secondary,
                        wxFONTWEIGHT_NORMAL);

    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(picture, 0, wxALIGN_CENTER_VERTICAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(title, 0, wxBOTTOM, 10);
    for (size_t i = 0; i < descriptionLines.size(); ++i) {
        // The first line gets no top gap and later lines get 2 px: three lines get 0, 2 and 2.
        column->Add(descriptionLines[i], 0, wxEXPAND | (i > 0 ? wxTOP : 0), i > 0 ? 2 : 0);
    }
    top->Add(column, 1, wxEXPAND);
    root->Add(top, 0, wxEXPAND | wxALL, 20);
    // The entry panel has no top border because the top row's wxALL already leaves 20 px between
    // them.
    root->Add(entry, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 20);

    auto* entrySizer = new wxBoxSizer(wxVERTICAL);
    entrySizer->Add(pinLabel, 0, wxTOP | wxLEFT, 20);
    auto* pinRow = new wxBoxSizer(wxHORIZONTAL);
    pinRow->Add(field, 1, wxRIGHT, 10);
    pinRow->Add(countdown, 0, wxALIGN_CENTER_VERTICAL);
    entrySizer->Add(pinRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    entrySizer->Add(hint, 0, wxLEFT, 20);
    entrySizer->Add(error, 0, wxTOP | wxLEFT | wxRIGHT, 20);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Both buttons take proportion 1, so they share the width equally, with 10 + 10 = 20 px
    // between them.
    buttons->Add(confirm, 1, wxRIGHT, 10);
    buttons->Add(cancel, 1, wxLEFT, 10);
    entrySizer->Add(buttons, 0, wxEXPAND | wxALL, 20);
    entry->SetSizer(entrySizer);
    area->SetSizer(root);

    AttachPinControls(field, confirm, error);
    NameBy({title});
    DescribeBy({descriptionLines, hint, error});
    // Selecting everything makes the first keystroke replace any text in the field.
    field->SetFocus();
    field->SelectAll();
    Layout();

    confirm->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSignAgreement(); });
    field->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnSignAgreement(); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndByUser(); });

    // Sets a 60-second countdown on the label, with wxID_ABORT as its end code.
    SetupCountdown(countdown, 60, wxID_ABORT);
    StartCountdown();
    CheckPin();
}

AgreementPinDialog::~AgreementPinDialog() = default;

void AgreementPinDialog::BeginSigning() {
    BeginAttempt();
    confirm->SetLabel(wxGetTranslation("Processing...", "internat"));
}

void AgreementPinDialog::OnSignAgreement() {
    // Enter in the field reaches here even when the button is disabled, so this check keeps a
    // second signing from starting while one runs.
    if (IsBusy() || confirm == nullptr || !confirm->IsEnabled()) {
        return;
    }
    SecretString pin = ReadPin();
    HideError();
    BeginSigning();
    RunWorker<AgreementPinDialog, Outcome>(
        [session = session, cert = cert, pin = std::move(pin)]() mutable {
            Outcome outcome;
            try {
                signUserAgreementWithCard(cert, session, pin.view());
                outcome.kind = Outcome::Kind::Signed;
            } catch (const UserCancelledException&) {
                outcome.kind = Outcome::Kind::CardRemoved;
            } catch (const CardPinLockedException&) {
                outcome.kind = Outcome::Kind::PinLocked;
            } catch (const CardPinIncorrectException&) {
                outcome.kind = Outcome::Kind::PinIncorrect;
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            // Runs after every catch, so the PIN is wiped on each path before the outcome leaves
            // the worker.
            pin.clear();
            return outcome;
        },
        &AgreementPinDialog::OnOutcome);
}

void AgreementPinDialog::OnOutcome(Outcome outcome) {
    // Only Signed and Failed end the modal loop; the other kinds reopen the attempt below.
    switch (outcome.kind) {
        case Outcome::Kind::Signed:
            EndModal(wxID_OK);
            return;
        case Outcome::Kind::Failed:
            failure = std::move(outcome.failure);
            EndModal(wxID_ABORT);
            return;
        default:
            break;
    }
    EndFailedAttempt();
    // After a failed attempt the button reads "Confirm" instead of its first label.
    confirm->SetLabel(wxGetTranslation("Confirm", "internat"));
    if (outcome.kind == Outcome::Kind::CardRemoved) {
        ShowError(wxGetTranslation("The selected eID card was removed.", "internat"));
    } else if (outcome.kind == Outcome::Kind::PinLocked) {
        ShowError(cardLockedMessage());
    } else {
        ShowPinIncorrect();
    }
}
