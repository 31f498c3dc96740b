#pragma once

#include <wx/panel.h>

// A margin around one native control (a check box) that shows the program's focus ring while the control
// has the focus: the toolkit's theme marks it only with a faint dotted square. Create the control with
// the frame as its parent, then Hold it; place the frame where the control would go. The control keeps
// its place when the borders beside the frame are kMargin less.
class FocusRingFrame : public wxPanel {
public:
    // Device-independent pixels between the frame's edge and its control: the ring's inset and width.
    static constexpr int kMargin = 6;

    explicit FocusRingFrame(wxWindow* parent);

    void Hold(wxWindow* control);

private:
    void OnPaint(wxPaintEvent& event);

    wxWindow* held = nullptr;
};
