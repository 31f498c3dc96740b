/*
 * Runs the wallet-app flow on screen: a QR code to scan, a countdown, and, when signing documents,
 * a verification code to compare. Each public constructor delegates to the base one for the
 * controls and then gives pollEngine a start step that opens a session on the backend. ShowModal
 * opens a DialogWorkerLink and starts the engine with a sink that posts each engine event through
 * the link to OnPollEvent. Poll results switch SetDisplayMode between CompleteInApp, QrCode and
 * Expired, and a one-second timer counts remainingSeconds down between polls. Success ends with
 * OK, failure with ABORT, Cancel with CANCEL.
 */
#include "ui/flows/PollingDialog.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <utility>

#include "backend/account_calls.h"
#include "backend/sign_calls.h"
#include "core/resource_helper.h"
#include "ui/common/FontLook.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/QrBitmaps.h"
#include "ui/flows/TextFitting.h"
#include "ui/flows/VerificationCode.h"

using tavo::ui::WalletPollEngine;

namespace {

const wxColour kBackground(250, 250, 250);
const wxColour kDarkText(20, 20, 20);
const wxColour kGreyText(70, 70, 70);
const wxColour kSeparator(220, 220, 220);
const wxColour kQrBorder(215, 225, 238);
// Fill of the QR panel while the code is expired, instead of white.
const wxColour kQrExpired(236, 240, 246);

constexpr int kWrapMargin = 18;
const wxSize kQrBox(280, 280);

// Translates text from the "internat" domain.
wxString tr(const char* text) { return wxGetTranslation(text, "internat"); }

// Starts from the control's current font so its family is kept; a weight of 0 leaves the weight
// unchanged, while size and colour are always set.
void styleText(wxStaticText* text, int pointSize, int weight, const wxColour& colour) {
    wxFont font = text->GetFont();
    font.SetPointSize(pointSize);
    if (weight != 0) {
        font.SetNumericWeight(weight);
    }
    text->SetFont(font);
    text->SetForegroundColour(colour);
}

}  // namespace

// The countdown timer is matched by its id; window closing goes to OnClose.
wxBEGIN_EVENT_TABLE(PollingDialog, PopupDialog)
    EVT_TIMER(ID_POLLING_COUNTDOWN_TIMER, PollingDialog::OnCountdownTick)
    EVT_CLOSE(PollingDialog::OnClose)
wxEND_EVENT_TABLE()

PollingDialog::PollingDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, int purpose,
                             std::vector<SignHashData> documents)
    : PopupDialog(parent, callerWindow, wxSize(900, 520), purpose == 1 ? tr("Signing") : tr("Login authentication")),
      countdownTimer(this, ID_POLLING_COUNTDOWN_TIMER),
      purpose(purpose),
      documents(std::move(documents)) {
    // Double buffering on the dialog and content panel limits flicker while labels change every
    // second.
    SetBackgroundColour(kBackground);
    SetDoubleBuffered(true);
    contentPanel->SetBackgroundColour(kBackground);
    contentPanel->SetDoubleBuffered(true);
    // Scrolling is turned off so the content always lays out at the window's size.
    contentPanel->SetScrollRate(0, 0);
    contentPanel->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_NEVER);
    contentPanel->EnableScrolling(false, false);

    // The controls must exist before LayoutControls places them and before SetDisplayMode uses
    // statusLabel, refreshButton and qrPanel.
    CreateControls();
    LayoutControls();
    refreshButton->Bind(wxEVT_BUTTON, &PollingDialog::OnRefresh, this);
    cancelButton->Bind(wxEVT_BUTTON, &PollingDialog::OnCancel, this);
    // Every resize wraps the texts again to the new widths.
    Bind(wxEVT_SIZE, &PollingDialog::OnSize, this);
    // Starts in CompleteInApp; being the first call, it always applies the mode because modeSet is
    // still false.
    SetDisplayMode(CompleteInApp);
}

// Login: purpose 0 and no documents, so no security section. The start step reads the auth means,
// opens the poll session, and on success stores the wallet authentication result in session.
PollingDialog::PollingDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow)
    : PollingDialog(parent, callerWindow, 0, {}) {
    pollEngine.setStartStep([this] {
        const AuthMeans means = get_auth_means();
        const std::string pollSessionId = get_mean_data(means.sessionId, false);
        return OpenPollSession(pollSessionId, [this, sessionId = means.sessionId, pollSessionId] {
            session = authenticate_wallet(sessionId, pollSessionId);
        });
    });
}

