#pragma once

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/panel.h>

// A thin rounded progress bar: a light track and a blue fill for value / maximum.
class CustomProgressBar : public wxPanel {
public:
    explicit CustomProgressBar(wxWindow* parent);

    // A maximum of 0 or less, or a value outside 0..maximum, is drawn clamped: no fill or a full one.
    void SetProgress(int value, int maximum);
    // Height in device-independent pixels.
    void SetBarHeight(int height);

    double GetFraction() const { return fraction; }

    // Paints the control, as its paint handler does, into dc over the given client size.
    void Draw(wxDC& dc, const wxSize& clientSize);

private:
    void OnPaint(wxPaintEvent& event);

    double fraction = 0.0;
    int value = 0;
    int maximum = 1;
    wxColour fillColour{15, 108, 189};
    wxColour trackColour{240, 240, 240};
    wxColour borderColour{200, 200, 200};
    double cornerRadius = 2.0;
    int barHeight = 4;
};
