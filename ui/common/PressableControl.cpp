/*
 * Turns raw mouse, key and focus events into presses of an owner-drawn control: every path ends in
 * Click, which sends wxEVT_BUTTON, while the pressed and focused flags hold the state that
 * subclasses draw. A Space press, or a mouse press under the Click trigger, only arms the control
 * on the way down and fires on the way up. Losing the focus, being disabled or CancelPress disarm
 * it without a click. The constructor also registers the control with the platform accessibility
 * layer, whose action runs the same Click.
 */
#include "ui/common/PressableControl.h"

#include <wx/weakref.h>

#include "ui/common/WidgetDrawing.h"

PressableControl::PressableControl(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& name,
                                   tavo::platform::AccessibleRole role, MouseTrigger trigger)
    : accessibleRole(role), trigger(trigger) {
    // Set before Create, while the window does not exist yet; subclasses paint the whole client
    // area themselves.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, name);
    wxControl::SetLabel(label);
    tavo::platform::exposePressable(GetHandle(), role, label.utf8_string(),
                                    [window = wxWeakRef<PressableControl>(this)] {
                                        if (window && window->IsEnabled()) {
                                            window->Click();
                                        }
                                    });

    Bind(wxEVT_LEFT_DOWN, &PressableControl::OnLeftDown, this);
    // A double click is handled as a second press, so two quick clicks give two presses rather
    // than one.
    Bind(wxEVT_LEFT_DCLICK, &PressableControl::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &PressableControl::OnLeftUp, this);
    Bind(wxEVT_SET_FOCUS, &PressableControl::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &PressableControl::OnKillFocus, this);
    Bind(wxEVT_KEY_DOWN, &PressableControl::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &PressableControl::OnKeyUp, this);
}

PressableControl::~PressableControl() = default;

void PressableControl::SetLabel(const wxString& label) {
    wxControl::SetLabel(label);
    // The accessible name follows the new label, and the best size is recomputed because the text
    // width changes.
    tavo::platform::setAccessibleName(GetHandle(), label.utf8_string());
    InvalidateBestSize();
    Refresh();
}

void PressableControl::Click() {
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    // Processed through the control's own handlers first; as a command event it then propagates to
    // the parents, where dialogs catch it by id.
    ProcessWindowEvent(event);
}

void PressableControl::CancelPress() {
    if (pressed) {
        pressed = false;
        Refresh();
    }
}

void PressableControl::DoEnable(bool enable) {
    wxControl::DoEnable(enable);
    if (!enable) {
        // A disabled control drops a half-done press, so a release after it is enabled again
        // cannot click.
        pressed = false;
    }
    Refresh();
}

void PressableControl::DrawFocusRing(wxDC& dc, const wxRect& rect, double radius, const wxColour& colour) const {
    drawFocusRing(*this, dc, rect, radius, colour);
}

void PressableControl::OnLeftDown(wxMouseEvent& event) {
    if (IsEnabled()) {
        if (trigger == MouseTrigger::Press) {
            Click();
        } else if (trigger == MouseTrigger::Click && !pressed) {
            pressed = true;
            Refresh();
        }
    }
    // Skipped so other handlers and the toolkit still see the mouse press.
    event.Skip();
}

void PressableControl::OnLeftUp(wxMouseEvent& event) {
    // The Release trigger clicks on any release over the control, even when the press began
    // elsewhere.
    if (trigger == MouseTrigger::Release) {
        if (IsEnabled()) {
            Click();
        }
    } else if (pressed) {
        pressed = false;
        Refresh();
        // The click counts only when released inside the client area: pressed on the control,
        // dragged out and released outside gives no click.
        if (IsEnabled() && wxRect(GetClientSize()).Contains(event.GetPosition())) {
            Click();
        }
    }
    event.Skip();
}

void PressableControl::OnSetFocus(wxFocusEvent& event) {
    focused = true;
    Refresh();
    event.Skip();
}

void PressableControl::OnKillFocus(wxFocusEvent& event) {
    // Losing the focus in the middle of a press, by mouse or by a held Space, cancels it without a
    // click.
    pressed = false;
    focused = false;
    Refresh();
    event.Skip();
}

void PressableControl::OnKeyDown(wxKeyEvent& event) {
    // Keys with modifiers, such as Shift+Space or Ctrl+Return, pass on untouched to other
    // handlers.
    if (!IsEnabled() || event.GetModifiers() != wxMOD_NONE) {
        event.Skip();
        return;
    }
    switch (event.GetKeyCode()) {
        case WXK_SPACE:
            // Auto-repeat sends further key-downs while Space is held; the flag keeps them from
            // redrawing, and the press fires once, on release.
            if (!pressed) {
                pressed = true;
                Refresh();
            }
            // Not skipped, so Space does not reach the parent or the dialog.
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            // Return clicks at once, on key down, unlike Space.
            Click();
            return;
        default:
            event.Skip();
    }
}

void PressableControl::OnKeyUp(wxKeyEvent& event) {
    // Clicks only when the press is armed, whether by Space or by a mouse press still held; a
    // Space key-up with nothing armed is passed on.
    if (event.GetKeyCode() == WXK_SPACE && pressed) {
        pressed = false;
        Refresh();
        if (IsEnabled()) {
            Click();
        }
        return;
    }
    event.Skip();
}
