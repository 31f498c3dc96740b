#pragma once

#include <wx/window.h>

#include <vector>

class wxHyperlinkCtrlBase;
class wxStaticText;

#include "platform/accessibility/AccessibleControl.h"

// The name a screen reader reads for a control whose visible label is a text beside it (a check box
// with an empty label, a field or a choice).
inline void SetAccessibleName(wxWindow* control, const wxString& name) {
    tavo::platform::setAccessibleName(control->GetHandle(), name.utf8_string());
}

// A control without a text of its own (a check box) named by the text shown beside it in labels, which
// a screen reader then reads with the control only.
void NameByTextBeside(wxWindow* control, const std::vector<wxStaticText*>& labels, const wxString& name);

// What a screen reader reads after a control's name, to tell it from others of the same name.
inline void SetAccessibleDescription(wxWindow* control, const wxString& description) {
    tavo::platform::setAccessibleDescription(control->GetHandle(), description.utf8_string());
}

// A panel that lays out one text in pieces (a label per word) read as that one text.
inline void ExposeAsOneText(wxWindow* panel, const wxString& text) {
    tavo::platform::exposeAsOneText(panel->GetHandle(), text.utf8_string());
}

// A hyperlink control read as a link named by its label and pressed as a click on it: the bus learns
// nothing of the toolkit's generic control and takes its native one for a push button.
void ExposeHyperlink(wxHyperlinkCtrlBase* link);

// A text laid out over lines (wrapped, or with blank lines between its parts) as one line to be read.
wxString SpokenText(const wxString& text);

// A dialog read by its heading, or a message box (an alert) read by its caption and then its message,
// as they open.
void ExposeWindow(wxWindow* window, tavo::platform::WindowRole role, const wxString& name,
                  const wxString& description = wxString());
