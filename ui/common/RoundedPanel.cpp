/*
 * Paints a card-like panel: the whole client area is buffered and cleared to the parent's colour,
 * then a rounded shape with a thin border is filled with the panel's own background; a new border
 * colour repaints at once.
 */
#include "ui/common/RoundedPanel.h"

#include <wx/dcbuffer.h>

#include "ui/common/WidgetDrawing.h"

RoundedPanel::RoundedPanel(wxWindow* parent, wxWindowID id, long style, double radius)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, style | wxFULL_REPAINT_ON_RESIZE, "panel"),
      borderColour(200, 200, 200),
      cornerRadius(radius) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &RoundedPanel::OnPaint, this);
}

void RoundedPanel::SetBorderColour(const wxColour& colour) {
    borderColour = colour;
    Refresh();
}

void RoundedPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, GetClientSize());
}

void RoundedPanel::Draw(wxDC& dc, const wxSize& clientSize) {
    // The corners outside the rounded shape show the parent.
    const wxColour outside = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
    paintRounded(*this, dc, clientSize, outside, [this](wxGraphicsContext& gc, const wxRect& rect, int inset) {
        // The radius is scaled by DPI: a radius of 8 at 144 DPI gives 12 pixels.
        drawRoundedRect(gc, rect, cornerRadius * dpiScale(*this), borderColour, inset, GetBackgroundColour());
    });
}
