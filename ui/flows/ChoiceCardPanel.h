#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>

#include "ui/common/PressableControl.h"

// One sign-in method of the choice dialog: a rounded card with the method's icon and title, and a red
// note beside the title when the method is unavailable (the card is then disabled and drawn in grey).
// It is pressed as a push button (released mouse button, Space, Return, the accessibility bus) and
// sends wxEVT_BUTTON.
class ChoiceCardPanel : public PressableControl {
public:
    ChoiceCardPanel(wxWindow* parent, wxWindowID id, const wxBitmap& icon, const wxString& title, const wxString& note,
                    const wxColour& background, const wxColour& hoverBackground, const wxColour& border,
                    const wxColour& text);

    // Repaints only when the state changes.
    void SetHovered(bool hovered);
    bool IsHovered() const { return hovered; }
    const wxString& GetNote() const { return note; }

    // Paints the card, as its paint handler does, into dc.
    void Draw(wxDC& dc);

private:
    void OnPaint(wxPaintEvent& event);

    wxBitmap icon;
    wxString title;
    wxString note;
    wxColour background;
    wxColour hoverBackground;
    wxColour border;
    wxColour text;
    wxColour noteColour;
    bool hovered = false;
};
