#pragma once

#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/window.h>

#include <vector>

#include "ui/common/RoundedPanel.h"

// The card that shows the identity the service knows: full name and national number. Complete after
// construction; the caller chooses the ids of the two value texts and may add rows to its sizer.
class IdentityOverviewFragment : public RoundedPanel {
public:
    IdentityOverviewFragment(wxWindow* parent, const wxString& fullName, const wxString& nationalNumber,
                             int fullNameId, int nationalNumberId);

    // Each caption followed by its value, as they are read.
    const std::vector<wxStaticText*>& Texts() const { return texts; }

private:
    std::vector<wxStaticText*> texts;
};
