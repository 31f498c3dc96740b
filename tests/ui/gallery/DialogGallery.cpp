// Every dialog of the program, filled with sample content: for scripts/screenshots and for the tests
// that look at all dialogs.
#include "tests/ui/gallery/DialogGallery.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update_prompt.h"
#include "card/ServicePolicy.h"
#include "card/TavoCertificate.h"
#include "core/TavoException.h"
#include "platform/desktop/WindowFocus.h"
#include "standins/signing-service/QrPicture.h"
#include "standins/signing-service/ServiceTexts.h"
#include "tests/support/CertFactory.h"
#include "ui/card/AgreementPinDialog.h"
#include "ui/card/InsertCardDialog.h"
#include "ui/card/LoginPINDialog.h"
#include "ui/card/PinpadInstructionDialog.h"
#include "ui/card/ReaderSelectionDialog.h"
#include "ui/card/SignPINDialog.h"
#include "ui/common/CustomProgressBar.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/MyMsgDialog.h"
#include "ui/common/PopupDialog.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/AcceptAgreementDialog.h"
#include "ui/flows/AccountInfoDialog.h"
#include "ui/flows/CertDownloadedDialog.h"
#include "ui/flows/CertOverviewFragment.h"
#include "ui/flows/ChoiceDialog.h"
#include "ui/flows/DeactivateAccountDialog.h"
#include "ui/flows/IdentityOverviewFragment.h"
#include "ui/flows/OnboardingOverviewDialog.h"
#include "ui/flows/PollingDialog.h"
#include "ui/flows/ProvideAgreementDialog.h"
#include "ui/flows/SettingsDialog.h"
#include "ui/flows/VerifyIdentityDialog.h"