// Signing: purpose 1 with documents, so the verification code is shown. On success the signatures
// for all documentsToSign are stored in signatures.
PollingDialog::PollingDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, const std::string& sessionId,
                             const std::vector<SignHashData>& documentsToSign)
    : PollingDialog(parent, callerWindow, 1, documentsToSign) {
    // sessionId and documentsToSign are captured by value because the step runs later, when the
    // engine starts.
    pollEngine.setStartStep([this, sessionId, documentsToSign] {
        const WalletConsentData consent = get_consent_data_wallet(sessionId, documentsToSign);
        return OpenPollSession(consent.pollSessionId, [this, consent, count = documentsToSign.size()] {
            signatures = consent_and_sign_hashes(consent.consentSessionId, {}, {}, consent.pollSessionId, count);
        });
    });
}

// User agreement: the caller handle is not used and 0 is passed on. The one placeholder document,
// with an empty hash and the PDF name, makes the security section exist; the agreement hash from
// the service arrives later with the session's documents.
PollingDialog::PollingDialog(wxWindow* parent, tavo::platform::WindowHandle, const std::string& authSessionId,
                             const std::string& pdfName, AppLanguage language)
    : PollingDialog(parent, 0, 1, {SignHashData{{}, pdfName}}) {
    pollEngine.setStartStep([authSessionId, pdfName, language] {
        const WalletUserDataConfirmation confirmation = confirm_user_data_wallet(authSessionId, pdfName, language);
        // The signed document is not needed: the agreement dialog learns the outcome from the end code.
        return OpenPollSession(
            confirmation.pollSessionId,
            [onboardingId = confirmation.onboardingSessionId, pollSessionId = confirmation.pollSessionId] {
                sign_agreement(onboardingId, {}, {}, pollSessionId);
            },
            std::vector<SignHashData>{{confirmation.userAgreementHash, pdfName}});
    });
}

// Stops the engine before closing the link; link is still empty when ShowModal never ran, hence
// the check.
PollingDialog::~PollingDialog() {
    StopPolling();
    if (link) {
        link->close();
    }
    countdownTimer.Stop();
}

// Polls once right away, inside the start step, and bundles that first result with a poll function
// (which captures the id by value) for the engine's later polls, the success callback and any
// replacement documents.
PollingDialog::WalletPollingSession PollingDialog::OpenPollSession(
    const std::string& pollSessionId, std::function<void()> success,
    std::optional<std::vector<SignHashData>> documents) {
    auto poll = [pollSessionId] { return poll_wallet(pollSessionId); };
    WalletPollResult first = poll();
    return WalletPollingSession{std::move(first), std::move(poll), std::move(success), std::move(documents)};
}

