#pragma once

#include <wx/string.h>

// How a text from outside the program (the service, a certificate, a card) is laid out: over lines by
// its line breaks and tabs, or on one line (a name, a number).
enum class TextForm { Lines, OneLine };

// The text with its control characters shown as spaces, as the message box shows a service's reason: a
// NUL would make the toolkit drop the rest of the text, an escape would show as a box. Line breaks and
// tabs stay in a text of lines; on one line they are spaces too.
wxString ControlsAsSpaces(const wxString& text, TextForm form);

// The text in the form a label or a button label takes: its control characters as ControlsAsSpaces
// shows them, its "&" shown as it is instead of marking a mnemonic ("Jan & Piet" would show as
// "Jan  Piet").
wxString LabelText(const wxString& text, TextForm form = TextForm::OneLine);
