#pragma once

#include <wx/dc.h>
#include <wx/graphics.h>
#include <wx/window.h>

#include <algorithm>
#include <functional>
#include <memory>

// The window's horizontal DPI over 96, or 1 when the toolkit reports none.
inline double dpiScale(const wxWindow& window) {
    const int dpi = window.GetDPI().x;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

// The thin-bordered rounded shapes of the panels: clears dc with background, then hands draw a graphics
// context, the client rectangle shrunk by the border width, and that width (one DIP, at least 1 pixel).
// Without a graphics context only the cleared background remains.
inline void paintRounded(const wxWindow& window, wxDC& dc, const wxSize& clientSize, const wxColour& background,
                         const std::function<void(wxGraphicsContext&, const wxRect&, int)>& draw) {
    dc.SetBackground(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.Clear();
    const int inset = std::max(1, window.FromDIP(1));
    const wxRect rect = wxRect(clientSize).Deflate(inset);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (gc) {
        draw(*gc, rect, inset);
    }
}

// A rounded rectangle outlined in pen (width pixels) and filled with fill.
inline void drawRoundedRect(wxGraphicsContext& gc, const wxRect& rect, double radius, const wxColour& pen, int width,
                            const wxColour& fill) {
    gc.SetPen(wxPen(pen, width, wxPENSTYLE_SOLID));
    gc.SetBrush(wxBrush(fill, wxBRUSHSTYLE_SOLID));
    gc.DrawRoundedRectangle(rect.x, rect.y, rect.width, rect.height, radius);
}

// How far inside the rect given to drawFocusRing its line begins, in DIP.
constexpr int kFocusRingInset = 3;

// The focus ring of the program's controls, inside rect: a solid line in colour, two DIP wide, inset from
// the edge, its corners rounded to follow a shape of that radius.
inline void drawFocusRing(const wxWindow& window, wxDC& dc, const wxRect& rect, double radius, const wxColour& colour) {
    const int width = std::max(2, window.FromDIP(2));
    wxRect ring = rect;
    ring.Deflate(window.FromDIP(kFocusRingInset) + width / 2);
    dc.SetPen(wxPen(colour, width, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRoundedRectangle(ring, std::max(0.0, radius - window.FromDIP(2)));
}
