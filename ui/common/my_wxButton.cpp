/*
 * Draws the program's rounded push button in one of three colour sets and gives it the keyboard
 * duties of a native dialog button. Each button hooks its top-level window's char-hook and close
 * events: Escape or the close box clicks the button chosen by the dialog's escape id, and Enter
 * clicks the default item unless the focus is on a control that uses Enter itself. Colours come
 * from ButtonColoursFor and the button state: pressed over hovered over normal, with disabled
 * overriding all. The destructor undoes the bindings and clears the default-item pointers.
 */
#include "ui/common/my_wxButton.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace {

const wxColour kBlack(0, 0, 0);
const wxColour kWhite(255, 255, 255);

// Null when the button is in no top-level window, or when that window is not a wxTopLevelWindow.
wxTopLevelWindow* topLevelOf(const wxWindow* window) {
    return dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(const_cast<wxWindow*>(window)));
}

wxWindow* currentDefaultItem(const wxTopLevelWindow* window) {
    // A temporary default item, when one is set, comes before the permanent one.
    wxWindow* temporary = window->GetTmpDefaultItem();
    return temporary != nullptr ? temporary : window->GetDefaultItem();
}

// A hidden or disabled button never counts, so Escape falls back to the affirmative id and Enter
// does nothing.
bool isUsableButton(const wxWindow* window) {
    return window != nullptr && window->IsEnabled() && window->IsShown() &&
           (dynamic_cast<const my_wxButton*>(window) != nullptr || dynamic_cast<const wxButton*>(window) != nullptr);
}

// Controls that use Enter themselves, so it must not reach the default item.
bool usesEnter(const wxWindow* window) {
    if (window == nullptr) {
        return false;
    }
    if (dynamic_cast<const PressableControl*>(window) != nullptr) {
        return true;
    }
    // Every PressableControl counts, this button included, so Return on a focused button clicks
    // that button rather than the default item. A text control counts with either
    // wxTE_PROCESS_ENTER or wxTE_MULTILINE, since HasFlag tests for any bit of the mask.
    return dynamic_cast<const wxTextCtrl*>(window) != nullptr && window->HasFlag(wxTE_PROCESS_ENTER | wxTE_MULTILINE);
}

}  // namespace

wxColour BlendColour(const wxColour& from, const wxColour& to, double t) {
    // t is clamped to 0..1 and each channel moves linearly and is truncated, so 200 toward 0 at
    // 0.35 gives 130; alpha is always opaque.
    t = std::clamp(t, 0.0, 1.0);
    auto channel = [t](unsigned char a, unsigned char b) {
        return static_cast<unsigned char>(a + (static_cast<double>(b) - a) * t);
    };
    return wxColour(channel(from.Red(), to.Red()), channel(from.Green(), to.Green()), channel(from.Blue(), to.Blue()),
                    255);
}

namespace {

// Primary and Danger: white text on a filled background whose borders are that background darkened.
ButtonColours filledColours(const wxColour& normal, const wxColour& hover, const wxColour& pressed,
                            const wxColour& disabled, double darken) {
    ButtonColours c;
    c.bgNormal = normal;
    c.bgHover = hover;
    c.bgPressed = pressed;
    c.bgDisabled = disabled;
    // Borders are the background darkened toward black: Primary's normal 15,108,189 at 0.10 gives
    // 13,97,170.
    c.borderNormal = BlendColour(normal, kBlack, darken);
    c.borderHover = BlendColour(hover, kBlack, darken);
    // The pressed border always darkens by 0.15, whatever darken the variant passes.
    c.borderPressed = BlendColour(pressed, kBlack, 0.15);
    c.borderDisabled = wxColour(170, 170, 170);
    c.textNormal = wxColour(255, 255, 255);
    c.textDisabled = wxColour(235, 235, 235);
    return c;
}

}  // namespace

