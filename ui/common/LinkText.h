#pragma once

#include "ui/common/PressableControl.h"

// A text that acts when pressed ("Stop activation", a breadcrumb, a download link): drawn in its font
// and foreground colour on its parent's background, with the hand cursor, and pressed as a link
// (mouse, Space, Return, the accessibility bus); a press sends wxEVT_BUTTON.
class LinkText : public PressableControl {
public:
    LinkText(wxWindow* parent, wxWindowID id, const wxString& label, MouseTrigger trigger = MouseTrigger::Release);

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    // Room around the text for the focus ring.
    wxSize Padding() const;
};
