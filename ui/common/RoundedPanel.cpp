#include "ui/common/RoundedPanel.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

#include "ui/common/WidgetScale.h"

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
    const wxColour outside = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
    dc.SetBackground(wxBrush(outside, wxBRUSHSTYLE_SOLID));
    dc.Clear();

    const int inset = std::max(1, FromDIP(1));
    const wxRect rect = wxRect(clientSize).Deflate(inset);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc) {
        return;
    }
    gc->SetPen(wxPen(borderColour, inset, wxPENSTYLE_SOLID));
    gc->SetBrush(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    gc->DrawRoundedRectangle(rect.x, rect.y, rect.width, rect.height, cornerRadius * dpiScale(*this));
}
