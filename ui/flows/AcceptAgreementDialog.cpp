/*
 * Shows onboarding step 3: a header with a Stop link, the agreement PDF (or one line saying it
 * cannot be shown) and a sign-up button. The button disables the controls, sets signing and then
 * branches on the sign-in method: the wallet path waits in a PollingDialog, and the card path
 * signs on the reader's PIN pad or through a PIN dialog. Each path ends the modal loop with
 * wxID_OK on success, or calls Reenable to clear signing and re-enable the controls. Guarded wraps
 * the wallet and PIN-pad paths so that an exception is shown and the dialog stays usable. While
 * signing is set, Stop is ignored.
 */
#include "ui/flows/AcceptAgreementDialog.h"

#include <wx/nativewin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <utility>

#include "backend/account_calls.h"
#include "card/CardMgr.h"
#include "card/TavoCertificate.h"
#include "core/FileLogger.h"
#include "core/TavoException.h"
#include "platform/pdf/PdfView.h"
#include "signing/agreement_signing.h"
#include "ui/card/AgreementPinDialog.h"
#include "ui/card/PinpadInstructionDialog.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/TextLayout.h"
#include "ui/flows/OnboardingButtons.h"
#include "ui/flows/OnboardingStepHeader.h"
#include "ui/flows/PollingDialog.h"

namespace {

// Name under which the agreement is passed both to the wallet polling and to the eID user-data
// confirmation.
constexpr char kAgreementName[] = "UserAgreement.pdf";

// Adds the agreement's pages to the sizer, taking its whole height, or one line in their place saying
// that they cannot be shown (a damaged or unreadable file); the user can still stop.
void addAgreementView(wxWindow* parent, wxSizer& sizer, const std::string& path) {
    // A null widget means the view could not be created; failure then holds the reason that is
    // logged below.
    const tavo::platform::PdfView view =
        tavo::platform::createPdfView(path, wxGetTranslation("Agreement", "internat").utf8_string());
    if (view.widget != nullptr) {
        // Proportion 1 gives the PDF view all the height of the agreement sizer. The fallback line
        // uses the same id, so the constructor's FindWindow(ID_ACCEPT_AGREEMENT_VIEW) finds
        // whichever one was created.
        sizer.Add(new wxNativeWindow(parent, ID_ACCEPT_AGREEMENT_VIEW, static_cast<wxNativeWindowHandle>(view.widget)),
                  1, wxEXPAND);
        return;
    }
    FileLogger::log("The agreement PDF cannot be shown: " + view.failure, LogLevel::ERROR);
    auto* line = new wxStaticText(parent, ID_ACCEPT_AGREEMENT_VIEW,
                                  wxGetTranslation("The agreement could not be shown.", "internat"),
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    wxFont font = line->GetFont();
    font.SetPointSize(12);
    SetLabelFont(line, font);
    line->SetForegroundColour(wxColour(70, 70, 70));
    // The stretch spacers on both sides centre the fallback line vertically in the space the PDF
    // would have filled.
    sizer.AddStretchSpacer();
    sizer.Add(line, 0, wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT, parent->FromDIP(20));
    sizer.AddStretchSpacer();
}

// "Signing failed. " and the message, or the whole default text when there is none.
wxString signingFailedText(const wxString& message) {
    // For example, a message "PIN blocked" gives "Signing failed. PIN blocked", and an empty
    // message gives the full default sentence.
    return message.empty() ? wxGetTranslation("Signing failed. Please try again.", "internat")
                           : wxGetTranslation("Signing failed. ", "internat") + message;
}

}  // namespace

AcceptAgreementDialog::AcceptAgreementDialog(const std::string& pdfPath, std::shared_ptr<AuthSession> signedInSession,
                                             std::shared_ptr<const TavoCertificate> card,
                                             AuthenticationMethod signInMethod,
                                             tavo::platform::WindowHandle callerWindow)
    : PopupDialog(nullptr, callerWindow, wxSize(800, 700), "Tavo App"),
      agreementPdfPath(pdfPath),
      session(std::move(signedInSession)),
      cert(std::move(card)),
      method(signInMethod) {
    wxWindow* panel = contentPanel;
    const auto dip = [this](int value) { return FromDIP(value); };

    // The header owns the title, step and Stop texts; stopText is kept so that BindEvents can
    // attach the cancel handler.
    OnboardingStepHeader header(panel, ID_ACCEPT_TITLE, ID_ACCEPT_STOP,
                                wxGetTranslation("Create signing certificate", "internat"),
                                wxGetTranslation("Step 3 of 3: Confirm the creation of the signing certificate",
                                                 "internat"),
                                3);
    stopText = header.StopText();
    auto* heading = new wxStaticText(
        panel, ID_ACCEPT_STEP_HEADING,
        wxGetTranslation("Step 3. Finalise the creation of this certificate by giving your PIN.", "internat"));
    wxFont headingFont = heading->GetFont();
    headingFont.SetPointSize(16);
    headingFont.SetNumericWeight(600);
    SetLabelFont(heading, headingFont);
    // At 16 pt the heading is wider than the dialog.
    heading->Wrap(GetClientSize().x - 2 * dip(20));
    FitLabelToText(heading);

    auto* agreement = new wxBoxSizer(wxVERTICAL);
    addAgreementView(panel, *agreement, agreementPdfPath);

    auto* footer = new wxPanel(panel, wxID_ANY);
    footer->SetBackgroundColour(wxColour(255, 255, 255));
    auto* signUp = CreateOnboardingButton(footer, ID_ACCEPT_SIGN_UP,
                                          wxGetTranslation("Sign up for a subscription", "internat"),
                                          ButtonVariant::Primary);
    // Height -1 keeps the button's own width while fixing its height at 40 DIP.
    signUp->SetMinSize(wxSize(-1, dip(40)));
    signUpButton = signUp;
    auto* footerSizer = new wxBoxSizer(wxHORIZONTAL);
    footerSizer->AddStretchSpacer();
    footerSizer->Add(signUp, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, dip(20));
    footer->SetSizer(footerSizer);

    auto* root = new wxBoxSizer(wxVERTICAL);
    header.AddTo(*root);
    auto* headingColumn = new wxBoxSizer(wxVERTICAL);
    headingColumn->Add(heading, 0, wxLEFT | wxRIGHT, dip(20));
    headingColumn->AddSpacer(dip(12));
    root->Add(headingColumn, 0, wxEXPAND);
    root->Add(agreement, 1, wxEXPAND);
    root->AddSpacer(dip(20));
    root->Add(footer, 0, wxEXPAND);
    root->AddSpacer(dip(20));
    panel->SetSizer(root);
    Layout();
    NameBy({header.TitleText(), header.StepText()});
    // The description points at the heading and at either the PDF window or the fallback line,
    // because both share ID_ACCEPT_AGREEMENT_VIEW.
    DescribeBy({heading, FindWindow(ID_ACCEPT_AGREEMENT_VIEW)});

    BindEvents();
}

AcceptAgreementDialog::~AcceptAgreementDialog() = default;

void AcceptAgreementDialog::BindEvents() {
    // Stop is ignored while a signature is in progress, so the dialog cannot end with wxID_CANCEL
    // in the middle of a signing call.
    stopText->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!signing) {
            EndModal(wxID_CANCEL);
        }
    });
    signUpButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSignUp(); });
}

