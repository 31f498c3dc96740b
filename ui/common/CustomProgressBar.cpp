/*
 * Draws a thin rounded progress bar itself on a buffered paint DC. SetProgress stores a clamped
 * fraction, and each paint turns that fraction into a fill width over the track.
 */
#include "ui/common/CustomProgressBar.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cmath>

#include "ui/common/WidgetDrawing.h"

CustomProgressBar::CustomProgressBar(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE, "panel") {
    // The paint background style lets wxAutoBufferedPaintDC draw the whole area without a separate
    // erase.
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
    // From here on barHeight holds device pixels, and the minimum height follows it.
    barHeight = FromDIP(height);
    SetMinSize(wxSize(-1, barHeight));
    Refresh();
}

void CustomProgressBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, GetClientSize());
}

void CustomProgressBar::Draw(wxDC& dc, const wxSize& clientSize) {
    paintRounded(*this, dc, clientSize, *wxWHITE, [this](wxGraphicsContext& gc, const wxRect& rect, int inset) {
        const double radius = cornerRadius * dpiScale(*this);
        drawRoundedRect(gc, rect, radius, borderColour, inset, trackColour);
        if (fraction > 0) {
            // The width is truncated: 200 pixels at fraction 0.333 fills 66. A fraction too small
            // to fill a whole pixel, such as 0.001 of 200, gives 0, so no fill is drawn.
            const int fillWidth = static_cast<int>(std::trunc(rect.width * fraction));
            if (fillWidth > 0) {
                drawRoundedRect(gc, wxRect(rect.x, rect.y, fillWidth, rect.height), radius, fillColour, inset,
                                fillColour);
            }
        }
    });
}
