#include "ui/common/LabelText.h"

#include <wx/control.h>

wxString LabelText(const wxString& text) { return wxControl::EscapeMnemonics(text); }