// Every failure path that keeps the dialog open ends here, so that Stop and the sign-up button
// work again.
void AcceptAgreementDialog::Reenable() {
    signing = false;
    EnableControls(true);
}

void AcceptAgreementDialog::OnSignUp() {
    // Controls are disabled and signing is set before the branch, so a second click or Stop cannot
    // act during the nested dialogs.
    EnableControls(false);
    signing = true;
    const std::shared_ptr<const TavoCertificate> card = cert;
    // The wallet path runs under Guarded; the card path is not guarded here and only guards its
    // PIN-pad branch.
    switch (method) {
        case AuthenticationMethod::Wallet:
            Guarded([this] { SignWithWallet(); });
            return;
        case AuthenticationMethod::Eid:
            SignWithCard(card);
            return;
        default:
            // No signature without a sign-in method; the user must not be left with a dead dialog.
            Reenable();
            return;
    }
}

// On a normal return the called path has already ended the modal loop or re-enabled the controls
// itself. After a TavoException or any other exception, the error is shown and then Reenable runs.
template <class Signature>
void AcceptAgreementDialog::Guarded(Signature signature) {
    try {
        signature();
        return;
    } catch (const TavoException& e) {
        MyErrMsgDialog(this, e, 1100, -1).ShowModal();
    } catch (...) {
        MyErrMsgDialog(this, tavo::varevo::INTERNAL_ERROR, wxGetTranslation("Unexpected error", "internat"), 8888, 0)
            .ShowModal();
    }
    Reenable();
}

