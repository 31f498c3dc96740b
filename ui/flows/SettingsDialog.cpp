/*
 * Builds the settings dialog as five rounded sections in the content panel, plus a footer holding
 * Done, and maps its controls to and from the settings store. Each section reads its current value
 * from the store while it is built. SaveSettings writes all of them back, and both Done and the
 * close event run it. Choice positions become stored enum values through the index constants, so
 * the order of the listed entries and those constants must match. A process-wide listener is told
 * only when a save changes privacy mode from what the dialog last read or wrote.
 */
#include "ui/flows/SettingsDialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include <initializer_list>
#include <iterator>
#include <utility>

#include "core/Settings.h"
#include "core/Version.h"
#include "platform/accessibility/AccessibleChoice.h"
#include "ui/common/AccessibleName.h"
#include "ui/common/FontLook.h"
#include "ui/common/RoundedPanel.h"
#include "ui/common/my_wxButton.h"

namespace {

const wxColour kPageBackground(250, 250, 250);
const wxColour kSectionFill(255, 255, 255);
const wxColour kSectionBorder(215, 225, 238);
const wxColour kStrongText(20, 20, 20);
const wxColour kMutedText(70, 70, 70);

constexpr int kNormal = 400;
constexpr int kSemiBold = 600;

// Choice indexes, as the entries are listed.
constexpr int kAskIndex = 0;
constexpr int kEidIndex = 1;
constexpr int kWalletIndex = 2;
// The proxy choice counts from zero again; each set of indexes is only compared against its own
// choice.
constexpr int kSystemProxyIndex = 0;
constexpr int kNoProxyIndex = 1;
constexpr int kManualProxyIndex = 2;

// A function-local static built on first use, so the one listener outlives every dialog and is
// shared by all of them; SetPrivacyModeListener replaces it.
SettingsDialog::PrivacyModeListener& privacyModeListener() {
    static SettingsDialog::PrivacyModeListener listener;
    return listener;
}

// The control's own font at the given size and weight, in the given colour.
void styleText(wxWindow* window, int pointSize, int weight, const wxColour& colour) {
    SetFontLook(window, pointSize, weight);
    window->SetForegroundColour(colour);
}

// A styled static text in parent; callers pass a named id where the text is looked up again, as
// the title is through FindWindow.
wxStaticText* makeText(wxWindow* parent, int id, const wxString& text, int pointSize, int weight,
                       const wxColour& colour) {
    auto* label = new wxStaticText(parent, id, text);
    styleText(label, pointSize, weight, colour);
    return label;
}

// Every choice built here gets ID_SETTINGS_CHOICE, so they are told apart by pointer, not by id.
// The 260 minimum is converted through the dialog, not the parent, so all choices get the same
// minimum width.
wxChoice* makeChoice(wxWindow* parent, std::initializer_list<wxString> entries, wxWindow* dialog) {
    wxArrayString items;
    for (const wxString& entry : entries) {
        items.Add(entry);
    }
    auto* choice = new wxChoice(parent, ID_SETTINGS_CHOICE, wxDefaultPosition, wxDefaultSize, items);
    choice->SetMinSize(wxSize(dialog->FromDIP(260), -1));
    styleText(choice, 11, kNormal, kStrongText);
    tavo::platform::exposeChoiceFocus(choice->GetHandle());
    return choice;
}

}  // namespace

void SettingsDialog::SetPrivacyModeListener(PrivacyModeListener listener) {
    privacyModeListener() = std::move(listener);
}

