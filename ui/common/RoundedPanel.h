#pragma once

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/panel.h>

// A card-like panel: a rounded rectangle filled with the panel's background colour and a thin border;
// the corners outside it show the parent.
class RoundedPanel : public wxPanel {
public:
    // cornerRadius is in pixels at 96 DPI.
    RoundedPanel(wxWindow* parent, wxWindowID id, long style, double cornerRadius);

    void SetBorderColour(const wxColour& colour);
    const wxColour& GetBorderColour() const { return borderColour; }
    double GetCornerRadius() const { return cornerRadius; }

    // Paints the control, as its paint handler does, into dc over the given client size.
    void Draw(wxDC& dc, const wxSize& clientSize);

private:
    void OnPaint(wxPaintEvent& event);

    wxColour borderColour;
    double cornerRadius;
};