void AcceptAgreementDialog::SignWithWallet() {
    // Results: wxID_OK ends this dialog as accepted. wxID_ABORT rethrows the polling error into
    // Guarded. Any other result, or a wxID_ABORT whose rethrow returns without throwing,
    // re-enables the dialog.
    PollingDialog wallet(this, 0, session->id, kAgreementName, currentAppLanguage());
    const int result = wallet.ShowModal();
    if (result == wxID_OK) {
        EndModal(wxID_OK);
        return;
    }
    if (result == wxID_ABORT) {
        wallet.RethrowPollingError();
    }
    Reenable();
}

void AcceptAgreementDialog::SignWithCard(const std::shared_ptr<const TavoCertificate>& card) {
    CardMgr& cards = CardMgr::instance();
    // A null certificate or a card that is no longer present gives an error message, and the
    // dialog stays open for another attempt.
    if (!card || !cards.isPresent(card)) {
        MyErrMsgDialog(this, tavo::varevo::INTERNAL_ERROR,
                       wxGetTranslation("The selected eID card was removed, please insert it.", "internat"), 0, 0)
            .ShowModal();
        Reenable();
        return;
    }
    // A PIN-pad state other than kPinpad and kNoPinpad re-enables the controls without any
    // message.
    switch (cards.getPinpadState(card)) {
        case CardMgr::kPinpad:
            // The lambda captures card by reference; Guarded calls it before returning, while card
            // is still alive.
            Guarded([this, &card] { SignOnPinpad(card); });
            return;
        case CardMgr::kNoPinpad:
            SignWithPin(card);
            return;
        default:
            Reenable();
            return;
    }
}

void AcceptAgreementDialog::SignOnPinpad(const std::shared_ptr<const TavoCertificate>& card) {
    // The service returns the hash to sign and the onboarding session id. The reader signs that
    // hash, and the signature is sent with the card's DER. Exceptions from either call reach
    // Guarded.
    const UserDataConfirmation confirmation = confirm_user_data_eid(session->id, kAgreementName, currentAppLanguage());
    PinpadInstructionDialog pinpad(this, wxGetTranslation("Signing", "internat"), wxString(), confirmation.hashToSign,
                                   card, 0, card->subjectName, wxSize(450, 230));
    if (pinpad.ShowModal() != wxID_OK) {
        Reenable();
        return;
    }
    sign_agreement(confirmation.onboardingSessionId, card->der, pinpad.GetSignature(), "");
    EndModal(wxID_OK);
}

// Unlike the other failures, a wxID_ABORT that carries a failure shows that failure and then
// closes this dialog with wxID_CANCEL. A wxID_ABORT without one is treated as a PIN timeout. Any
// other result only re-enables the dialog.
void AcceptAgreementDialog::SignWithPin(const std::shared_ptr<const TavoCertificate>& card) {
    AgreementPinDialog pin(this, session, card, GetCallerWindow());
    const int result = pin.ShowModal();
    if (result == wxID_OK) {
        EndModal(wxID_OK);
    } else if (result == wxID_ABORT && pin.GetFailure()) {
        ShowSigningError(pin.GetFailure());
        EndModal(wxID_CANCEL);
    } else if (result == wxID_ABORT) {
        // Re-enabled before the timeout message, so the dialog is usable again as soon as the
        // message is dismissed.
        Reenable();
        MyErrMsgDialog(this, tavo::varevo::TIMEOUT, wxGetTranslation("PIN entry timed out", "internat"), 0, 0)
            .ShowModal();
    } else {
        Reenable();
    }
}

// The failure is rethrown only to sort it by type. A TavoException keeps its code and detail code.
// A std::exception contributes its what() text. Anything else gets the default text with 8888.
void AcceptAgreementDialog::ShowSigningError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TavoException& e) {
        MyErrMsgDialog(this, e.code(), signingFailedText(e.message()), e.detailCode(), 1100).ShowModal();
    } catch (const std::exception& e) {
        MyErrMsgDialog(this, tavo::varevo::INTERNAL_ERROR, signingFailedText(wxString::FromUTF8(e.what())), 8888, 0)
            .ShowModal();
    } catch (...) {
        MyErrMsgDialog(this, tavo::varevo::INTERNAL_ERROR, signingFailedText(wxString()), 8888, 0).ShowModal();
    }
}
