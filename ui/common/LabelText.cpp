/*
 * Rewrites outside text for display: control characters become spaces, keeping line breaks and
 * tabs in the lines form, and LabelText then escapes ampersands.
 */
#include "ui/common/LabelText.h"

#include <wx/control.h>

wxString ControlsAsSpaces(const wxString& text, TextForm form) {
    wxString shown;
    shown.reserve(text.length());
    for (const wxUniChar c : text) {
        const auto code = c.GetValue();
        // The C0 controls, DEL and the C1 controls.
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        const bool layout = form == TextForm::Lines && (c == '\n' || c == '\t');
        shown += control && !layout ? wxUniChar(' ') : c;
    }
    return shown;
}

wxString LabelText(const wxString& text, TextForm form) {
    return wxControl::EscapeMnemonics(ControlsAsSpaces(text, form));
}
