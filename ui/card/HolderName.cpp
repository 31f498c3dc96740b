/*
 * Strips " (Authentication)" from a display name and trims both ends for PIN dialog headings.
 */
#include "ui/card/HolderName.h"

wxString HolderNameForHeading(const wxString& displayName) {
    wxString name = displayName;
    name.Replace(" (Authentication)", wxString());
    return name.Trim(true).Trim(false);
}