// The order matters: the sections must exist before proxyChoice is bound at the end, and the
// footer is added after the content so that it sits below it in the dialog's sizer.
SettingsDialog::SettingsDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow)
    : PopupDialog(parent, callerWindow, wxSize(920, 760), kAppName) {
    SetBackgroundColour(kPageBackground);
    contentPanel->SetBackgroundColour(kPageBackground);
    auto* main = new wxBoxSizer(wxVERTICAL);
    main->AddSpacer(FromDIP(14));
    main->Add(
        makeText(contentPanel, ID_SETTINGS_TITLE, wxGetTranslation("Settings", "internat"), 22, kSemiBold, kStrongText),
        0, wxLEFT | wxRIGHT, FromDIP(28));
    main->AddSpacer(FromDIP(20));
    // A braced list is evaluated left to right, so the sections are created, and take their tab
    // order, from top to bottom.
    wxWindow* const sections[] = {CreateSigningToolsSection(), CreateAuthenticationSection(), CreatePrivacySection(),
                                  CreateProxySection(), CreateAboutSection()};
    for (wxWindow* section : sections) {
        main->Add(section, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(28));
        // Only the last section is followed by a stretch spacer, which takes the spare height; the
        // others are 7 DIP apart.
        if (section == sections[std::size(sections) - 1]) {
            main->AddStretchSpacer(1);
        } else {
            main->AddSpacer(FromDIP(7));
        }
    }
    contentPanel->SetSizer(main);

    CreateFooter();
    Layout();
    NameBy({FindWindow(ID_SETTINGS_TITLE)});
    DescribeBy({contentPanel});

    Bind(wxEVT_BUTTON, &SettingsDialog::OnDone, this, ID_SETTINGS_DONE);
    Bind(wxEVT_CLOSE_WINDOW, &SettingsDialog::OnClose, this);
    // Only the proxy choice has a live effect; the other controls are read only when the settings
    // are saved.
    proxyChoice->Bind(wxEVT_CHOICE, &SettingsDialog::OnProxyChoice, this);
}

wxWindow* SettingsDialog::CreateSigningToolsSection() {
    wxBoxSizer* body = nullptr;
    wxWindow* section = CreateSection(contentPanel, wxGetTranslation("Signing tools integration", "internat"), body);
    body->Add(CreateCheckboxRow(
                  section,
                  wxGetTranslation("Don't show the TavoSign app automatically when signing from signing tools (e.g. "
                                   "Adobe Acrobat).",
                                   "internat"),
                  hideUiCheckBox, ID_SETTINGS_HIDE_UI_CHECK, ID_SETTINGS_HIDE_UI_LABEL, nullptr),
              0, wxEXPAND);
    // The box shows the stored value; nothing is written until SaveSettings runs.
    hideUiCheckBox->SetValue(getHideUiForCertificateRetrieval());
    return section;
}

wxWindow* SettingsDialog::CreateAuthenticationSection() {
    wxBoxSizer* body = nullptr;
    wxWindow* section = CreateSection(contentPanel, wxGetTranslation("Authentication method", "internat"), body);
    wxStaticText* intro =
        makeText(section, wxID_ANY, wxGetTranslation("Choose how the app should authenticate by default.", "internat"),
                 12, kNormal, kMutedText);
    intro->Wrap(FromDIP(720));
    body->Add(intro, 0, wxEXPAND | wxBOTTOM, FromDIP(12));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const wxString question = wxGetTranslation("How do you want to authenticate?", "internat");
    row->Add(makeText(section, wxID_ANY, question, 12, kSemiBold, kStrongText), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             FromDIP(16));
    authMethodChoice =
        makeChoice(section,
                   {wxGetTranslation("Ask every time", "internat"), wxGetTranslation("Always use eID", "internat"),
                    wxGetTranslation("Always use Veyla", "internat")},
                   this);
    // Else a screen reader reads only its selected entry.
    SetAccessibleName(authMethodChoice, question);
    row->Add(authMethodChoice, 0, wxALIGN_CENTER_VERTICAL);
    body->Add(row, 0, wxEXPAND);
    const AuthenticationMethod method = getAuthenticationMethod();
    // Any stored method other than Wallet or Eid shows as "Ask every time".
    authMethodChoice->SetSelection(method == AuthenticationMethod::Wallet ? kWalletIndex
                                   : method == AuthenticationMethod::Eid  ? kEidIndex
                                                                          : kAskIndex);
    return section;
}

wxWindow* SettingsDialog::CreatePrivacySection() {
    wxBoxSizer* body = nullptr;
    wxWindow* section = CreateSection(contentPanel, wxGetTranslation("Privacy", "internat"), body);
    body->Add(CreateCheckboxRow(
                  section,
                  wxGetTranslation("Enable privacy mode: cached Veyla sessions and related signing certificates will "
                                   "be removed after a successful signature or after 15 minutes.",
                                   "internat"),
                  privacyCheckBox, ID_SETTINGS_PRIVACY_CHECK, ID_SETTINGS_PRIVACY_LABEL, nullptr),
              0, wxEXPAND);
    // Kept as the baseline that SaveSettings compares against before telling the listener.
    privacyStored = isPrivacyEnabled();
    privacyCheckBox->SetValue(privacyStored);
    return section;
}

