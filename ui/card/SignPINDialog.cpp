/*
 * Builds the dialog that signs a hash with a card PIN typed into its field, on top of
 * PinEntryDialog's PIN check and attempt cycle. The constructor shows the holder's name and
 * national number, a PIN field with a countdown, a Sign button that starts disabled and a hidden
 * progress line, then hands the field, button and error text to AttachPinControls. Enter or Sign
 * reaches OnOK, which begins an attempt and runs signWithCardPin on a worker. OnSignResult gets
 * the outcome back: it ends with wxID_OK and the signature, or enables the dialog again with the
 * failure's message.
 */
#include "ui/card/SignPINDialog.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "card/TavoCertificate.h"
#include "core/resource_helper.h"
#include "ui/common/LabelText.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/my_wxButton.h"

namespace {

wxFont font(int points, int weight = wxFONTWEIGHT_NORMAL) { return wxFont(wxFontInfo(points).Weight(weight)); }

const wxColour kGreyText(97, 97, 97);

// An empty holder name or national number shows as the translated N/A.
wxString orNotAvailable(const wxString& text) { return text.empty() ? wxGetTranslation("N/A", "internat") : text; }

}  // namespace

// This is passed to ShowSignFailure as the message for a locked PIN.
wxString cardLockedMessage() {
    return wxGetTranslation("Your eID card is locked. Please go the municipality with your PUK code to unlock it.",
                            "internat");
}

