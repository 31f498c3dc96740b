/*
 * Shows step 2 of onboarding: the person's name and national number, a consent box and a confirm
 * button. Confirm works only while the box is ticked; it starts a worker thread that fetches the
 * agreement PDF for the signed-in session. The PDF or the exception is posted back through a
 * WorkerLink to run against the dialog. A non-null workerLink marks a fetch in progress: while it
 * is set, confirm and stop do nothing and the close box is vetoed when possible. On success the
 * PDF is kept in agreementPdf and an end request is queued; on failure an error is shown and the
 * controls come back.
 */
#include "ui/flows/VerifyIdentityDialog.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <algorithm>
#include <utility>

#include "backend/account_calls.h"
#include "core/TavoException.h"
#include "signing/agreement_signing.h"
#include "ui/common/AccessibleName.h"
#include "ui/common/FontLook.h"
#include "ui/common/LabelText.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/TextLayout.h"
#include "ui/common/WorkerThreads.h"
#include "ui/flows/IdentityOverviewFragment.h"
#include "ui/flows/OnboardingButtons.h"

namespace {

constexpr int kTitleId = 7300;
constexpr int kStepHeadingId = 7301;
constexpr int kStopId = 7302;
constexpr int kFullNameId = 7303;
constexpr int kNationalNumberId = 7304;
constexpr int kConsentBoxId = 7305;
constexpr int kConfirmId = 7306;
constexpr int kPanelHeadingId = 7307;
constexpr int kOnboardingCodeOffset = 1100;

const wxColour kBlack(0, 0, 0);
const wxColour kGrey(128, 128, 128);

void showFetchFailure(wxWindow* parent, const wxString& text) {
    wxMessageBox(ControlsAsSpaces(text, TextForm::Lines), wxGetTranslation("Error", "internat"), wxOK | wxICON_ERROR,
                 parent);
}

}  // namespace

// Controls come first, then the layout that places them, then the bindings that need them. The
// accessible description gathers the step texts and every text of the identity panel.
VerifyIdentityDialog::VerifyIdentityDialog(const wxString& fullName, std::string_view nationalNumber,
                                           std::shared_ptr<AuthSession> signedIn, tavo::platform::WindowHandle caller)
    : PopupDialog(nullptr, caller, wxSize(800, 700), "Tavo App"),
      header(contentPanel, kTitleId, kStopId, wxGetTranslation("Create signing certificate", "internat"),
             wxGetTranslation("Step 2 of 3: Confirm your identity", "internat"), 2),
      session(std::move(signedIn)) {
    CreateControls(fullName, nationalNumber);
    CreateLayout();
    BindEvents();
    NameBy({header.TitleText(), header.StepText()});
    std::vector<ShownText> described{stepHeading, introLines, panelHeading};
    for (wxStaticText* text : identityPanel->Texts()) {
        described.emplace_back(text);
    }
    DescribeBy(std::move(described));
}

VerifyIdentityDialog::~VerifyIdentityDialog() {
    // Closed here too, as in ShowModal, in case a fetch is still running when the dialog is
    // destroyed.
    if (workerLink) {
        workerLink->close();
    }
}

int VerifyIdentityDialog::ShowModal() {
    const int result = PopupDialog::ShowModal();
    // Ended from outside while fetching: whatever the worker still delivers is dropped.
    if (workerLink) {
        workerLink->close();
        workerLink.reset();
    }
    return result;
}