wxWindow* SettingsDialog::CreateProxySection() {
    wxBoxSizer* body = nullptr;
    const wxString title = wxGetTranslation("Proxy", "internat");
    wxWindow* section = CreateSection(contentPanel, title, body);
    auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
    proxyChoice = makeChoice(section,
                             {wxGetTranslation("Use system proxy", "internat"),
                              wxGetTranslation("No proxy", "internat"), wxGetTranslation("Manual proxy", "internat")},
                             this);
    // Named by the section's title, the only text beside them.
    SetAccessibleName(proxyChoice, title);
    modeRow->Add(proxyChoice, 0, wxALIGN_CENTER_VERTICAL);
    body->Add(modeRow, 0, wxEXPAND);
    const ProxyConfig mode = getProxyConfig();
    // Any stored mode other than system or none shows as manual.
    proxyChoice->SetSelection(mode == ProxyConfig::SYSTEM_PROXY ? kSystemProxyIndex
                              : mode == ProxyConfig::NO_PROXY   ? kNoProxyIndex
                                                                : kManualProxyIndex);
    body->AddSpacer(FromDIP(7));
    auto* addressRow = new wxBoxSizer(wxHORIZONTAL);
    proxyTextCtrl = new wxTextCtrl(section, ID_SETTINGS_PROXY_TEXT, wxEmptyString);
    styleText(proxyTextCtrl, 11, kNormal, kStrongText);
    proxyTextCtrl->SetValue(wxString::FromUTF8(getProxy()));
    // The address can be typed only in manual mode, and OnProxyChoice keeps this in step when the
    // choice changes. The stored address is shown even when it cannot be edited.
    proxyTextCtrl->Enable(mode == ProxyConfig::MANUAL_PROXY);
    // The field and the hint each take 10 of the row's 21 width parts, with a 1-part gap between
    // them.
    addressRow->Add(proxyTextCtrl, 10, wxEXPAND);
    addressRow->AddStretchSpacer(1);
    const wxString example = wxGetTranslation("(e.g. http://proxy.example.com:6767)", "internat");
    // The field has no label of its own, so it too is named by the section title and described by
    // the example text.
    SetAccessibleName(proxyTextCtrl, title);
    SetAccessibleDescription(proxyTextCtrl, example);
    wxStaticText* hint = makeText(section, wxID_ANY, example, 12, kNormal, kMutedText);
    hint->Wrap(FromDIP(700));
    addressRow->Add(hint, 10, wxEXPAND);
    body->Add(addressRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 0);
    return section;
}

wxWindow* SettingsDialog::CreateAboutSection() {
    wxBoxSizer* body = nullptr;
    wxWindow* section = CreateSection(contentPanel, wxGetTranslation("About", "internat"), body);
    body->Add(makeText(section, ID_SETTINGS_NAME, kAppName, 14, kSemiBold, kStrongText), 0, wxBOTTOM, FromDIP(6));
    body->Add(makeText(section, ID_SETTINGS_VERSION,
                       wxString::Format(wxGetTranslation("Current version: % s", "internat"), kAppVersion), 12, kNormal,
                       kMutedText),
              0, wxBOTTOM, FromDIP(4));
    return section;
}

wxWindow* SettingsDialog::CreateSection(wxWindow* content, const wxString& title, wxBoxSizer*& contentSizer) {
    auto* section = new RoundedPanel(content, wxID_ANY, wxTAB_TRAVERSAL, 10.0);
    section->SetBackgroundColour(kSectionFill);
    section->SetBorderColour(kSectionBorder);
    section->Refresh();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(makeText(section, wxID_ANY, title, 16, kSemiBold, kStrongText), 0, wxTOP | wxLEFT | wxRIGHT,
               FromDIP(18));
    sizer->AddSpacer(FromDIP(12));
    // The caller gets this sizer through the reference and adds the section's rows to it; it takes
    // the spare height and has an 18 DIP margin on three sides.
    contentSizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(contentSizer, 1, wxEXPAND | wxBOTTOM | wxLEFT | wxRIGHT, FromDIP(18));
    section->SetSizer(sizer);
    return section;
}