namespace {

using Entry = GalleryEntry;

// A popup showing the owner-drawn controls: a heading, then a white rounded card with the three
// button variants enabled and disabled, and a progress bar.
wxDialog* widgetSamples() {
    auto* dialog = new PopupDialog(nullptr, 0, wxSize(460, 420), "Tavo App");
    wxWindow* panel = dialog->GetContentPanel();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxStaticText(panel, wxID_ANY, "Owner-drawn widgets");
    wxFont heading = title->GetFont();
    heading.SetPointSize(14);
    // The heading font is the label's own font at 14 pt and numeric weight 600, so its face stays.
    heading.SetNumericWeight(600);
    title->SetFont(heading);
    sizer->Add(title, 0, wxALL, dialog->FromDIP(20));

    auto* card = new RoundedPanel(panel, wxID_ANY, wxTAB_TRAVERSAL, 4.0);
    card->SetBackgroundColour(*wxWHITE);
    auto* cardSizer = new wxBoxSizer(wxVERTICAL);
    // Three columns with 10 DIP gaps; the six buttons fill two rows, enabled on the first (state
    // 0) and disabled on the second (state 1).
    auto* rows = new wxFlexGridSizer(3, dialog->FromDIP(10), dialog->FromDIP(10));
    // variants and names pair up by index.
    const ButtonVariant variants[] = {ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::Danger};
    const char* const names[] = {"Primary", "Secondary", "Danger"};
    for (int state = 0; state < 2; ++state) {
        for (int i = 0; i < 3; ++i) {
            auto* button = new my_wxButton(card, wxID_ANY, names[i]);
            button->SetVariant(variants[i]);
            wxFont font = button->GetFont();
            font.SetPointSize(12);
            font.SetNumericWeight(600);
            button->SetFont(font);
            if (state == 1) {
                button->Disable();
            }
            rows->Add(button);
        }
    }
    cardSizer->Add(rows, 0, wxALL, dialog->FromDIP(20));
    auto* bar = new CustomProgressBar(card);
    bar->SetBarHeight(8);
    // The bar is set to 2 of 3 at a bar height of 8.
    bar->SetProgress(2, 3);
    cardSizer->Add(bar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, dialog->FromDIP(20));
    card->SetSizer(cardSizer);
    sizer->Add(card, 0, wxEXPAND | wxLEFT | wxRIGHT, dialog->FromDIP(20));
    panel->SetSizer(sizer);
    return dialog;
}

wxDialog* messageBox() {
    auto* dialog = new MyMsgDialog(nullptr, -1);
    // The message is set after construction.
    dialog->SetMessage("Your signing certificate is ready. You can now sign documents with it.");
    return dialog;
}

// The error box is built from a ServerException with an empty message, HTTP status 502 and detail
// code 3, plus the number 1200.
wxDialog* errorBox() { return new MyErrMsgDialog(nullptr, ServerException("", 502, 3), 1200, -1); }

// The two overview panels, as the account dialog shows them.
wxDialog* overviewPanels() {
    auto* dialog = new PopupDialog(nullptr, 0, wxSize(620, 420), "Tavo App");
    wxWindow* panel = dialog->GetContentPanel();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Both fragments show the same sample holder and number; the certificate panel uses the eID
    // method, and every control id is wxID_ANY.
    sizer->Add(new CertOverviewFragment(panel, "Ann Smith", "90010112345", "2027-01-02 03:04:05",
                                        AuthenticationMethod::Eid, wxID_ANY, wxID_ANY, wxID_ANY, wxID_ANY),
               0, wxEXPAND | wxALL, dialog->FromDIP(20));
    sizer->Add(new IdentityOverviewFragment(panel, "Ann Smith", "90010112345", wxID_ANY, wxID_ANY), 0,
               wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, dialog->FromDIP(20));
    panel->SetSizer(sizer);
    return dialog;
}

wxDialog* certDownloaded() {
    // The wallet sign-in form of the downloaded-certificate dialog.
    return new CertDownloadedDialog(nullptr, "Wanda Wallet", "85073100123", "2027-01-02 03:04:05", 0,
                                    AuthenticationMethod::Wallet);
}

std::shared_ptr<const TavoCertificate> sampleCard() {
    // A test certificate with the holder's names and national number in its subject.
    const auto card = tavo::test::CertBuilder()
                          .commonName("Ann Smith (Authentication)")
                          .givenName("Ann")
                          .surname("Smith")
                          .serialNumber("90010112345")
                          .build();
    // Created from the certificate's DER alone, with 0 and empty values for the other arguments.
    return TavoCertificate::create(card.der(), 0, {}, {});
}

std::shared_ptr<const TavoCertificate> sampleSigningCertificate(const std::string& holder, const std::string& id) {
    // A leaf, sub-CA and root from makeChain; the leaf is valid for 24 hours and carries
    // servicePolicyOid(1).
    const auto chain = tavo::test::makeChain(tavo::test::CertBuilder()
                                                 .commonName(holder)
                                                 .serialNumber(id)
                                                 .validFor(std::chrono::hours(24))
                                                 .policies({servicePolicyOid(1)}));
    // Unlike sampleCard, the chain's sub-CA and root DER go with the leaf.
    return TavoCertificate::create(chain.leaf.der(), 100, chain.subCa.der(), chain.root.der());
}

// The account dialog: after a card sign-in without or with a signing certificate, while a worker runs,
// and after a wallet sign-in with one, or without one and without a national number.
wxDialog* accountDialog(bool card, bool withCertificate, bool busy) {
    auto session = std::make_shared<AuthSession>("gallery", 0);
    const std::string name = card ? "Ann Smith" : "Wanda Wallet";
    const std::string number = card ? "90010112345" : "85073100123";
    // Without a signing certificate the dialog gets nullptr.
    auto signing = withCertificate ? sampleSigningCertificate(name, number) : nullptr;
    auto* dialog = new AccountInfoDialog(nullptr, wxString::FromUTF8(name), card ? sampleCard() : nullptr, session,
                                         signing, card || withCertificate ? number : "", 0);
    if (busy) {
        // Disabling the controls gives the state the dialog has while a worker runs.
        dialog->EnableControls(false);
    }
    return dialog;
}

wxDialog* settings() { return new SettingsDialog(nullptr, 0); }

std::shared_ptr<const TavoCertificate> sampleCardOf(const std::string& name, const std::string& holder) {
    // Fixed validity bounds keep the sample independent of the day the gallery runs.
    return TavoCertificate::create(tavo::test::CertBuilder()
                                       .commonName(name + " (Authentication)")
                                       .serialNumber(holder)
                                       .validity(1735732800, 2051179200)
                                       .build()
                                       .der(),
                                   0, "", "");
}

wxDialog* readerSelection() {
    // Two cards, so the dialog has a choice to show.
    return new ReaderSelectionDialog(
        nullptr, {sampleCardOf("Ann Smith", "90010112345"), sampleCardOf("Bob Jones", "85073003328")}, 0, true);
}

wxDialog* verifyIdentity() {
    return new VerifyIdentityDialog("Ann Smith", "90010112345", std::make_shared<AuthSession>("session", 0), 0);
}

// The wallet dialog as a poll result leaves it (none: as it opens), with a QR code of the stand-in service.
wxDialog* walletDialog(bool signing, std::optional<WalletPollState> state) {
    // Signing opens with two documents whose hashes are 32 repeated bytes each.
    PollingDialog* dialog = nullptr;
    if (signing) {
        dialog = new PollingDialog(nullptr, 0, "session",
                                   {{std::string(32, '\x11'), "contract.pdf"}, {std::string(32, '\x22'), "annex.pdf"}});
    } else {
        dialog = new PollingDialog(nullptr, 0);
    }
    // Without a state the dialog stays as it opens, before any result.
    if (state) {
        dialog->OnPollResult({WalletPollState::SCAN_PENDING, tavo::standin::makeQrPicture("gallery"), 95, 0});
        dialog->OnPollResult({*state, {}, 95, 0});
    }
    return dialog;
}

// The agreement signing step showing the stand-in service's agreement PDF, or the line in its place
// when the file is no PDF.
wxDialog* agreementStep(bool readable = true) {
    // Both files are written into the temp directory once per process, on the first call, and
    // reused by later calls.
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "tavo-gallery-agreement.pdf").string();
        std::ofstream(file, std::ios::binary)
            << tavo::standin::agreementPdf(*tavo::standin::agreementText("en"), {"90010112345", "Ann", "Smith"}, {});
        return file;
    }();
    static const std::string damagedPath = [] {
        const std::string file =
            (std::filesystem::temp_directory_path() / "tavo-gallery-agreement-damaged.pdf").string();
        // HTML under a .pdf name gives the dialog a file that is no PDF.
        std::ofstream(file, std::ios::binary) << "<html><body>Agreement</body></html>";
        return file;
    }();
    return new AcceptAgreementDialog(readable ? path : damagedPath, std::make_shared<AuthSession>("gallery", 0),
                                     sampleCard(), AuthenticationMethod::Eid, 0);
}

