#pragma once

#include <wx/dc.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <vector>

// A margin around native controls (a check box, the links of a sentence) in which the program's focus
// ring is drawn around whichever of them has the focus: the toolkit's theme marks them only faintly or
// not at all. Create the controls with the frame as their parent, then Hold them; place the frame where
// its content would go. The content keeps its place when the borders beside the frame are kMargin less,
// and the ring takes no room from the content: a link stays where the plain text would put it.
class FocusRingFrame : public wxPanel {
public:
    // Device-independent pixels between the frame's edge and its content: the ring's inset and width.
    static constexpr int kMargin = 6;

    explicit FocusRingFrame(wxWindow* parent);

    // One control, alone in the frame.
    void Hold(wxWindow* control);
    // The content laid out by sizer, of which ringed get the ring while they have the focus.
    void Hold(wxSizer* content, const std::vector<wxWindow*>& ringed);

    // The frame's picture: its parent's background, and the ring around the control with the focus.
    void Draw(wxDC& dc) const;

private:
    void OnPaint(wxPaintEvent& event);

    std::vector<wxWindow*> held;
    // The held control that has the focus, if any.
    wxWindow* focused = nullptr;
};
