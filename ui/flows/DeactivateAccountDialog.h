#pragma once

#include <wx/stattext.h>

#include <vector>

#include "ui/common/PopupDialog.h"

class RoundedPanel;
class my_wxButton;

// Control identifiers of the deactivation confirmation.
inline constexpr int ID_DEACTIVATE_TITLE = 8500;
inline constexpr int ID_DEACTIVATE_THIS_MEANS = 8501;
inline constexpr int ID_DEACTIVATE_CONFIRM = 8502;
inline constexpr int ID_DEACTIVATE_KEEP = 8503;

// Appends one list item's lines (made by CreateWrappedText) to sizer: a bullet before the first line,
// the further lines indented under its text.
void AppendBulletLines(wxWindow& dpiSource, wxSizer& sizer, std::vector<wxStaticText*>& lines);

// Asks whether to deactivate the account, listing what that means. Ends with wxID_OK (5100) for
// "Deactivate account" and wxID_CANCEL (5101) for "No, keep account", Escape and the close box; the
// caller does the deactivation.
class DeactivateAccountDialog : public PopupDialog {
public:
    DeactivateAccountDialog(wxWindow* parent, tavo::platform::WindowHandle callerWindow);
    ~DeactivateAccountDialog() override;

private:
    wxStaticText* title = nullptr;
    std::vector<wxStaticText*> introLines;
    RoundedPanel* card = nullptr;
    wxStaticText* thisMeans = nullptr;
    std::vector<wxStaticText*> bullet1Lines;
    std::vector<wxStaticText*> bullet2Lines;
    std::vector<wxStaticText*> bullet3Lines;
    std::vector<wxStaticText*> questionLines;
    my_wxButton* deactivateButton = nullptr;
    my_wxButton* keepButton = nullptr;
};