ButtonColours ButtonColoursFor(ButtonVariant variant) {
    switch (variant) {
        case ButtonVariant::Primary:
            return filledColours(wxColour(15, 108, 189), wxColour(12, 96, 168), wxColour(9, 80, 145),
                                 wxColour(190, 190, 190), 0.10);
        case ButtonVariant::Secondary: {
            ButtonColours c;
            c.bgNormal = wxColour(255, 255, 255);
            c.bgHover = wxColour(245, 248, 255);
            c.bgPressed = wxColour(230, 235, 245);
            c.bgDisabled = wxColour(248, 248, 248);
            c.borderNormal = wxColour(190, 205, 225);
            c.borderHover = wxColour(160, 190, 220);
            c.borderPressed = wxColour(150, 175, 205);
            c.borderDisabled = wxColour(215, 215, 215);
            c.textNormal = wxColour(15, 108, 189);
            c.textDisabled = wxColour(180, 180, 180);
            return c;
        }
        // Any variant other than Primary and Secondary gets the red filled colours.
        default:
            return filledColours(wxColour(196, 47, 47), wxColour(172, 38, 38), wxColour(145, 32, 32),
                                 wxColour(200, 200, 200), 0.12);
    }
}

my_wxButton::my_wxButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint&, const wxSize&, long,
                         const wxValidator&, const wxString& name)
    : PressableControl(parent, id, label, name, tavo::platform::AccessibleRole::PushButton) {
    // Theme drawing is off, so every pixel of the button comes from OnPaint and Draw.
    SetThemeEnabled(false);
    SetCursor(wxCursor(wxCURSOR_HAND));
    ApplyVariant();
    // The initial size is the best size that DoGetBestClientSize computes from the label and
    // bitmap.
    SetInitialSize();

    Bind(wxEVT_PAINT, &my_wxButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &my_wxButton::OnEnterWindow, this);
    Bind(wxEVT_LEAVE_WINDOW, &my_wxButton::OnLeaveWindow, this);
    Bind(wxEVT_ERASE_BACKGROUND, &my_wxButton::OnEraseBackground, this);

    // Stored once, so the destructor unbinds from the same window it bound to.
    topLevel = wxGetTopLevelParent(this);
    if (topLevel != nullptr && topLevel != this) {
        // Each button binds its own handlers on the window, so every button of a dialog sees
        // Escape, Enter and the close box; only the escape target or the default item acts, and
        // the others skip the event on.
        topLevel->Bind(wxEVT_CHAR_HOOK, &my_wxButton::OnWindowCharHook, this);
        topLevel->Bind(wxEVT_CLOSE_WINDOW, &my_wxButton::OnWindowClose, this);
    }
}

my_wxButton::~my_wxButton() {
    // Unbound first, so no key or close event can reach a button that is being destroyed.
    if (topLevel != nullptr && topLevel != this) {
        topLevel->Unbind(wxEVT_CHAR_HOOK, &my_wxButton::OnWindowCharHook, this);
        topLevel->Unbind(wxEVT_CLOSE_WINDOW, &my_wxButton::OnWindowClose, this);
        if (auto* window = dynamic_cast<wxTopLevelWindow*>(topLevel)) {
            // Cleared so that neither of the window's default-item pointers is left pointing at
            // the destroyed button.
            if (window->GetTmpDefaultItem() == this) {
                window->SetTmpDefaultItem(nullptr);
            }
            if (window->GetDefaultItem() == this) {
                window->SetDefaultItem(nullptr);
            }
        }
    }
}

void my_wxButton::SetLabel(const wxString& label) { PressableControl::SetLabel(label); }

// While an Unfocus is pending, the button refuses the focus, so focus moves and Tab skip it until
// the queued step has run.
bool my_wxButton::AcceptsFocus() const { return !unfocusPending; }

bool my_wxButton::AcceptsFocusFromKeyboard() const {
    return !unfocusPending && PressableControl::AcceptsFocusFromKeyboard();
}

void my_wxButton::DoEnable(bool enable) {
    if (!enable) {
        // A disabled button forgets hover, and the base forgets any press, because OnLeaveWindow
        // ignores a disabled button and would leave them set.
        hovered = false;
    }
    PressableControl::DoEnable(enable);
}

void my_wxButton::ApplyVariant() { colourSet = ButtonColoursFor(variant); }

void my_wxButton::SetVariant(ButtonVariant newVariant) {
    if (newVariant == variant) {
        return;
    }
    variant = newVariant;
    ApplyVariant();
    // Only a change to a variant other than Primary or Secondary gives up the focus and the
    // default-item role, so Enter cannot click that button.
    if (variant != ButtonVariant::Primary && variant != ButtonVariant::Secondary) {
        Unfocus();
    }
    Refresh();
}