void VerifyIdentityDialog::CreateControls(const wxString& fullName, std::string_view nationalNumber) {
    stepHeading = new wxStaticText(contentPanel, kStepHeadingId,
                                   wxGetTranslation("Step 2. Confirm your identity information", "internat"));
    SetFontLook(stepHeading, 16, 600);
    header.FitStepHeading(*stepHeading);
    CreateWrappedText(
        wxGetTranslation("The following personal information will be used to create a signing certificate.",
                         "internat"),
        FromDIP(550), 12, false, contentPanel, introLines);
    identityPanel = new IdentityOverviewFragment(contentPanel, fullName,
                                                 wxString(nationalNumber.data(), wxConvLibc, nationalNumber.size()),
                                                 kFullNameId, kNationalNumberId);
    panelHeading = new wxStaticText(identityPanel, kPanelHeadingId,
                                    wxGetTranslation("Identity information to be used", "internat"));
    SetFontLook(panelHeading, 14, 600);
    // Index 1 places the heading after the first item in the fragment's sizer.
    identityPanel->GetSizer()->Insert(1, panelHeading, 0, wxLEFT | wxBOTTOM, FromDIP(20));
    consentBoxFrame = new FocusRingFrame(identityPanel);
    consentBox = new wxCheckBox(consentBoxFrame, kConsentBoxId, wxString(), wxDefaultPosition, FromDIP(wxSize(20, 20)));
    consentBoxFrame->Hold(consentBox);
    const wxString consent = wxGetTranslation(
        "I have reviewed the personal information and confirm that this information is correct.", "internat");
    CreateWrappedText(consent, FromDIP(500), 12, false, identityPanel, consentLines);
    NameByTextBeside(consentBox, consentLines, consent);
    for (wxStaticText* line : consentLines) {
        line->SetCursor(wxCursor(wxCURSOR_HAND));
    }
    confirmButton = CreateOnboardingButton(identityPanel, kConfirmId,
                                           wxGetTranslation("Confirm & continue", "internat"), ButtonVariant::Primary);
    // Starts unticked, so the consent lines are grey and the button is disabled.
    UpdateConsent();
}

void VerifyIdentityDialog::CreateLayout() {
    wxSizer* panel = identityPanel->GetSizer();
    // No row is built when wrapping produced no lines; the button is still added below.
    if (!consentLines.empty()) {
        // The box's frame takes its margin from the space beside it, so that the box keeps its place; the
        // first line stands beside the box's middle and the others under it, as without the frame.
        const int frame = FocusRingFrame::kMargin;
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(consentBoxFrame, 0, wxLEFT, FromDIP(20 - frame));
        auto* lines = new wxBoxSizer(wxVERTICAL);
        // Example: a frame 28 px high beside an 18 px line gives a 5 px spacer; a line taller than
        // the frame gives 0.
        lines->AddSpacer(std::max(0, (consentBoxFrame->GetBestSize().y - consentLines[0]->GetBestSize().y) / 2));
        for (size_t i = 0; i < consentLines.size(); ++i) {
            if (i > 0) {
                lines->AddSpacer(FromDIP(2));
            }
            lines->Add(consentLines[i]);
        }
        row->Add(lines, 0, wxLEFT, FromDIP(10 - frame));
        panel->Add(row);
        panel->AddSpacer(FromDIP(20));
    }
    panel->Add(confirmButton, 0, wxLEFT | wxBOTTOM, FromDIP(20));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    header.AddTo(*sizer);
    wxBoxSizer* column = header.CreateStepColumn(stepHeading, introLines);
    column->AddSpacer(FromDIP(12));
    column->Add(identityPanel, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(OnboardingStepHeader::kContentMargin));
    sizer->Add(column, 1, wxEXPAND);
    contentPanel->SetSizer(sizer);
    Layout();
}

void VerifyIdentityDialog::BindEvents() {
    confirmButton->Bind(wxEVT_BUTTON, &VerifyIdentityDialog::OnConfirmAndContinue, this);
    // Stop is ignored while a fetch runs, so it cannot end the dialog mid-fetch.
    header.StopText()->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!workerLink) {
            EndModal(wxID_CANCEL);
        }
    });
    consentBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateConsent(); });
    for (wxStaticText* line : consentLines) {
        // Clicking any line of the consent text toggles the box just as clicking the box does.
        line->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { ToggleConsent(); });
    }
    Bind(wxEVT_CLOSE_WINDOW, &VerifyIdentityDialog::OnClose, this);
}

