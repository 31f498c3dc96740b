#include "ui/common/FocusRingFrame.h"

#include <wx/dcbuffer.h>

#include "ui/common/WidgetDrawing.h"

FocusRingFrame::FocusRingFrame(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &FocusRingFrame::OnPaint, this);
}

void FocusRingFrame::Hold(wxWindow* control) {
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(control);
    Hold(content, {control});
}

void FocusRingFrame::Hold(wxSizer* content, const std::vector<wxWindow*>& ringed) {
    held = ringed;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(content, 1, wxEXPAND | wxALL, FromDIP(kMargin));
    SetSizer(sizer);
    for (wxWindow* control : held) {
        control->Bind(wxEVT_SET_FOCUS, [this, control](wxFocusEvent& event) {
            focused = control;
            Refresh();
            event.Skip();
        });
        control->Bind(wxEVT_KILL_FOCUS, [this, control](wxFocusEvent& event) {
            if (focused == control) {
                focused = nullptr;
            }
            Refresh();
            event.Skip();
        });
    }
}

void FocusRingFrame::Draw(wxDC& dc) const {
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (focused != nullptr && focused->IsEnabled()) {
        // The ring runs in the margin around the control, outside its text or box.
        const wxRect around = focused->GetRect().Inflate(FromDIP(kMargin));
        drawFocusRing(*this, dc, around, FromDIP(kMargin), focused->GetForegroundColour());
    }
}

void FocusRingFrame::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}