void my_wxButton::Unfocus() {
    unfocusPending = true;
    // Deferred until the current event is done; the pending flag keeps the focus off the button in
    // the meantime.
    CallAfter([this] {
        if (auto* window = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this))) {
            // Drops both the temporary and the permanent default item, so Enter no longer clicks
            // this button.
            if (currentDefaultItem(window) == this) {
                window->SetTmpDefaultItem(nullptr);
                window->SetDefaultItem(nullptr);
            }
            wxWindow* next = nullptr;
            // Only the top-level window's direct children are searched, in child order; when none
            // takes the focus, the window itself does.
            for (wxWindow* child : window->GetChildren()) {
                if (child != this && child->IsShown() && child->IsEnabled() &&
                    (child->AcceptsFocus() || child->AcceptsFocusFromKeyboard())) {
                    next = child;
                    break;
                }
            }
            (next != nullptr ? next : static_cast<wxWindow*>(window))->SetFocus();
        } else if (GetParent() != nullptr) {
            GetParent()->SetFocus();
        }
        // Cleared here whatever focus events arrive, so the button draws without its ring or
        // press.
        focused = false;
        pressed = false;
        unfocusPending = false;
        Refresh();
    });
}

wxWindow* my_wxButton::SetDefault() {
    auto* window = topLevelOf(this);
    if (window == nullptr) {
        return nullptr;
    }
    // SetDefaultItem returns the old item, which is repainted so that it loses the lighter default
    // border.
    wxWindow* previous = window->SetDefaultItem(this);
    if (previous != nullptr && previous != this) {
        previous->Refresh();
    }
    Refresh();
    return previous;
}

void my_wxButton::SetBitmap(const wxBitmap& newBitmap) {
    bitmap = newBitmap;
    InvalidateBestSize();
    Refresh();
}

void my_wxButton::SetBitmapMargins(wxCoord x, wxCoord y) {
    bitmapMargins = wxSize(x, y);
    InvalidateBestSize();
    Refresh();
}

bool my_wxButton::IsDefaultItem() const {
    const auto* window = topLevelOf(this);
    return window != nullptr && currentDefaultItem(window) == this;
}

// Follows the toolkit's escape-id rule: wxID_NONE means no target, and wxID_ANY means the Cancel
// button when it is usable, else the affirmative id. A dialog whose Cancel button is disabled and
// whose affirmative id is wxID_OK therefore has Escape click its OK button.
bool my_wxButton::IsEscapeTarget() const {
    const auto* dialog = dynamic_cast<wxDialog*>(topLevel);
    if (dialog == nullptr) {
        return false;
    }
    int id = dialog->GetEscapeId();
    if (id == wxID_NONE) {
        return false;
    }
    if (id == wxID_ANY) {
        id = isUsableButton(dialog->FindWindow(wxID_CANCEL)) ? wxID_CANCEL : dialog->GetAffirmativeId();
    }
    // FindWindow returns the first window with that id, so only that one button can be the target.
    return dialog->FindWindow(id) == this && isUsableButton(this);
}

wxSize my_wxButton::DoGetBestClientSize() const {
    wxClientDC dc(const_cast<my_wxButton*>(this));
    dc.SetFont(GetFont());
    const wxString label = GetLabel();
    const wxSize text = label.empty() ? wxSize() : dc.GetTextExtent(label);
    const wxSize image = bitmap.IsOk() ? bitmap.GetSize() : wxSize();
    // Content width is picture plus margin plus text, the margin counting only when both are
    // present; with padding added, the width never falls below 80 DIP.
    int width = image.x + text.x;
    if (bitmap.IsOk() && !label.empty()) {
        width += bitmapMargins.x;
    }
    int height = std::max(text.y, image.y);
    if (height == 0) {
        // A button with neither label nor picture still gets a content height of 16 DIP.
        height = FromDIP(16);
    }
    return wxSize(std::max(width + 2 * paddingX, FromDIP(80)), height + 2 * paddingY);
}

void my_wxButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    wxColour background = GetBackgroundColour();
    // The area around the rounded shape takes the parent's colour, so the corners blend into the
    // panel behind.
    if (GetParent() != nullptr && GetParent()->GetBackgroundColour().IsOk()) {
        background = GetParent()->GetBackgroundColour();
    }
    dc.SetBackground(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.Clear();
    Draw(dc, wxRect(wxPoint(0, 0), GetClientSize()));
}

