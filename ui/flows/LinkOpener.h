#pragma once

#include <wx/string.h>

// Opens the web address of a dialog's link in the default browser; a failure to start it is logged.
void OpenLink(const wxString& url);