// Looks the text up in the "internat" translation domain; wxGetTranslation returns the text itself
// when no translation is found.
wxString tr(const char* text) { return wxGetTranslation(text, "internat"); }

// A PIN dialog showing an error under its PIN field, as a failed attempt leaves it.
template <typename Dialog>
class ShowingError : public Dialog {
public:
    // Forwards every argument to the wrapped dialog's constructor, then shows the error; this-> is
    // needed because ShowError lives in a dependent base.
    template <typename... Arguments>
    explicit ShowingError(const wxString& error, Arguments&&... arguments)
        : Dialog(std::forward<Arguments>(arguments)...) {
        this->ShowError(error);
    }
};

// The PIN-pad dialog as its countdown leaves it when it runs out.
class PinpadExpired : public PinpadInstructionDialog {
public:
    using PinpadInstructionDialog::PinpadInstructionDialog;
    // Calls the countdown's end handler at once instead of waiting for the countdown.
    void expire() { OnCountdownExpired(); }
};

// The agreement PIN dialog while the card signs, as its confirm button leaves it.
class AgreementPinSigning : public AgreementPinDialog {
public:
    using AgreementPinDialog::AgreementPinDialog;
    void sign() {
        // Fills a sample PIN, then starts signing so the dialog shows its processing state.
        pinField->SetValue("1234");
        BeginSigning();
    }
};

// Without error text the plain dialog; with one, the ShowingError wrapper around the same
// arguments.
LoginPINDialog* loginPin(const wxString& error = {}) {
    const auto card = sampleCard();
    const wxString title = tr("Enter your PIN to authenticate");
    if (error.empty()) {
        return new LoginPINDialog(nullptr, title, 0, "hash", card, PinDialogContext::Authenticate, card->subjectName);
    }
    return new ShowingError<LoginPINDialog>(error, nullptr, title, 0, "hash", card, PinDialogContext::Authenticate,
                                            card->subjectName);
}

