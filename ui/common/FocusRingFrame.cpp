#include "ui/common/FocusRingFrame.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>

#include "ui/common/WidgetDrawing.h"

FocusRingFrame::FocusRingFrame(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &FocusRingFrame::OnPaint, this);
}

void FocusRingFrame::Hold(wxWindow* control) {
    held = control;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(control, 0, wxALL, FromDIP(kMargin));
    SetSizer(sizer);
    const auto repaint = [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    };
    control->Bind(wxEVT_SET_FOCUS, repaint);
    control->Bind(wxEVT_KILL_FOCUS, repaint);
}

void FocusRingFrame::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (held != nullptr && held->HasFocus() && held->IsEnabled()) {
        drawFocusRing(*this, dc, wxRect(GetClientSize()), FromDIP(kMargin), held->GetForegroundColour());
    }
}
