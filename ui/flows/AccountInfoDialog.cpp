/*
 * Shows account information: a header with a Deactivate button, the identity section, a
 * certificate section and a link to save the signed agreement. Certificate retrieval and account
 * deletion run in a worker through startWorker, which disables the controls and sets
 * workerRunning. The worker captures copies instead of touching the dialog, and it posts its
 * result back through link to a show… handler on the dialog. Those handlers clear workerRunning,
 * and all of them except showDeactivated re-enable the controls. onClose vetoes closing while a
 * worker runs, and link is closed when ShowModal returns and in the destructor.
 */
#include "ui/flows/AccountInfoDialog.h"

#include <wx/panel.h>
#include <wx/stattext.h>

#include <utility>

#include "backend/account_calls.h"
#include "card/CertCache.h"
#include "card/TavoCertificate.h"
#include "core/TavoException.h"
#include "signing/signing_certificate.h"
#include "ui/common/LinkText.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/MyMsgDialog.h"
#include "ui/common/TextLayout.h"
#include "ui/common/WorkerThreads.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/CertOverviewFragment.h"
#include "ui/flows/DeactivateAccountDialog.h"
#include "ui/flows/IdentityOverviewFragment.h"

namespace {

// A weight of 0 leaves the font's own weight unchanged; the colour defaults to black.
wxStaticText* makeText(wxWindow* parent, int id, const wxString& text, int pointSize, int weight = 0,
                       bool underline = false, const wxColour& colour = wxColour(0, 0, 0)) {
    auto* label = new wxStaticText(parent, id, text);
    wxFont font = label->GetFont();
    font.SetPointSize(pointSize);
    if (weight != 0) {
        font.SetNumericWeight(weight);
    }
    font.SetUnderlined(underline);
    SetLabelFont(label, font);
    label->SetForegroundColour(colour);
    return label;
}

// Gives every button in the dialog the same 12 pt, weight 600 font and a hand cursor.
my_wxButton* makeButton(wxWindow* parent, int id, const wxString& label, ButtonVariant variant) {
    auto* button = new my_wxButton(parent, id, label);
    button->SetVariant(variant);
    wxFont font = button->GetFont();
    font.SetPointSize(12);
    font.SetNumericWeight(600);
    button->SetFont(font);
    button->SetCursor(wxCursor(wxCURSOR_HAND));
    return button;
}

}  // namespace

