#pragma once

#include <wx/window.h>

#include "platform/AccessibleControl.h"

// The name a screen reader reads for a control whose visible label is a text beside it (a check box
// with an empty label, a field or a choice).
inline void SetAccessibleName(wxWindow* control, const wxString& name) {
    tavo::platform::setAccessibleName(control->GetHandle(), name.utf8_string());
}
