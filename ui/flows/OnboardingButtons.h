#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include "ui/common/my_wxButton.h"

// A button of the onboarding dialogs: 12 pt semi-bold with the hand cursor.
my_wxButton* CreateOnboardingButton(wxWindow* parent, int id, const wxString& label, ButtonVariant variant);