// The sign-in method is inferred from the auth certificate: eID when one is given, wallet
// otherwise. savePrompts starts as the toolkit prompts and can be replaced through SetSavePrompts.
AccountInfoDialog::AccountInfoDialog(wxWindow* parent, const wxString& fullName,
                                     std::shared_ptr<const TavoCertificate> authCertificate,
                                     std::shared_ptr<AuthSession> signedInSession,
                                     std::shared_ptr<const TavoCertificate> signingCertificate,
                                     const std::string& statusNationalNumber, tavo::platform::WindowHandle callerWindow)
    : PopupDialog(parent, callerWindow, wxSize(800, 700), wxGetTranslation("Tavo App", "internat")),
      session(std::move(signedInSession)),
      nationalNumber(statusNationalNumber),
      method(authCertificate ? AuthenticationMethod::Eid : AuthenticationMethod::Wallet),
      authCert(std::move(authCertificate)),
      signingCert(std::move(signingCertificate)),
      link(Link::open(this)),
      savePrompts(std::make_unique<ToolkitAgreementSavePrompts>(this)) {
    wxWindow* panel = contentPanel;
    const auto dip = [this](int value) { return FromDIP(value); };

    auto* header = new wxPanel(panel, wxID_ANY);
    header->SetBackgroundColour(wxColour(255, 255, 255));
    auto* headerSizer = new wxBoxSizer(wxVERTICAL);
    auto* titleRow = new wxBoxSizer(wxHORIZONTAL);
    titleRow->Add(makeText(header, ID_ACCOUNT_TITLE, wxGetTranslation("Account information", "internat"), 20, 600), 0,
                  wxALIGN_CENTER_VERTICAL | wxLEFT, dip(20));
    titleRow->AddStretchSpacer();
    auto* deactivate = makeButton(header, ID_ACCOUNT_DEACTIVATE, wxGetTranslation("Deactivate account", "internat"), ButtonVariant::Danger);
    titleRow->Add(deactivate, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, dip(20));
    headerSizer->Add(titleRow, 0, wxEXPAND | wxTOP, dip(15));
    headerSizer->Add(
        makeText(header, wxID_ANY, wxGetTranslation("Here you can find information about your account and signing certificate", "internat"), 12),
        0, wxLEFT, dip(20));
    headerSizer->AddSpacer(dip(10));
    header->SetSizer(headerSizer);

    auto* rule = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(-1, dip(2)));
    rule->SetBackgroundColour(wxColour(200, 200, 200));

    // Falls back in order: auth certificate serial, then the status national number, then "N/A".
    // For example, an empty serial with nationalNumber "123" shows "123".
    const wxString shownNationalNumber = authCert && !authCert->serialNumber.empty()
                                             ? wxString::FromUTF8(authCert->serialNumber)
                                         : !nationalNumber.empty() ? wxString::FromUTF8(nationalNumber)
                                                                   : wxGetTranslation("N/A", "internat");
    contentColumn = new wxBoxSizer(wxVERTICAL);
    contentColumn->Add(makeText(panel, wxID_ANY, wxGetTranslation("My personal information", "internat"), 16, 600), 0, wxLEFT | wxRIGHT,
                       dip(96));
    contentColumn->Add(makeText(panel, wxID_ANY, wxGetTranslation("Here you can find information about your identity", "internat"), 12), 0,
                       wxLEFT | wxRIGHT, dip(96));
    contentColumn->AddSpacer(dip(10));
    contentColumn->Add(new IdentityOverviewFragment(panel, fullName, shownNationalNumber, ID_ACCOUNT_FULL_NAME,
                                                    ID_ACCOUNT_NATIONAL_NUMBER),
                       0, wxEXPAND | wxLEFT | wxRIGHT, dip(96));
    contentColumn->AddSpacer(dip(15));
    contentColumn->Add(makeText(panel, wxID_ANY, wxGetTranslation("My sign certificate", "internat"), 16, 600), 0, wxLEFT | wxRIGHT, dip(96));
    // GetItemCount before the Add is the index the section gets, so showRetrievedCertificate can
    // replace it in the same slot.
    certificateSectionIndex = contentColumn->GetItemCount();
    certificateSection = buildCertificateSection();
    contentColumn->Add(certificateSection, 0, wxEXPAND);
    contentColumn->AddSpacer(dip(15));
    auto* agreementLink =
        new LinkText(panel, ID_ACCOUNT_AGREEMENT_LINK, wxGetTranslation("Subscriber agreement", "internat"),
                     MouseTrigger::Press);
    wxFont linkFont = agreementLink->GetFont();
    linkFont.SetPointSize(12);
    linkFont.SetUnderlined(true);
    agreementLink->SetFont(linkFont);
    agreementLink->SetForegroundColour(wxColour(15, 108, 189));
    agreementLink->SetInitialSize();
    contentColumn->Add(agreementLink, 0, wxLEFT | wxRIGHT, dip(96));
    contentColumn->AddStretchSpacer();

    auto* root = new wxBoxSizer(wxVERTICAL);
    root->Add(header, 0, wxEXPAND);
    root->Add(rule, 0, wxEXPAND | wxBOTTOM, dip(20));
    root->Add(contentColumn, 1, wxEXPAND);
    panel->SetSizer(root);
    Layout();
    NameBy({FindWindow(ID_ACCOUNT_TITLE)});
    DescribeBy({panel});
    // The Danger button gives up default-item status and focus, so Enter in the dialog does not
    // start a deactivation.
    deactivate->Unfocus();

    deactivate->Bind(wxEVT_BUTTON, &AccountInfoDialog::onDeleteAccount, this);
    agreementLink->Bind(wxEVT_BUTTON, &AccountInfoDialog::onSaveSignedAgreement, this);
    Bind(wxEVT_CLOSE_WINDOW, &AccountInfoDialog::onClose, this);
}