SignPINDialog* signPin(const wxString& error = {}) {
    if (error.empty()) {
        return new SignPINDialog(nullptr, 0, "hash", sampleCard());
    }
    return new ShowingError<SignPINDialog>(error, nullptr, 0, "hash", sampleCard());
}

AgreementPinDialog* agreementPin(const wxString& error = {}) {
    auto session = std::make_shared<AuthSession>("gallery", 0);
    if (error.empty()) {
        return new AgreementPinDialog(nullptr, session, sampleCard(), 0);
    }
    return new ShowingError<AgreementPinDialog>(error, nullptr, session, sampleCard(), 0);
}

// The instruction is where the dialog puts what the reader answered.
wxDialog* pinpad(const wxString& instruction = {}, bool expired = false) {
    const auto card = sampleCard();
    // Fixed size of 450 by 230.
    auto* dialog = new PinpadExpired(nullptr, tr("Authentication"), instruction, "hash", card, 0, card->subjectName,
                                     wxSize(450, 230));
    if (expired) {
        dialog->expire();
    }
    return dialog;
}

// A card's own failure text, as the card manager hands it on: not translated.
constexpr const char* kLongCardError =
    "The card in the reader Virtual PCD 00 00 did not answer the signature request: the reader reported a "
    "communication error (0x80100016) after 3 attempts.";

// The errors that the PIN dialogs show under the PIN field and their other states, with a name for each.
std::vector<Entry> pinErrorEntries() {
    // Each pair gives two entries, e.g. "wrong-pin" yields "login-pin-wrong-pin" and
    // "sign-pin-wrong-pin", both showing the translated text.
    const std::pair<const char*, const char*> common[] = {
        {"wrong-pin", "The entered PIN was incorrect. Please enter the correct PIN."},
        {"failed", "Signing failed. Please try again."},
        {"missing-parameters", "Signing parameters are missing. Cannot continue."},
    };
    std::vector<Entry> list;
    for (const auto& [name, text] : common) {
        const std::string suffix = std::string("-") + name;
        // text = text copies the pointer into the lambda, as structured bindings could not be
        // captured before C++20; the literal it points to lives for the whole run.
        list.push_back({"login-pin" + suffix, [text = text] { return static_cast<wxDialog*>(loginPin(tr(text))); }});
        list.push_back({"sign-pin" + suffix, [text = text] { return static_cast<wxDialog*>(signPin(tr(text))); }});
    }
    list.push_back({"login-pin-locked", [] {
                        return static_cast<wxDialog*>(loginPin(tr("The PIN is locked. Please unblock your eID PIN.")));
                    }});
    // The card's own text goes in as it is, without tr.
    list.push_back({"login-pin-card-error", [] { return static_cast<wxDialog*>(loginPin(kLongCardError)); }});
    // cardLockedMessage() supplies the locked text of the sign and agreement dialogs.
    list.push_back({"sign-pin-locked", [] { return static_cast<wxDialog*>(signPin(cardLockedMessage())); }});
    list.push_back({"sign-pin-card-error", [] { return static_cast<wxDialog*>(signPin(kLongCardError)); }});
    list.push_back({"agreement-pin-card-removed",
                    [] { return static_cast<wxDialog*>(agreementPin(tr("The selected eID card was removed."))); }});
    list.push_back({"agreement-pin-locked", [] { return static_cast<wxDialog*>(agreementPin(cardLockedMessage())); }});
    list.push_back({"agreement-pin-wrong-pin", [] {
                        return static_cast<wxDialog*>(
                            agreementPin(tr("The entered PIN was incorrect. Please enter the correct PIN.")));
                    }});
    list.push_back({"agreement-pin-processing", [] {
                        // A fresh dialog, put into its signing state through sign().
                        auto* dialog = new AgreementPinSigning(nullptr, std::make_shared<AuthSession>("gallery", 0),
                                                               sampleCard(), 0);
                        dialog->sign();
                        return static_cast<wxDialog*>(dialog);
                    }});
    list.push_back(
        {"pinpad-wrong-pin", [] { return pinpad(tr("Incorrect PIN. Please retry on the reader keypad.")); }});
    list.push_back({"pinpad-locked", [] { return pinpad(tr("The PIN is locked. Please remove your card.")); }});
    list.push_back({"pinpad-reader-failure", [] { return pinpad(tr("Unexpected error. Please remove your card.")); }});
    // An empty instruction and a countdown that has run out.
    list.push_back({"pinpad-not-responding", [] { return pinpad({}, true); }});
    return list;
}