void VerifyIdentityDialog::UpdateConsent() {
    const bool confirmed = consentBox->IsChecked();
    for (wxStaticText* line : consentLines) {
        // The text turns black, and the button is enabled, only while the box is ticked.
        line->SetForegroundColour(confirmed ? kBlack : kGrey);
        line->Refresh();
    }
    confirmButton->Enable(confirmed);
    confirmButton->Refresh();
}

void VerifyIdentityDialog::ToggleConsent() {
    // Disabled while the agreement is being fetched.
    if (!consentBox->IsEnabled()) {
        return;
    }
    // SetValue raises no checkbox event, so UpdateConsent is called by hand.
    consentBox->SetValue(!consentBox->IsChecked());
    UpdateConsent();
}

void VerifyIdentityDialog::OnConfirmAndContinue(wxCommandEvent&) {
    // A second click while fetching, or a click with the box unticked, does nothing.
    if (workerLink || !consentBox->IsChecked()) {
        return;
    }
    EnableControls(false);
    workerLink = WorkerLink::open(this);
    try {
        // The worker gets its own copy of the session pointer, so the AuthSession stays alive
        // while it runs even if the dialog goes.
        tavo::ui::startWorker([link = workerLink, signedIn = session] {
            try {
                // Any exception here is caught and carried as an exception_ptr to OnFetchFailed
                // rather than escaping the thread.
                std::string pdf = get_agreement_file(signedIn->id, currentAppLanguage());
                WorkerLink::post(link, [pdf = std::move(pdf)](VerifyIdentityDialog& dialog) mutable {
                    dialog.OnAgreementFetched(std::move(pdf));
                });
            } catch (...) {
                WorkerLink::post(link, [error = std::current_exception()](VerifyIdentityDialog& dialog) {
                    dialog.OnFetchFailed(error);
                });
            }
        });
    } catch (...) {
        // No thread to run it: reported like a failed fetch, not left to end the program.
        OnFetchFailed(std::current_exception());
    }
}

void VerifyIdentityDialog::OnAgreementFetched(std::string pdf) {
    // The link is cleared first, so the dialog no longer counts as fetching when the end request
    // is handled.
    workerLink->close();
    workerLink.reset();
    agreementPdf = std::move(pdf);
    wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, ID_DIALOG_END_REQUEST));
}

void VerifyIdentityDialog::OnFetchFailed(const std::exception_ptr& error) {
    workerLink->close();
    workerLink.reset();
    // Rethrown only to sort it by type: Tavo errors get their own dialog, other standard
    // exceptions show their message, and anything else shows a plain failure text.
    try {
        std::rethrow_exception(error);
    } catch (const TavoException& e) {
        MyErrMsgDialog box(this, e, kOnboardingCodeOffset, 0);
        box.ShowModal();
    } catch (const std::exception& e) {
        showFetchFailure(this, wxGetTranslation("Failed to fetch agreement", "internat") + ": " + wxString(e.what()));
    } catch (...) {
        // Nothing to tell but the failure; the user may try again.
        showFetchFailure(this, wxGetTranslation("Failed to fetch agreement", "internat"));
    }
    // Runs only after the message box is dismissed, since both boxes are modal.
    ReEnable();
}

void VerifyIdentityDialog::ReEnable() {
    EnableControls(true);
    // The button's state is set from the box after the general enabling, so it is on only if the
    // box is still ticked.
    confirmButton->Enable(consentBox->IsChecked());
    confirmButton->Refresh();
}

void VerifyIdentityDialog::OnClose(wxCloseEvent& event) {
    // A close that cannot be vetoed still ends the dialog mid-fetch; ShowModal then closes the
    // link.
    if (workerLink && event.CanVeto()) {
        event.Veto();
        return;
    }
    EndModal(wxID_CANCEL);
}