// The link is closed both here and when ShowModal returns.
AccountInfoDialog::~AccountInfoDialog() { link->close(); }

int AccountInfoDialog::ShowModal() {
    const int result = PopupDialog::ShowModal();
    // The link is closed as soon as the modal loop ends, before the dialog itself is destroyed.
    link->close();
    return result;
}

void AccountInfoDialog::SetSavePrompts(std::unique_ptr<AgreementSavePrompts> prompts) {
    savePrompts = std::move(prompts);
}

// Three outcomes: with a signing certificate, an explanatory text and its overview; without one
// and with eID, a retrieve button; without one and with the wallet, an empty sizer. It reads
// signingCert, so a rebuild after a successful retrieval shows the overview.
wxSizer* AccountInfoDialog::buildCertificateSection() {
    wxWindow* panel = contentPanel;
    auto* section = new wxBoxSizer(wxVERTICAL);
    if (signingCert) {
        section->Add(makeText(panel, wxID_ANY, wxGetTranslation("Here you can find information about your active sign certificate", "internat"),
                              12),
                     0, wxLEFT | wxRIGHT, FromDIP(96));
        section->AddSpacer(FromDIP(10));
        section->Add(new CertOverviewFragment(panel, signingCert->subjectName,
                                              wxString::FromUTF8(signingCert->serialNumber),
                                              wxString::FromUTF8(signingCert->notAfterString()), method,
                                              ID_ACCOUNT_CERT_HOLDER, ID_ACCOUNT_CERT_NATIONAL_NUMBER,
                                              ID_ACCOUNT_CERT_EXPIRY, ID_ACCOUNT_CERT_METHOD),
                     0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(96));
    } else if (method == AuthenticationMethod::Eid) {
        section->AddSpacer(FromDIP(10));
        retrieveButton =
            makeButton(panel, ID_ACCOUNT_RETRIEVE, wxGetTranslation("Retrieve remote sign certificate", "internat"), ButtonVariant::Primary);
        section->Add(retrieveButton, 0, wxLEFT | wxRIGHT, FromDIP(96));
        retrieveButton->Bind(wxEVT_BUTTON, &AccountInfoDialog::onRetrieveSignCertificate, this);
        retrieveButton->Unfocus();
    }
    return section;
}

// Controls are disabled and the flag is set before the start. If starting throws, workerDone
// undoes both before the exception goes on.
void AccountInfoDialog::startWorker(std::function<void()> work) {
    EnableControls(false);
    workerRunning = true;
    try {
        tavo::ui::startWorker(std::move(work));
    } catch (...) {
        workerDone();
        throw;
    }
}

void AccountInfoDialog::workerDone() {
    workerRunning = false;
    EnableControls(true);
}

void AccountInfoDialog::onClose(wxCloseEvent& event) {
    // A worker's result must find the dialog open.
    if (workerRunning && event.CanVeto()) {
        event.Veto();
        return;
    }
    // Skipping lets the default close proceed, including a forced close that cannot be vetoed
    // while a worker runs.
    event.Skip();
}

void AccountInfoDialog::onRetrieveSignCertificate(wxCommandEvent&) {
    // The worker captures copies of link, session and the auth certificate, and it reaches the
    // dialog only through Link::post, both on success and for any exception.
    startWorker([link = link, session = session, card = authCert] {
        try {
            auto certificate = retrieveSigningCertificate(session, card, true);
            Link::post(link, [certificate](AccountInfoDialog& dialog) { dialog.showRetrievedCertificate(certificate); });
        } catch (...) {
            Link::post(link, [error = std::current_exception()](AccountInfoDialog& dialog) {
                dialog.showRetrievalError(error);
            });
        }
    });
}

