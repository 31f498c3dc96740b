#pragma once

#include <wx/string.h>

// The card holder's name for a PIN dialog's heading: the display name without any " (Authentication)",
// trimmed at both ends; empty when nothing is left.
wxString HolderNameForHeading(const wxString& displayName);
