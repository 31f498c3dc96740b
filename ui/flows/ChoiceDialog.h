#pragma once

#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <vector>

#include "core/Settings.h"
#include "ui/common/PopupDialog.h"

class ChoiceCardPanel;
class my_wxButton;

// Control identifiers of the choice dialog.
enum : int {
    ID_CHOICE_TITLE = 7000,
    ID_CHOICE_WALLET = 7001,
    ID_CHOICE_EID = 7002,
    ID_CHOICE_SETTINGS = 7003,
    ID_CHOICE_DONE = 7004,
    ID_CHOICE_USE_EXISTING = 7005,
};

// Lets the user choose how to sign in: with the Veyla wallet app or with the eID card; a method the
// service does not offer now is shown disabled. Ends with wxID_OK (5100) and the chosen method, or
// with wxID_CANCEL (5101) and AuthenticationMethod::Ask when the user leaves without a choice.
class ChoiceDialog : public PopupDialog {
public:
    // mode: 0 account information, 1 creation of the signing certificate, other values digital signing.
    ChoiceDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow, int mode, bool fromSigningTool,
                 bool walletAvailable, bool eidAvailable);
    ~ChoiceDialog() override;

    AuthenticationMethod GetResult() const { return result; }

private:
    void CreateControls();
    void LayoutControls();
    void BindEvents();
    void BindCard(ChoiceCardPanel* card, bool& hoveredFlag, bool available, AuthenticationMethod method);

    void OnSettings(wxCommandEvent& event);
    void OnLeave(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void Choose(AuthenticationMethod method);

    int mode;
    bool fromSigningTool;
    bool walletHovered = false;
    bool eidHovered = false;
    bool walletAvailable;
    bool eidAvailable;
    AuthenticationMethod result = AuthenticationMethod::Ask;

    wxStaticText* titleLabel = nullptr;
    wxStaticText* subtitleLabel = nullptr;
    wxStaticText* descriptionLabel = nullptr;
    wxWindow* separator = nullptr;
    wxStaticText* howToHeading = nullptr;
    wxStaticBitmap* firstCheck = nullptr;
    std::vector<wxStaticText*> firstHintLines;
    wxStaticBitmap* thirdCheck = nullptr;
    wxWindow* existingCertificateHint = nullptr;
    wxStaticBitmap* secondCheck = nullptr;
    wxWindow* settingsHint = nullptr;
    ChoiceCardPanel* walletCard = nullptr;
    ChoiceCardPanel* eidCard = nullptr;
    wxWindow* linkLine = nullptr;
    my_wxButton* settingsButton = nullptr;
    my_wxButton* leaveButton = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// The PNG resource scaled to exactly sizeDip for window (aspect ignored); a null bitmap when missing.
wxBitmap LoadScaledPng(const wxWindow* window, int resourceId, const wxString& fallbackPath, const wxSize& sizeDip);