void AccountInfoDialog::showRetrievedCertificate(std::shared_ptr<const TavoCertificate> certificate) {
    signingCert = std::move(certificate);
    // The new section is built before the old one is removed; with signingCert now set it takes
    // the overview branch.
    wxSizer* section = buildCertificateSection();
    // Detach removes the old sizer from the column without deleting it.
    contentColumn->Detach(static_cast<int>(certificateSectionIndex));
    if (retrieveButton != nullptr) {
        // Deleting a sizer does not destroy the windows it holds, so the retrieve button is
        // destroyed here on its own.
        retrieveButton->Destroy();
        retrieveButton = nullptr;
    }
    delete certificateSection;
    certificateSection = section;
    // The new section is inserted at the recorded index, so it keeps its place between the
    // certificate heading and the agreement link.
    contentColumn->Insert(certificateSectionIndex, section, 0, wxEXPAND);
    Layout();
    contentPanel->FitInside();
    workerDone();
}

// The controls are re-enabled before the error dialog. A non-TavoException keeps the default code,
// "Unexpected error" and 8888.
void AccountInfoDialog::showRetrievalError(std::exception_ptr error) {
    workerDone();
    Code kind = tavo::varevo::INTERNAL_ERROR;
    wxString message = wxGetTranslation("Unexpected error", "internat");
    int detailCode = 8888;
    try {
        std::rethrow_exception(error);
    } catch (const TavoException& e) {
        kind = e.code();
        message = e.message();
        detailCode = e.detailCode();
    } catch (...) {
    }
    MyErrMsgDialog(nullptr, kind, message, detailCode, 0).ShowModal();
}

// Nothing happens unless the confirmation dialog ends with wxID_OK.
void AccountInfoDialog::onDeleteAccount(wxCommandEvent&) {
    DeactivateAccountDialog confirm(this, GetCallerWindow());
    if (confirm.ShowModal() != wxID_OK) {
        return;
    }
    // The identity, the language and the translated message are all taken on the UI thread before
    // the worker starts.
    startWorker([link = link, session = session, identity = deactivatedIdentity(), language = getLanguage(),
                 remainsActive = wxGetTranslation("The account appears to remain active after deactivation",
                                                  "internat")] {
        try {
            delete_account(session->id);
            // Withdrawn at once: the status check below may fail while the account is already gone.
            CertCache::instance().removeByIdentity(identity);
            if (get_account_status(session->id, language).active) {
                // Deletion counts as failed when the status call still reports the account as
                // active; the error goes through showDeactivationError.
                throw InternalErrorException(remainsActive);
            }
            Link::post(link, [](AccountInfoDialog& dialog) { dialog.showDeactivated(); });
        } catch (...) {
            Link::post(link, [error = std::current_exception()](AccountInfoDialog& dialog) {
                dialog.showDeactivationError(error);
            });
        }
    });
}

// Uses the same order as the displayed number: auth serial, then signing serial, then the status
// national number, which may be empty.
std::string AccountInfoDialog::deactivatedIdentity() const {
    if (authCert && !authCert->serialNumber.empty()) {
        return authCert->serialNumber;
    }
    if (signingCert && !signingCert->serialNumber.empty()) {
        return signingCert->serialNumber;
    }
    return nationalNumber;
}

void AccountInfoDialog::showDeactivated() {
    // The controls stay disabled, because the dialog ends with wxID_OK once the message is
    // dismissed.
    workerRunning = false;
    MyMsgDialog message(this, -1);
    message.SetMessage(
        wxGetTranslation("We have deactivated your account.\n\nYour account and associated data have been successfully deactivated. "
           "If you would like to use Nerasto again, you need to create a new account.", "internat"));
    message.ShowModal();
    EndModal(wxID_OK);
}

void AccountInfoDialog::showDeactivationError(std::exception_ptr error) {
    // The controls are re-enabled first, so the account dialog stays usable after the error is
    // dismissed.
    workerDone();
    try {
        std::rethrow_exception(error);
    } catch (const TavoException& e) {
        MyErrMsgDialog(nullptr, e, 1400, -1).ShowModal();
    } catch (...) {
        MyErrMsgDialog(nullptr, tavo::varevo::INTERNAL_ERROR, wxGetTranslation("Unexpected exception", "internat"), 8888, 0).ShowModal();
    }
}

// Uses the session id and the current prompts, which SetSavePrompts may have replaced.
void AccountInfoDialog::onSaveSignedAgreement(wxCommandEvent&) { SaveSignedAgreement(session->id, *savePrompts); }
