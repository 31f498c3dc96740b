#pragma once

#include <wx/control.h>
#include <wx/dc.h>

#include "platform/accessibility/AccessibleControl.h"

// What the mouse does to press a control: a click (press, then release inside), or, for controls that
// stand in for a text with a mouse binding, the release or the press over it alone.
enum class MouseTrigger { Click, Release, Press };

// The common part of the program's owner-drawn buttons, links and cards: each takes the focus and
// shows it, is pressed with the mouse, with Space (on release) or Return while focused, and by an
// assistive technology through the accessibility bus, where it shows as a push button or a link named
// by its label. A press sends wxEVT_BUTTON with the control's id, as a native button does.
class PressableControl : public wxControl {
public:
    ~PressableControl() override;

    void SetLabel(const wxString& label) override;

    tavo::platform::AccessibleRole role() const { return accessibleRole; }
    bool isPressed() const { return pressed; }
    bool isFocused() const { return focused; }

protected:
    PressableControl(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& name,
                     tavo::platform::AccessibleRole role, MouseTrigger trigger = MouseTrigger::Click);

    // Sends wxEVT_BUTTON.
    void Click();
    // Ends a press without a click (the mouse left the control).
    void CancelPress();
    void DoEnable(bool enable) override;

    // The focus ring, inside rect: a solid line in colour, two DIP wide, inset from the edge.
    void DrawFocusRing(wxDC& dc, const wxRect& rect, double radius, const wxColour& colour) const;

    bool pressed = false;
    bool focused = false;

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);

    tavo::platform::AccessibleRole accessibleRole;
    MouseTrigger trigger;
};
