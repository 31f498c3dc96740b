#pragma once

#include <wx/dc.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <unordered_map>
#include <vector>

// A margin around native controls (a check box, the links of a sentence) in which the program's focus
// ring is drawn around whichever of them has the focus: the toolkit's theme marks them only faintly or
// not at all. Create the controls with the frame as their parent, then Hold them; place the frame where
// its content would go. The content keeps its place when the borders beside the frame are kMargin less.
// Inside the content the ring keeps a pixel off every glyph: it takes in the punctuation that stands
// against a control (the full stop after a link) and keeps the words beside it clear, with the room
// that their blanks leave or a few pixels more.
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
    // Chooses what the ring of control surrounds and keeps its neighbours clear of the ring.
    void RingAround(wxSizer& content, wxWindow& control);
    void OnPaint(wxPaintEvent& event);

    std::vector<wxWindow*> held;
    // The held control that has the focus, if any.
    wxWindow* focused = nullptr;
    // For each held control, the windows its ring surrounds: itself and the punctuation against it.
    std::unordered_map<wxWindow*, std::vector<wxWindow*>> ringedWindows;
};
