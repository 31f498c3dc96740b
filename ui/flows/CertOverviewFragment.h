#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include "core/Settings.h"
#include "ui/common/RoundedPanel.h"

// The card that shows the active remote signing certificate: holder, national number, expiry and
// whether it was made with the eID card or the wallet app. Complete after construction; the caller
// chooses the ids of the four value texts.
class CertOverviewFragment : public RoundedPanel {
public:
    CertOverviewFragment(wxWindow* parent, const wxString& holderName, const wxString& nationalNumber,
                         const wxString& expiryText, AuthenticationMethod method, int holderId, int nationalNumberId,
                         int expiryId, int methodId);
};
