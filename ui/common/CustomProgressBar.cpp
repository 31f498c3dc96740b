#include "ui/common/CustomProgressBar.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/common/WidgetScale.h"

CustomProgressBar::CustomProgressBar(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE, "panel") {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CustomProgressBar::OnPaint, this);
    SetMinSize(wxSize(-1, FromDIP(barHeight)));
}

void CustomProgressBar::SetProgress(int newValue, int newMaximum) {
    value = newValue;
    maximum = newMaximum;
    // No maximum means nothing to show: an empty track rather than a division by zero.
    fraction = maximum > 0 ? std::clamp(static_cast<double>(value) / maximum, 0.0, 1.0) : 0.0;
    Refresh();
}

void CustomProgressBar::SetBarHeight(int height) {
    barHeight = FromDIP(height);
    SetMinSize(wxSize(-1, barHeight));
    Refresh();
}

void CustomProgressBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, GetClientSize());
}

void CustomProgressBar::Draw(wxDC& dc, const wxSize& clientSize) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();

    const int inset = std::max(1, FromDIP(1));
    const wxRect rect = wxRect(clientSize).Deflate(inset);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc) {
        return;
    }
    const double radius = cornerRadius * dpiScale(*this);
    gc->SetPen(wxPen(borderColour, inset, wxPENSTYLE_SOLID));
    gc->SetBrush(wxBrush(trackColour, wxBRUSHSTYLE_SOLID));
    gc->DrawRoundedRectangle(rect.x, rect.y, rect.width, rect.height, radius);

    if (fraction > 0) {
        const int fillWidth = static_cast<int>(std::trunc(rect.width * fraction));
        if (fillWidth > 0) {
            gc->SetPen(wxPen(fillColour, inset, wxPENSTYLE_SOLID));
            gc->SetBrush(wxBrush(fillColour, wxBRUSHSTYLE_SOLID));
            gc->DrawRoundedRectangle(rect.x, rect.y, fillWidth, rect.height, radius);
        }
    }
}
