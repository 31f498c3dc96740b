#include "ui/common/AccessibleName.h"

wxString SpokenText(const wxString& text) {
    wxString spoken;
    bool pendingBreak = false;
    for (const wxUniChar c : text) {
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
