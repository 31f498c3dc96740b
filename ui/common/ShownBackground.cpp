/*
 * Walks from window up through its parents to the first that set a colour, never past the
 * top-level window.
 */
#include "ui/common/ShownBackground.h"

wxColour ShownBackgroundColour(const wxWindow* window) {
    for (const wxWindow* w = window; w != nullptr; w = w->GetParent()) {
        if (w->UseBackgroundColour()) {
            return w->GetBackgroundColour();
        }
        if (w->IsTopLevel()) {
            break;
        }
    }
    return window->GetBackgroundColour();
}