SignPINDialog::SignPINDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow,
                             const std::string& hashToSign, std::shared_ptr<const TavoCertificate> cert)
    : PinEntryDialog(parent, wxSize(800, 700), callerWindow),
      holderName(cert ? cert->subjectName : wxString()),
      nationalNumber(cert ? wxString::FromUTF8(cert->serialNumber) : wxString()),
      hashToSign(hashToSign),
      cert(std::move(cert)) {
    wxWindow* area = GetContentPanel();

    // Clicking the breadcrumb goes through EndByUser, so it cancels the same way the close request
    // does.
    breadcrumb = new LinkText(area, ID_BREADCRUMB, wxGetTranslation("Select signing certificate > Sign document", "internat"));
    breadcrumb->SetFont(font(11));
    breadcrumb->SetInitialSize();
    auto* title = new wxStaticText(area, ID_TITLE, wxGetTranslation("Sign document", "internat"));
    title->SetFont(font(22, 600));
    auto* methodLabel = new wxStaticText(area, wxID_ANY, wxGetTranslation("Signing method", "internat"));
    methodLabel->SetFont(font(13, 600));

    auto* certPanel = new RoundedPanel(area, wxID_ANY, wxTAB_TRAVERSAL, 4.0);
    certPanel->SetBackgroundColour(wxColour(255, 255, 255));
    // The image is scaled to 48×48 only when it loaded.
    wxBitmap certPicture = LoadPngImage(1104, "resources/active_cert.png");
    if (certPicture.IsOk()) {
        certPicture = wxBitmap(certPicture.ConvertToImage().Scale(48, 48, wxIMAGE_QUALITY_HIGH));
    }
    auto* certImage = new wxStaticBitmap(certPanel, wxID_ANY, certPicture);
    auto* nameText = new wxStaticText(certPanel, ID_HOLDER_NAME, LabelText(orNotAvailable(holderName)));
    nameText->SetFont(font(14, 600));
    auto* numberLabel =
        new wxStaticText(certPanel, wxID_ANY, wxGetTranslation("National number", "internat") + ": ");
    numberLabel->SetFont(font(12));
    numberLabel->SetForegroundColour(kGreyText);
    auto* numberText = new wxStaticText(certPanel, ID_NATIONAL_NUMBER, LabelText(orNotAvailable(nationalNumber)));
    numberText->SetFont(font(12));
    numberText->SetForegroundColour(kGreyText);

    signingPanel = new RoundedPanel(area, wxID_ANY, wxTAB_TRAVERSAL, 4.0);
    signingPanel->SetBackgroundColour(wxColour(255, 255, 255));
    auto* readerImage = new wxStaticBitmap(signingPanel, wxID_ANY, LoadPngImage(106, "resources/eID-reader.png"));
    auto* instruction = new wxStaticText(signingPanel, wxID_ANY,
                                         wxGetTranslation("Sign the following document through eID", "internat"));
    instruction->SetFont(font(13, 600));
    auto* separator = new wxPanel(signingPanel, wxID_ANY, wxDefaultPosition, wxSize(-1, 1), wxBORDER_NONE);
    separator->SetBackgroundColour(wxColour(220, 220, 220));
    auto* pinLabel = new wxStaticText(signingPanel, wxID_ANY, wxGetTranslation("eID PIN", "internat"));
    pinLabel->SetFont(font(13, 600));
    // wxTE_PROCESS_ENTER makes Enter send wxEVT_TEXT_ENTER, which is bound below to OnOK.
    auto* field = new wxTextCtrl(signingPanel, ID_PIN, wxString(), wxDefaultPosition, wxSize(400, 32),
                                 wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    field->SetFont(font(16));
    // The label starts at 01:00 to match the 60-second countdown set at the end.
    countdownLabel = new wxStaticText(signingPanel, ID_COUNTDOWN, "01:00");
    countdownLabel->SetFont(font(14, 600));
    countdownLabel->SetForegroundColour(wxColour(15, 108, 189));
    auto* hint =
        new wxStaticText(signingPanel, wxID_ANY, wxGetTranslation("Format: Between 4 and 12 digits", "internat"));
    hint->SetFont(font(11));
    hint->SetForegroundColour(wxColour(120, 120, 120));
    signButton = new my_wxButton(signingPanel, ID_SIGN, wxGetTranslation("Sign", "internat"));
    signButton->SetVariant(ButtonVariant::Primary);
    signButton->SetFont(font(14, 700));
    signButton->SetDefault();
    signButton->SetCursor(wxCursor(wxCURSOR_HAND));
    // The button stays disabled until the PIN check sees a valid PIN, and OnOK acts only while it
    // is enabled.
    signButton->Disable();
    // The error text is hidden until ShowError; AttachPinControls re-wraps it when the size
    // changes.
    auto* error = new wxStaticText(signingPanel, ID_ERROR, wxString());
    error->SetFont(font(11));
    error->SetForegroundColour(wxColour(200, 0, 0));
    error->Hide();
    // The progress line is shown only while an attempt runs, from OnOK until OnSignResult.
    progressText = new wxStaticText(signingPanel, ID_PROGRESS, wxGetTranslation("Signing... please wait", "internat"));
    progressText->SetForegroundColour(kGreyText);
    progressText->Hide();

    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* crumbRow = new wxBoxSizer(wxHORIZONTAL);
    crumbRow->AddSpacer(30);
    crumbRow->Add(breadcrumb, 0, wxALIGN_CENTER_VERTICAL);
    root->Add(crumbRow, 0, wxTOP, 25);
    root->AddSpacer(10);
    root->Add(title, 0, wxLEFT, 30);
    root->AddSpacer(20);
    root->Add(certPanel, 0, wxEXPAND | wxLEFT | wxRIGHT, 30);
    root->AddSpacer(20);
    root->Add(methodLabel, 0, wxLEFT, 30);
    root->AddSpacer(4);
    root->Add(signingPanel, 0, wxEXPAND | wxLEFT | wxRIGHT, 30);

    auto* certRow = new wxBoxSizer(wxHORIZONTAL);
    certRow->AddSpacer(10);
    auto* pictureColumn = new wxBoxSizer(wxVERTICAL);
    pictureColumn->Add(certImage, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 20);
    certRow->Add(pictureColumn, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 20);
    certRow->AddSpacer(20);
    auto* holderColumn = new wxBoxSizer(wxVERTICAL);
    holderColumn->AddSpacer(10);
    holderColumn->Add(nameText, 0, wxTOP, 12);
    holderColumn->AddSpacer(4);
    auto* numberRow = new wxBoxSizer(wxHORIZONTAL);
    numberRow->Add(numberLabel, 0, wxALIGN_CENTER_VERTICAL);
    numberRow->Add(numberText, 0, wxALIGN_CENTER_VERTICAL);
    holderColumn->Add(numberRow);
    certRow->Add(holderColumn, 1, wxEXPAND);
    certPanel->SetSizer(certRow);

    auto* signingRow = new wxBoxSizer(wxHORIZONTAL);
    signingRow->AddSpacer(10);
    signingRow->Add(readerImage, 0, wxRIGHT, 20);
    auto* entryColumn = new wxBoxSizer(wxVERTICAL);
    entryColumn->AddSpacer(10);
    entryColumn->Add(instruction);
    entryColumn->AddSpacer(20);
    entryColumn->Add(separator, 0, wxEXPAND);
    entryColumn->AddSpacer(20);
    entryColumn->Add(pinLabel);
    auto* pinRow = new wxBoxSizer(wxHORIZONTAL);
    pinRow->Add(field, 0, wxRIGHT, 10);
    pinRow->Add(countdownLabel, 0, wxALIGN_CENTER_VERTICAL);
    entryColumn->Add(pinRow, 0, wxEXPAND | wxTOP, 3);
    entryColumn->Add(error, 0, wxTOP, 6);
    entryColumn->Add(hint, 0, wxTOP, 3);
    entryColumn->Add(signButton, 0, wxTOP, 20);
    entryColumn->Add(progressText, 0, wxTOP | wxBOTTOM, 10);
    signingRow->Add(entryColumn, 1);
    auto* signingSizer = new wxBoxSizer(wxVERTICAL);
    signingSizer->Add(signingRow, 1, wxEXPAND | wxALL, 20);
    signingPanel->SetSizer(signingSizer);
    area->SetSizer(root);

    // This runs after the sizers are set, so the error text's width comes from its sizer; from
    // here on every PIN change runs the check.
    AttachPinControls(field, signButton, error);
    NameBy({title});
    DescribeBy({certPanel, methodLabel, instruction, error, hint, progressText});
    field->SetFocus();
    field->SelectAll();

    // Enter and Sign share OnOK, whose enabled check makes Enter with an invalid PIN do nothing.
    field->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnOK(); });
    signButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    breadcrumb->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndByUser(); });

    SetupCountdown(countdownLabel, 60, wxID_ABORT);
    StartCountdown();
}

