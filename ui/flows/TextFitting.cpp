/*
 * Computes a wrap width from a control's position and breaks text greedily by its measured pixel
 * width.
 */
#include "ui/flows/TextFitting.h"

#include <wx/dcclient.h>

#include <algorithm>

int MeasureWrapWidth(const wxWindow* panel, const wxWindow* dialog, const wxWindow* control, int marginDip,
                     int minimumDip) {
    const int minimum = dialog->FromDIP(minimumDip);
    if (control == nullptr) {
        return minimum;
    }
    const int margin = dialog->FromDIP(marginDip);
    const int x = control->GetPosition().x;
    // Example: a panel 600 px wide, a control at x 40 and a margin of 20 give 540. Before layout
    // the panel may report no width, so the dialog's width is tried instead.
    int available = panel->GetClientSize().x - margin - x;
    if (available < 1) {
        available = dialog->GetClientSize().x - margin - x;
    }
    return std::max(minimum, available);
}

wxString WrapTextToWidth(const wxString& text, int width, wxWindow* control, const wxFont& font) {
    if (text.empty() || control == nullptr || width <= 0) {
        return text;
    }
    wxClientDC dc(control);
    dc.SetFont(font);
    wxString wrapped;
    wxString line;
    for (const wxUniChar c : text) {
        const wxString candidate = line + c;
        // Greedy: each character joins the line unless that makes it too wide. A non-empty line is
        // always flushed first, so one wide character still gets a line of its own.
        if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
            wrapped += line + "\n";
            line = c;
        } else {
            line = candidate;
        }
    }
    return wrapped + line;
}
