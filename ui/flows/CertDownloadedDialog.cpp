/*
 * Builds the notice that the signing certificate was obtained: a title, a wrapped introduction, a
 * CertOverviewFragment with the holder, number, expiry and method, a separator, and a Done button
 * at the bottom right. The constructor creates the controls before laying them out and binds
 * events last, because the layout and the bindings use the pointers that creation fills. Both the
 * button and the close box go to OnDone, so closing the window does not destroy it.
 */
#include "ui/flows/CertDownloadedDialog.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "ui/common/FontLook.h"
#include "ui/flows/CertOverviewFragment.h"

namespace {

// Ids of this dialog's controls. The four value ids are handed to the overview card for its value
// texts.
constexpr int kTitleId = 7600;
constexpr int kDoneId = 7601;
constexpr int kHolderId = 7602;
constexpr int kNationalNumberId = 7603;
constexpr int kExpiryId = 7604;
constexpr int kMethodId = 7605;

}  // namespace

CertDownloadedDialog::CertDownloadedDialog(wxWindow* parent, const wxString& holder, const std::string& number,
                                           std::string expiry, tavo::platform::WindowHandle caller,
                                           AuthenticationMethod how)
    : PopupDialog(parent, caller, wxSize(800, 500), "Tavo App"),
      holderName(holder),
      nationalNumber(wxString::FromUTF8(number)),
      expiryText(wxString::FromUTF8(expiry)),
      method(how) {
    CreateControls();
    CreateLayout();
    doneButton->Bind(wxEVT_BUTTON, &CertDownloadedDialog::OnDone, this);
    // OnDone does not skip the close event, so the default close handling that would destroy the
    // window never runs, and the dialog is ended or hidden instead.
    Bind(wxEVT_CLOSE_WINDOW, &CertDownloadedDialog::OnDone, this);
}

void CertDownloadedDialog::CreateControls() {
    wxWindow* area = contentPanel;
    titleLabel = new wxStaticText(area, kTitleId, wxGetTranslation("Your signing certificate", "internat"));
    SetFontLook(titleLabel, 22, 600);
    introLabel = new wxStaticText(
        area, wxID_ANY,
        wxGetTranslation("Here you'll find your active signing certificate that enables you to sign with your eID "
                         "information.",
                         "internat"));
    SetFontLook(introLabel, 16);
    // Plain pixels: the sentence wraps at the same width at any display scaling.
    introLabel->Wrap(720);
    // A panel one DIP high with a light grey background draws the divider above the button row.
    // wxEXPAND in the layout stretches it across the dialog.
    separator = new wxPanel(area, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(1)), wxBORDER_NONE, "panel");
    separator->SetBackgroundColour(wxColour(220, 220, 220));
    doneButton = new my_wxButton(area, kDoneId, wxGetTranslation("Done", "internat"));
    doneButton->SetVariant(ButtonVariant::Primary);
    SetFontLook(doneButton, 12, 700);
    doneButton->SetCursor(wxCursor(wxCURSOR_HAND));
}

void CertDownloadedDialog::CreateLayout() {
    wxWindow* area = contentPanel;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(30);
    sizer->Add(titleLabel, 0, wxLEFT, 40);
    sizer->AddSpacer(10);
    sizer->Add(introLabel, 0, wxLEFT | wxRIGHT, 40);
    sizer->AddSpacer(10);
    auto* overview = new CertOverviewFragment(area, holderName, nationalNumber, expiryText, method, kHolderId,
                                              kNationalNumberId, kExpiryId, kMethodId);
    sizer->Add(overview, 0, wxEXPAND | wxLEFT | wxRIGHT, 40);
    NameBy({titleLabel});
    DescribeBy({introLabel, overview});
    sizer->AddStretchSpacer(1);
    sizer->Add(separator, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(20));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The one-pixel spacer and the stretch spacer after it push Done against the right edge.
    buttons->AddSpacer(1);
    buttons->AddStretchSpacer();
    buttons->Add(doneButton, 0, wxRIGHT | wxTOP | wxBOTTOM, 20);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    area->SetSizer(sizer);
    Layout();
}

void CertDownloadedDialog::OnDone(wxEvent&) { EndDialog(wxID_OK); }