SignPINDialog::~SignPINDialog() = default;

void SignPINDialog::OnOK() {
    if (signButton == nullptr || !signButton->IsEnabled()) {
        return;
    }
    // The PIN is read before the parameter check. A field without a valid PIN would yield an empty
    // secret, but the enabled button means the check passed.
    SecretString pin = ReadPin();
    // With no hash or no certificate the error shows and no attempt starts, so the dialog stays
    // enabled and the countdown keeps running.
    if (hashToSign.empty() || !cert) {
        ShowError(wxGetTranslation("Signing parameters are missing. Cannot continue.", "internat"));
        return;
    }
    BeginAttempt();
    // The progress line is shown after BeginAttempt, and both layouts run because it was hidden.
    progressText->Show();
    GetContentPanel()->Layout();
    Layout();
    // The worker lambda owns copies of the hash and certificate and the moved PIN, and it clears
    // the PIN as soon as the card call returns; the result comes back to OnSignResult.
    RunWorker<SignPINDialog, CardSignResult>(
        [hash = hashToSign, cert = cert, pin = std::move(pin)]() mutable {
            CardSignResult result = signWithCardPin(hash, pin.view(), cert);
            pin.clear();
            return result;
        },
        &SignPINDialog::OnSignResult);
}

void SignPINDialog::OnSignResult(CardSignResult result) {
    // Success stores the signature for the caller and ends with wxID_OK.
    if (result.ok) {
        signature = std::move(result.signature);
        EndModal(wxID_OK);
        return;
    }
    // A failure first enables the dialog again, then hides the progress line and shows the
    // message, which for a wrong PIN also empties the field.
    EndFailedAttempt();
    progressText->Hide();
    ShowSignFailure(result, cardLockedMessage());
}