void my_wxButton::Draw(wxDC& dc, const wxRect& rect) {
    const double radius = FromDIP(6);
    wxColour bg = colourSet.bgNormal;
    wxColour border = colourSet.borderNormal;
    wxColour text = colourSet.textNormal;
    if (IsEnabled()) {
        if (pressed) {
            bg = colourSet.bgPressed;
            border = colourSet.borderPressed;
        } else if (hovered) {
            bg = colourSet.bgHover;
            border = colourSet.borderHover;
        }
    } else {
        bg = colourSet.bgDisabled;
        border = colourSet.borderDisabled;
        text = colourSet.textDisabled;
    }
    // The default item's border is blended 35% toward white, so Primary's normal border 13,97,170
    // becomes 97,152,199.
    if (IsEnabled() && IsDefaultItem()) {
        border = BlendColour(border, kWhite, 0.35);
    }

    // The border is at least one pixel wide at any DPI.
    dc.SetPen(wxPen(border, std::max(1, FromDIP(borderWidth)), wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(bg, wxBRUSHSTYLE_SOLID));
    dc.DrawRoundedRectangle(rect, radius);

    dc.SetFont(GetFont());
    dc.SetTextForeground(text);
    const wxString label = GetLabel();
    wxCoord tw = 0;
    wxCoord th = 0;
    if (!label.empty()) {
        dc.GetTextExtent(label, &tw, &th);
    }
    const bool hasBitmap = bitmap.IsOk();
    const int bw = hasBitmap ? bitmap.GetWidth() : 0;
    const int bh = hasBitmap ? bitmap.GetHeight() : 0;
    int cw = bw + tw;
    if (hasBitmap && !label.empty()) {
        cw += bitmapMargins.x;
    }
    int ch = std::max(th, bh);
    if (ch == 0) {
        ch = FromDIP(16);
    }
    // Content is centred inside the padded rect; integer division drops the odd pixel of slack.
    int x = rect.x + paddingX + (rect.width - 2 * paddingX - cw) / 2;
    const int y = rect.y + paddingY + (rect.height - 2 * paddingY - ch) / 2;
    if (hasBitmap) {
        // Picture and text are each centred vertically within the content height; the bitmap is
        // drawn with its mask.
        dc.DrawBitmap(bitmap, x, y + (ch - bh) / 2, true);
        x += bw;
        if (!label.empty()) {
            x += bitmapMargins.x;
        }
    }
    if (!label.empty()) {
        dc.DrawText(label, x, y + (ch - th) / 2);
    }

    if (focused && IsEnabled()) {
        // The ring takes the text colour, so it shows on the filled variants as well as on the
        // white one.
        DrawFocusRing(dc, rect, radius, text);
    }
}

void my_wxButton::OnEnterWindow(wxMouseEvent& event) {
    if (IsEnabled() && !hovered) {
        hovered = true;
        Refresh();
    }
    event.Skip();
}

void my_wxButton::OnLeaveWindow(wxMouseEvent& event) {
    // Leaving while pressed cancels the press, so releasing outside gives no click.
    if (IsEnabled() && (hovered || pressed)) {
        hovered = false;
        CancelPress();
        Refresh();
    }
    event.Skip();
}

// Erasing is suppressed, since the buffered paint covers every pixel.
void my_wxButton::OnEraseBackground(wxEraseEvent&) {}

void my_wxButton::OnWindowCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const bool plain = event.GetModifiers() == wxMOD_NONE;
    // Only the button that IsEscapeTarget picks clicks; returning without Skip keeps Escape from
    // other handlers.
    if (plain && key == WXK_ESCAPE && IsEscapeTarget()) {
        Click();
        return;
    }
    // Enter clicks the default item only when it is usable and the focus is not on a control that
    // uses Enter; with a focused PressableControl, that control's own key handler takes Return
    // instead.
    if (plain && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && IsDefaultItem() && isUsableButton(this) &&
        !usesEnter(wxWindow::FindFocus())) {
        Click();
        return;
    }
    // Keys not handled here go on to the other buttons' hooks and then to the focused control.
    event.Skip();
}

void my_wxButton::OnWindowClose(wxCloseEvent& event) {
    // The close box clicks the dialog's escape button, as the toolkit does for its native buttons; a
    // button handler that closes the dialog again gets the default handling.
    if (!emulatingClose && event.CanVeto() && IsEscapeTarget()) {
        emulatingClose = true;
        Click();
        emulatingClose = false;
        return;
    }
    event.Skip();
}