void PollingDialog::CreateControls() {
    wxWindow* panel = contentPanel;
    // The header icon is scaled to fit 48×48.
    headerIcon = new wxStaticBitmap(panel, wxID_ANY,
                                    ScaleBitmapToFit(this, LoadPngImage(1121, "resources/Veyla.png"), wxSize(48, 48)));

    titleLabel = new wxStaticText(panel, ID_POLLING_TITLE, purpose == 1 ? tr("Signing") : tr("Login authentication"));
    styleText(titleLabel, 22, 600, kDarkText);
    // subtitleText and scanText keep the unwrapped text, because RelayoutTexts sets it back on the
    // label before each new wrap.
    subtitleText = tr("Open your Veyla app and scan the QR code to continue");
    subtitleLabel = new wxStaticText(panel, ID_POLLING_SUBTITLE, subtitleText);
    styleText(subtitleLabel, 15, 600, kDarkText);

    qrPanel = new RoundedPanel(panel, wxID_ANY, wxTAB_TRAVERSAL, 8.0);
    qrPanel->SetBackgroundColour(*wxWHITE);
    qrPanel->SetBorderColour(kQrBorder);
    qrPanel->SetDoubleBuffered(true);
    qrPanel->SetMinSize(FromDIP(wxSize(320, 320)));
    // The QR image starts empty; the error label stays hidden until a QR code fails to decode.
    qrImage = new wxStaticBitmap(qrPanel, wxID_ANY, wxNullBitmap);
    qrImage->SetDoubleBuffered(true);
    qrErrorLabel = new wxStaticText(qrPanel, ID_POLLING_QR_ERROR, tr("The QR code could not be displayed."), wxDefaultPosition,
                                    wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    styleText(qrErrorLabel, 12, 0, kGreyText);
    qrErrorLabel->Hide();

    scanText = tr("Scan the QR code to continue");
    scanLabel = new wxStaticText(panel, ID_POLLING_SCAN_TEXT, scanText);
    styleText(scanLabel, 16, 600, kDarkText);
    statusLabel = new wxStaticText(panel, ID_POLLING_STATUS, wxEmptyString);
    styleText(statusLabel, 15, 600, kGreyText);

    // The security section is built only for purpose 1 with at least one document; otherwise its
    // pointers stay null, and layout and relayout check codeLabel before using them.
    if (purpose == 1 && !documents.empty()) {
        securityHeading = new wxStaticText(panel, ID_POLLING_SECURITY_HEADING, tr("Security check"));
        styleText(securityHeading, 13, 600, kDarkText);
        instructionLabel = new wxStaticText(
            panel, wxID_ANY, tr("On your mobile device, confirm that the verification code matches:"));
        styleText(instructionLabel, 11, 0, kDarkText);
        approveNote = new wxStaticText(panel, wxID_ANY, tr("Only approve if codes are identical."));
        styleText(approveNote, 11, 0, kDarkText);
        codePanel = new RoundedPanel(panel, wxID_ANY, wxTAB_TRAVERSAL, 4.0);
        codePanel->SetBackgroundColour(*wxWHITE);
        codePanel->SetBorderColour(kSeparator);
        codeLabel = new wxStaticText(codePanel, ID_POLLING_CODE, verificationCodeOf(documents), wxDefaultPosition,
                                     wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
        styleText(codeLabel, 13, 700, kGreyText);
    }

    refreshButton = new my_wxButton(panel, ID_POLLING_REFRESH, tr("Refresh the code"));
    refreshButton->SetVariant(ButtonVariant::Secondary);
    refreshButton->SetMinSize(FromDIP(wxSize(180, 48)));
    SetFontLook(refreshButton, 12, 600);
    cancelButton = new my_wxButton(panel, ID_POLLING_CANCEL, tr("Cancel"));
    cancelButton->SetVariant(ButtonVariant::Secondary);
    cancelButton->SetMinSize(FromDIP(wxSize(130, 48)));
    SetFontLook(cancelButton, 12, 600);

    // If the SVG bundle does not load, walletPicture stays invalid and RefreshQrImage shows the QR
    // code even in CompleteInApp.
    const wxBitmapBundle picture = LoadSvgBundleFromResource(wxSize(250, 250));
    if (picture.IsOk()) {
        walletPicture = picture.GetBitmap(FromDIP(wxSize(250, 250)));
    }
}

void PollingDialog::LayoutControls() {
    auto* main = new wxBoxSizer(wxVERTICAL);

    auto* header = new wxBoxSizer(wxHORIZONTAL);
    header->Add(headerIcon, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(14));
    auto* titles = new wxBoxSizer(wxVERTICAL);
    titles->Add(titleLabel);
    titles->Add(subtitleLabel, 0, wxTOP, FromDIP(4));
    header->Add(titles, 1, wxEXPAND);
    main->Add(header, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(18));
    main->AddSpacer(FromDIP(16));

    auto* separator = new wxPanel(contentPanel, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(1)), wxBORDER_NONE);
    separator->SetBackgroundColour(kSeparator);
    main->Add(separator, 0, wxEXPAND);
    main->AddSpacer(FromDIP(18));

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    auto* qrSizer = new wxBoxSizer(wxVERTICAL);
    qrSizer->AddStretchSpacer();
    // Image and error label sit between two stretch spacers, so whichever is shown is centred
    // vertically in the panel.
    qrSizer->Add(qrImage, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(12));
    qrSizer->Add(qrErrorLabel, 0, wxEXPAND | wxALL, FromDIP(12));
    qrSizer->AddStretchSpacer();
    qrPanel->SetSizer(qrSizer);
    body->Add(qrPanel, 0, wxRIGHT, FromDIP(22));

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(scanLabel, 0, wxBOTTOM, FromDIP(18));
    // The status gets 16 DIP below it when the security section follows, 36 DIP when the buttons
    // come next.
    column->Add(statusLabel, 0, wxBOTTOM, FromDIP(codeLabel != nullptr ? 16 : 36));
    if (codeLabel != nullptr) {
        column->Add(securityHeading, 0, wxBOTTOM, FromDIP(6));
        column->Add(instructionLabel, 0, wxBOTTOM, FromDIP(6));
        auto* codeOuter = new wxBoxSizer(wxVERTICAL);
        auto* codeRow = new wxBoxSizer(wxHORIZONTAL);
        codeRow->Add(codeLabel, 1, wxEXPAND);
        codeOuter->Add(codeRow, 1, wxEXPAND | wxALL, FromDIP(12));
        codePanel->SetSizer(codeOuter);
        column->Add(codePanel, 0, wxEXPAND | wxBOTTOM, FromDIP(6));
        column->Add(approveNote, 0, wxBOTTOM, FromDIP(18));
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(refreshButton, 0, wxRIGHT, FromDIP(12));
    buttons->Add(cancelButton);
    column->Add(buttons);
    // The stretch spacer after the buttons keeps the column packed at the top.
    column->AddStretchSpacer();
    body->Add(column, 1, wxEXPAND);
    main->Add(body, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(18));

    contentPanel->SetSizer(main);
    // Wrapping needs the sizer attached so widths can be measured.
    RelayoutTexts();
    NameBy({titleLabel});
    DescribeBy({subtitleLabel, qrErrorLabel, scanLabel, statusLabel, securityHeading, instructionLabel, codeLabel,
                approveNote});
}

void PollingDialog::RelayoutTexts() {
    // Returns while the labels do not yet exist, e.g. for calls made during construction.
    if (subtitleLabel == nullptr || scanLabel == nullptr || statusLabel == nullptr) {
        return;
    }
    // Lays out first so the widths measured below come from the current sizes.
    Layout();
    contentPanel->Layout();
    const int subtitleWidth = MeasureWrapWidth(contentPanel, this, subtitleLabel, kWrapMargin, 320);
    const int scanWidth = MeasureWrapWidth(contentPanel, this, scanLabel, kWrapMargin, 300);
    // Each label gets its unwrapped text back before Wrap, because Wrap adds line breaks to the
    // label and wrapping already wrapped text would keep the old breaks.
    subtitleLabel->SetLabel(subtitleText);
    subtitleLabel->Wrap(subtitleWidth);
    scanLabel->SetLabel(scanText);
    scanLabel->Wrap(scanWidth);
    statusLabel->SetLabel(statusText);
    statusLabel->Wrap(scanWidth);
    if (codeLabel != nullptr) {
        instructionLabel->SetLabel(tr("On your mobile device, confirm that the verification code matches:"));
        instructionLabel->Wrap(scanWidth);
        // The code gets the panel's client width less 12 DIP padding on each side, but at least
        // 180 DIP; e.g. a 300 px panel at 100% scale gives 276 px.
        const int codeWidth = std::max(FromDIP(180), codePanel->GetClientSize().x - FromDIP(24));
        codeLabel->SetLabel(WrapTextToWidth(verificationCodeOf(documents), codeWidth, codeLabel, codeLabel->GetFont()));
        approveNote->SetLabel(tr("Only approve if codes are identical."));
        approveNote->Wrap(scanWidth);
        codePanel->Layout();
    }
    // Lays out again so the sizers pick up the new label heights.
    contentPanel->Layout();
    Layout();
}

void PollingDialog::SetDisplayMode(DisplayMode mode) {
    // Repeating the current mode, as most poll results do, only updates the timer; labels, button
    // and panel stay as they are.
    if (modeSet && mode == displayMode) {
        UpdateCountdownTimer();
        return;
    }
    modeSet = true;
    displayMode = mode;
    // Called after displayMode is updated, so the image matches the new mode.
    RefreshQrImage();

    // White panel and Secondary button are the defaults; only Expired changes them.
    ButtonVariant variant = ButtonVariant::Secondary;
    wxColour panelColour = *wxWHITE;
    switch (mode) {
        case CompleteInApp:
            statusText = purpose == 1 ? tr("Please complete signing on the Veyla app.")
                                      : tr("Please complete authentication on the Veyla app.");
            statusLabel->SetLabel(statusText);
            break;
        case QrCode:
            UpdateCountdownText();
            break;
        case Expired:
            statusText = tr("This code is expired.");
            statusLabel->SetLabel(statusText);
            variant = ButtonVariant::Primary;
            panelColour = kQrExpired;
            break;
    }
    // Keeps statusText equal to the label so RelayoutTexts restores the current status.
    statusText = statusLabel->GetLabel();
    if (refreshButton->GetVariant() != variant) {
        refreshButton->SetVariant(variant);
    }
    // Refresh can only be pressed once the code has expired.
    refreshButton->Enable(mode == Expired);

    // The panel's colour is set and repainted only when it changes, and the repaint comes after
    // the relayout.
    const bool colourChanged = qrPanel->GetBackgroundColour() != panelColour;
    if (colourChanged) {
        qrPanel->SetBackgroundColour(panelColour);
    }
    UpdateCountdownTimer();
    RelayoutTexts();
    if (colourChanged) {
        qrPanel->Refresh();
    }
}

void PollingDialog::RefreshQrImage() {
    if (qrImage == nullptr) {
        return;
    }
    // Chooses the bitmap: the wallet picture in CompleteInApp when it loaded, a greyed QR code
    // when expired, otherwise the plain QR code, which is empty until the first one decodes.
    const bool showsPicture = displayMode == CompleteInApp && walletPicture.IsOk();
    wxBitmap shown;
    if (showsPicture) {
        shown = walletPicture;
    } else if (displayMode == Expired) {
        shown = GreyOutBitmap(ScaleBitmapToFit(this, qrBitmap, kQrBox));
    } else {
        shown = ScaleBitmapToFit(this, qrBitmap, kQrBox);
    }
    qrImage->SetBitmap(shown);
    if (shown.IsOk()) {
        // The minimum size follows the bitmap so the sizer keeps room for it.
        qrImage->SetMinSize(shown.GetSize());
    }
    // Rather than an empty frame, say that the code the service sent cannot be shown.
    const bool showError = !showsPicture && !qrBitmap.IsOk() && qrUnreadable;
    qrErrorLabel->Show(showError);
    qrImage->Show(!showError);
    qrPanel->Layout();
}

void PollingDialog::OnPollResult(const WalletPollResult& result) {
    // Either state means the code has been scanned, which the engine is told.
    if (result.state == WalletPollState::AUTHENTICATION_PENDING || result.state == WalletPollState::AUTHENTICATED) {
        pollEngine.markScanned();
    }
    // Decodes only when the service sent different bytes. A failed decode keeps the previous
    // bitmap and bytes, so an earlier valid code stays on screen while qrUnreadable is set.
    if (!result.qrCode.empty() && result.qrCode != qrBytes) {
        const wxBitmap decoded = DecodePngBitmap(result.qrCode);
        qrUnreadable = !decoded.IsOk();
        if (decoded.IsOk()) {
            qrBytes = result.qrCode;
            qrBitmap = decoded;
        }
        // While the wallet picture is shown the QR update is not drawn; the next mode change calls
        // RefreshQrImage.
        if (!(displayMode == CompleteInApp && walletPicture.IsOk())) {
            RefreshQrImage();
        }
    }
    // A negative time left is treated as 0; the server's value replaces the local countdown on
    // each result.
    remainingSeconds = std::max(0, result.authTimeLeft);
    if (displayMode == QrCode) {
        UpdateCountdownText();
    }
    UpdateCountdownTimer();
    // AUTHENTICATED leaves the display as it is.
    switch (result.state) {
        case WalletPollState::SCAN_PENDING:
            SetDisplayMode(QrCode);
            break;
        case WalletPollState::AUTHENTICATION_PENDING:
            SetDisplayMode(CompleteInApp);
            break;
        case WalletPollState::EXPIRED:
            SetDisplayMode(Expired);
            break;
        case WalletPollState::AUTHENTICATED:
            break;
    }
}

void PollingDialog::UpdateCountdownTimer() {
    // The timer runs only while time remains in CompleteInApp or QrCode; it is started only when
    // not running, so each poll does not restart its second.
    if ((displayMode == CompleteInApp || displayMode == QrCode) && remainingSeconds > 0) {
        if (!countdownTimer.IsRunning()) {
            countdownTimer.Start(1000, wxTIMER_CONTINUOUS);
        }
    } else if (countdownTimer.IsRunning()) {
        countdownTimer.Stop();
    }
}

void PollingDialog::UpdateCountdownText() {
    if (statusLabel == nullptr) {
        return;
    }
    // e.g. 125 seconds shows as "02:05".
    statusText = wxString::Format(tr("This code is valid for %02d:%02d minutes."), remainingSeconds / 60,
                                  remainingSeconds % 60);
    statusLabel->SetLabel(statusText);
    // The new text may wrap differently.
    RelayoutTexts();
}

void PollingDialog::OnCountdownTick(wxTimerEvent& event) {
    if (displayMode == Expired) {
        return;
    }
    // At 0 nothing is counted down; when the count reaches 0 the dialog switches to Expired, which
    // stops the timer.
    if (remainingSeconds > 0) {
        --remainingSeconds;
        if (displayMode == QrCode) {
            UpdateCountdownText();
        }
        if (remainingSeconds <= 0) {
            SetDisplayMode(Expired);
            return;
        }
    }
    event.Skip();
}

int PollingDialog::ShowModal() {
    // The link must be open before the engine starts, because MakeSink copies it into the sink.
    link = DialogWorkerLink<PollingDialog>::open(this);
    UpdateCountdownTimer();
    StartPollingThread();
    // Blocks until the dialog ends; the engine is stopped before the link is closed.
    const int result = PopupDialog::ShowModal();
    StopPolling();
    link->close();
    countdownTimer.Stop();
    return result;
}

// MakeSink takes the link as it is now, so this must run after ShowModal has opened it.
void PollingDialog::StartPollingThread() { pollEngine.start(MakeSink()); }

void PollingDialog::StopPolling() { pollEngine.stop(); }

bool PollingDialog::RestartPolling() {
    // A dialog built only by the base constructor has no start step, so there is nothing to
    // restart.
    if (!pollEngine.hasSteps()) {
        return false;
    }
    StopPolling();
    // Clears the old session's result, QR code and time, and returns to CompleteInApp;
    // remainingSeconds of 0 stops the timer until the new session's first result.
    pollEngine.reset();
    session.reset();
    signatures.clear();
    qrBytes.clear();
    qrBitmap = wxNullBitmap;
    qrUnreadable = false;
    remainingSeconds = 0;
    SetDisplayMode(CompleteInApp);
    StartPollingThread();
    return true;
}

WalletPollEngine::Sink PollingDialog::MakeSink() {
    // Each event is moved into a task posted through the link, and OnPollEvent runs when the link
    // delivers it to the dialog.
    return [link = link](WalletPollEngine::Event event) {
        DialogWorkerLink<PollingDialog>::post(
            link, [event = std::move(event)](PollingDialog& dialog) { dialog.OnPollEvent(event); });
    };
}

void PollingDialog::OnPollEvent(const WalletPollEngine::Event& event) {
    // What a session stopped by a refresh still had on its way must not end or change the new one.
    if (!pollEngine.isCurrent(event)) {
        return;
    }
    switch (event.kind) {
        case WalletPollEngine::EventKind::Result:
            // The agreement flow supplies its real documents with a result; the verification code
            // is then wrapped again from them.
            if (event.documents) {
                documents = *event.documents;
                RelayoutTexts();
            }
            OnPollResult(event.result);
            break;
        case WalletPollEngine::EventKind::Succeeded:
            EndOrClose(wxID_OK);
            break;
        case WalletPollEngine::EventKind::Failed:
            EndOrClose(wxID_ABORT);
            break;
    }
}

void PollingDialog::EndOrClose(int code) {
    // EndModal while modal, otherwise the window is closed.
    if (IsModal()) {
        EndModal(code);
    } else {
        Close();
    }
}

void PollingDialog::OnRefresh(wxCommandEvent&) { RestartPolling(); }

void PollingDialog::OnCancel(wxCommandEvent&) { EndOrClose(wxID_CANCEL); }

void PollingDialog::OnClose(wxCloseEvent&) {
    // When the dialog is not modal nothing happens here.
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    }
}

void PollingDialog::OnSize(wxSizeEvent& event) {
    RelayoutTexts();
    // Skip lets the default size handling run after the texts are wrapped again.
    event.Skip();
}
