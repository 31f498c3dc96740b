/*
 * Turns toolkit controls into what the platform accessibility layer reads. Names and descriptions
 * are flattened to one spoken line, a hyperlink becomes a pressable link, and an unlabelled
 * control is tied to the texts beside it. Each function passes the window's native handle and
 * UTF-8 strings to the platform calls.
 */
#include "ui/common/AccessibleName.h"

#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

wxString SpokenText(const wxString& text) {
    wxString spoken;
    bool pendingBreak = false;
    for (const wxUniChar c : text) {
        // Each run of newlines, spaces and tabs becomes one space, and leading or trailing runs
        // are dropped: "  a\n\n b " becomes "a b".
        if (c == '\n' || c == ' ' || c == '\t') {
            pendingBreak = true;
            continue;
        }
        if (pendingBreak && !spoken.empty()) {
            spoken += ' ';
        }
        pendingBreak = false;
        spoken += c;
    }
    return spoken;
}

void ExposeWindow(wxWindow* window, tavo::platform::WindowRole role, const wxString& name,
                  const wxString& description) {
    tavo::platform::exposeWindow(window->GetHandle(), role, SpokenText(name).utf8_string(),
                                 SpokenText(description).utf8_string());
}

void ExposeHyperlink(wxHyperlinkCtrlBase* link) {
    // The press callback holds only a weak reference, so a press after the control is destroyed
    // does nothing. Otherwise it sends the same hyperlink event a click would.
    tavo::platform::exposePressable(link->GetHandle(), tavo::platform::AccessibleRole::Link,
                                    link->GetLabel().utf8_string(), [link = wxWeakRef<wxWindow>(link)] {
                                        if (auto* control = dynamic_cast<wxHyperlinkCtrlBase*>(link.get())) {
                                            wxHyperlinkEvent event(control, control->GetId(), control->GetURL());
                                            control->ProcessWindowEvent(event);
                                        }
                                    });
}

void NameByTextBeside(wxWindow* control, const std::vector<wxStaticText*>& labels, const wxString& name) {
    std::vector<void*> handles;
    for (wxStaticText* label : labels) {
        handles.push_back(label->GetHandle());
    }
    tavo::platform::nameByTextBeside(control->GetHandle(), handles, name.utf8_string());
}