// Sets the caller's member through out before returning, so it is valid as soon as the row exists.
// The box itself has no text: its label is the separate wrapped static text, which
// NameByTextBeside uses to name it.
wxSizer* SettingsDialog::CreateCheckboxRow(wxWindow* parent, const wxString& label, wxCheckBox*& out, int checkBoxId,
                                           int labelId, wxWindowBase* dependent) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* box = new wxCheckBox(parent, checkBoxId, wxEmptyString);
    row->Add(box, 0, wxTOP | wxRIGHT, FromDIP(8));
    wxStaticText* text = makeText(parent, labelId, label, 12, kNormal, kMutedText);
    text->Wrap(FromDIP(700));
    NameByTextBeside(box, {text}, label);
    row->Add(text, 1, wxEXPAND);
    out = box;
    // The label belongs to its box: a click on it toggles the box (without a check-box event).
    text->Bind(wxEVT_LEFT_UP, [box, dependent](wxMouseEvent& event) {
        // SetValue raises no wxEVT_CHECKBOX, so the dependent window is updated here directly
        // rather than by a handler on the box.
        box->SetValue(!box->GetValue());
        if (dependent != nullptr) {
            dependent->Enable(box->GetValue());
        }
        // Skip lets any other handler of the click still run.
        event.Skip();
    });
    return row;
}

void SettingsDialog::CreateFooter() {
    // Parented to the dialog itself rather than to contentPanel, with the page background so that
    // it blends with the content above.
    auto* footer = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    footer->SetBackgroundColour(kPageBackground);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(FromDIP(14));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer(1);
    doneButton = new my_wxButton(footer, ID_SETTINGS_DONE, wxGetTranslation("Done", "internat"));
    doneButton->SetVariant(ButtonVariant::Primary);
    doneButton->SetMinSize(FromDIP(wxSize(120, 42)));
    styleText(doneButton, 11, kSemiBold, *wxWHITE);
    row->Add(doneButton);
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(28));
    sizer->AddSpacer(FromDIP(14));
    footer->SetSizer(sizer);
    // Below the scrolling content, so that "Done" stays in view.
    if (wxSizer* dialogSizer = GetSizer()) {
        dialogSizer->Add(footer, 0, wxEXPAND);
    }
}

// Writes in a fixed order: hide-UI, privacy, method, proxy mode, then the address. Selections are
// mapped back with the same constants the sections used to set them, so a method index other than
// 2 or 1 is saved as Ask.
void SettingsDialog::SaveSettings() {
    setHideUiForCertificateRetrieval(hideUiCheckBox->GetValue());
    const bool privacy = privacyCheckBox->GetValue();
    setPrivacyEnabled(privacy);
    const int method = authMethodChoice->GetSelection();
    setAuthenticationMethod(method == kWalletIndex ? AuthenticationMethod::Wallet
                            : method == kEidIndex  ? AuthenticationMethod::Eid
                                                   : AuthenticationMethod::Ask);
    const int mode = proxyChoice->GetSelection();
    const ProxyConfig proxy = mode == kSystemProxyIndex ? ProxyConfig::SYSTEM_PROXY
                              : mode == kNoProxyIndex   ? ProxyConfig::NO_PROXY
                                                        : ProxyConfig::MANUAL_PROXY;
    setProxyConfig(proxy);
    // Another mode keeps the stored address for when the user comes back to it.
    if (proxy == ProxyConfig::MANUAL_PROXY) {
        setProxy(proxyTextCtrl->GetValue().utf8_string());
    }
    // When the dialog is not modal, Done calls Close, which runs OnClose and saves a second time.
    // The first save has already updated privacyStored, so the listener fires only once. Example:
    // stored false, box ticked, Done gives listener(true), and the second save sees no change.
    if (privacy != privacyStored) {
        privacyStored = privacy;
        if (privacyModeListener()) {
            privacyModeListener()(privacy);
        }
    }
}

void SettingsDialog::OnDone(wxCommandEvent&) {
    SaveSettings();
    // When modal, the dialog ends with wxID_OK. When shown modeless, Close raises the close event,
    // so OnClose also runs.
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        Close();
    }
}

void SettingsDialog::OnClose(wxCloseEvent& event) {
    // The close box keeps the user's edits too. When modal, the result is wxID_CANCEL even though
    // the settings were saved; when modeless, Skip passes the event on to the default handling.
    SaveSettings();
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    } else {
        event.Skip();
    }
}

// GetSelection is the new index; only the manual entry enables the address field.
void SettingsDialog::OnProxyChoice(wxCommandEvent& event) {
    proxyTextCtrl->Enable(event.GetSelection() == kManualProxyIndex);
}
