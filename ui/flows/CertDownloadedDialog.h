#pragma once

#include <wx/panel.h>
#include <wx/stattext.h>

#include <string>

#include "core/Settings.h"
#include "ui/common/PopupDialog.h"
#include "ui/common/my_wxButton.h"

// Tells the user that the signing certificate was obtained and installed, with its overview. Shown
// modeless by the application's information dialog holder: "Done" and the close box only hide it, and
// its owner destroys it.
class CertDownloadedDialog : public PopupDialog {
public:
    CertDownloadedDialog(wxWindow* parent, const wxString& holderName, const std::string& nationalNumber,
                         std::string expiryText, tavo::platform::WindowHandle callerWindow,
                         AuthenticationMethod method);

private:
    void CreateControls();
    void CreateLayout();
    // Ends a modal dialog with wxID_OK, hides a modeless one.
    void OnDone(wxEvent& event);

    wxString holderName;
    wxString nationalNumber;
    wxString expiryText;
    AuthenticationMethod method;
    wxStaticText* titleLabel = nullptr;
    wxStaticText* introLabel = nullptr;
    wxPanel* separator = nullptr;
    my_wxButton* doneButton = nullptr;
};
