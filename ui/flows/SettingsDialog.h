#pragma once

#include <functional>

#include "ui/common/PopupDialog.h"

class wxBoxSizer;
class wxCheckBox;
class wxChoice;
class wxSizer;
class wxTextCtrl;
class wxWindowBase;
class my_wxButton;

// Window ids of the settings dialog; both choices share one id.
inline constexpr int ID_SETTINGS_TITLE = 7800;
inline constexpr int ID_SETTINGS_HIDE_UI_CHECK = 7801;
inline constexpr int ID_SETTINGS_HIDE_UI_LABEL = 7802;
inline constexpr int ID_SETTINGS_CHOICE = 7803;
inline constexpr int ID_SETTINGS_PRIVACY_CHECK = 7804;
inline constexpr int ID_SETTINGS_PRIVACY_LABEL = 7805;
inline constexpr int ID_SETTINGS_NAME = 7806;
inline constexpr int ID_SETTINGS_VERSION = 7807;
inline constexpr int ID_SETTINGS_DONE = 7809;
inline constexpr int ID_SETTINGS_PROXY_TEXT = 7812;

// The user settings of the interface: whether signing tools may open the program's dialogs, the
// default sign-in method, privacy mode and the proxy, plus the program's name and version. Filled from
// the settings store when built; "Done" and the close box both write every value back (5100 and 5101).
class SettingsDialog : public PopupDialog {
public:
    // Told on the GUI thread when a save turned privacy mode on (true) or off (false), so that the
    // application arms or stops its privacy timer whoever opened the dialog. One for the process.
    using PrivacyModeListener = std::function<void(bool enabled)>;
    static void SetPrivacyModeListener(PrivacyModeListener listener);

    SettingsDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow);

    // Writes every control to the settings store, one flushed entry at a time.
    void SaveSettings();

private:
    // The five sections, each filled from the settings store.
    wxWindow* CreateSigningToolsSection();
    wxWindow* CreateAuthenticationSection();
    wxWindow* CreatePrivacySection();
    wxWindow* CreateProxySection();
    wxWindow* CreateAboutSection();
    // A white rounded section with its title; returns it, and through contentSizer the sizer to fill.
    wxWindow* CreateSection(wxWindow* content, const wxString& title, wxBoxSizer*& contentSizer);
    // A check box with a wrapped label that toggles it when clicked; dependent, when given, is enabled
    // exactly while the box is checked after such a click.
    wxSizer* CreateCheckboxRow(wxWindow* parent, const wxString& label, wxCheckBox*& out, int checkBoxId, int labelId,
                               wxWindowBase* dependent);
    void CreateFooter();

    void OnDone(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnProxyChoice(wxCommandEvent& event);

    wxChoice* authMethodChoice = nullptr;
    wxCheckBox* hideUiCheckBox = nullptr;
    wxCheckBox* privacyCheckBox = nullptr;
    wxChoice* proxyChoice = nullptr;
    wxTextCtrl* proxyTextCtrl = nullptr;
    my_wxButton* doneButton = nullptr;
    // Privacy mode as last read or written here, to tell the listener about changes only.
    bool privacyStored = false;
};
