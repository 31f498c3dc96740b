#pragma once

#include <wx/string.h>

// A text that comes from outside the program (the service, a certificate, the user) in the form a label
// or a button label takes: its "&" shown as it is instead of marking a mnemonic ("Jan & Piet" would
// show as "Jan  Piet").
wxString LabelText(const wxString& text);
