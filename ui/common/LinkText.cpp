/*
 * Paints a pressable text label. Its best size is the text extent plus padding on every side;
 * painting fills the parent's background, draws the label at the padding offset, greys it when
 * disabled, and adds a focus ring while focused and enabled.
 */
#include "ui/common/LinkText.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

LinkText::LinkText(wxWindow* parent, wxWindowID id, const wxString& label, MouseTrigger trigger)
    : PressableControl(parent, id, label, "staticText", tavo::platform::AccessibleRole::Link, trigger) {
    SetCursor(wxCursor(wxCURSOR_HAND));
    SetInitialSize();
    Bind(wxEVT_PAINT, &LinkText::OnPaint, this);
    // Painting clears the whole area itself, so the default erase is skipped.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

wxSize LinkText::Padding() const { return FromDIP(wxSize(7, 6)); }

wxSize LinkText::DoGetBestClientSize() const {
    wxClientDC dc(const_cast<LinkText*>(this));
    dc.SetFont(GetFont());
    // Padding counts on both sides: 7 by 6 DIPs adds 14 by 12.
    return dc.GetMultiLineTextExtent(GetLabel()) + 2 * Padding();
}

void LinkText::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxWindow* parent = GetParent();
    dc.SetBackground(wxBrush(parent != nullptr ? parent->GetBackgroundColour() : GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : wxColour(160, 160, 160));
    dc.DrawText(GetLabel(), Padding().x, Padding().y);
    if (focused && IsEnabled()) {
        // A pixel further out than a button's, so that it clears an underline at the text's foot.
        DrawFocusRing(dc, wxRect(GetClientSize()).Inflate(FromDIP(1)), FromDIP(4), GetForegroundColour());
    }
}