// Every dialog of the program, with sample content; add new dialogs here.
std::vector<Entry> entries() {
    // Each entry pairs a name with a function making a new dialog; the update prompts also set the
    // third field, and release hands their dialog from the unique_ptr to the caller.
    std::vector<Entry> list = {
        {"widgets", widgetSamples},
        {"message", messageBox},
        {"error-message", errorBox},
        {"insert-card", [] { return static_cast<wxDialog*>(new InsertCardDialog(nullptr, 0, true)); }},
        {"login-pin", [] { return static_cast<wxDialog*>(loginPin()); }},
        {"sign-pin", [] { return static_cast<wxDialog*>(signPin()); }},
        {"pinpad", [] { return pinpad(); }},
        {"reader-selection", readerSelection},
        {"deactivate-account", [] { return static_cast<wxDialog*>(new DeactivateAccountDialog(nullptr, 0)); }},
        {"overview-panels", overviewPanels},
        {"cert-downloaded", certDownloaded},
        {"account-retrieve", [] { return accountDialog(true, false, false); }},
        {"account-retrieving", [] { return accountDialog(true, false, true); }},
        {"account-certificate", [] { return accountDialog(true, true, false); }},
        {"account-deactivating", [] { return accountDialog(true, true, true); }},
        {"account-wallet", [] { return accountDialog(false, true, false); }},
        {"account-wallet-without-certificate", [] { return accountDialog(false, false, false); }},
        {"settings", settings},
        {"update-prompt", [] { return createUpdatePrompt(1).release(); }, true},
        {"update-prompt-required", [] { return createUpdatePrompt(2).release(); }, true},
        {"onboarding-overview", [] { return static_cast<wxDialog*>(new OnboardingOverviewDialog(0)); }},
        {"provide-agreement", [] { return static_cast<wxDialog*>(new ProvideAgreementDialog(0)); }},
        {"verify-identity", verifyIdentity},
        {"agreement-signing", [] { return agreementStep(); }},
        {"agreement-signing-unreadable", [] { return agreementStep(false); }},
        {"agreement-pin", [] { return static_cast<wxDialog*>(agreementPin()); }},
        {"wallet-sign-in-start", [] { return walletDialog(false, std::nullopt); }},
        {"wallet-sign-in-qr-code", [] { return walletDialog(false, WalletPollState::SCAN_PENDING); }},
        {"wallet-signing-qr-code", [] { return walletDialog(true, WalletPollState::SCAN_PENDING); }},
        {"wallet-signing-in-app", [] { return walletDialog(true, WalletPollState::AUTHENTICATION_PENDING); }},
        {"wallet-signing-expired", [] { return walletDialog(true, WalletPollState::EXPIRED); }},
        {"choice", [] { return static_cast<wxDialog*>(new ChoiceDialog(nullptr, 0, 1, false, true, true)); }},
        {"choice-signing-tool-eid-unavailable",
         [] { return static_cast<wxDialog*>(new ChoiceDialog(nullptr, 0, 2, true, true, false)); }},
    };
    // The PIN entries go after the main list, which keeps its order.
    for (Entry& entry : pinErrorEntries()) {
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

// Builds a new list on each call; each entry's function makes a fresh dialog.
std::vector<GalleryEntry> galleryEntries() { return entries(); }

// The label of the control that should hold the focus when the named entry opens; an entry not
// listed gives an empty string.
std::string galleryFocusedControl(const std::string& entryName) {
    static const std::pair<const char*, const char*> focused[] = {
        {"login-pin", "Cancel"},
        {"sign-pin", "Select signing certificate > Sign document"},
        {"choice", "Settings"},
        {"provide-agreement", "Read the [[privacy notice]]."},
        {"account-retrieve", "Deactivate account"},
    };
    // Exact match on the whole entry name, so "login-pin-wrong-pin" does not take the "login-pin"
    // label.
    for (const auto& [name, label] : focused) {
        if (entryName == name) {
            return label;
        }
    }
    return {};
}
