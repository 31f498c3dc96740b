#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>

#include "ui/common/PressableControl.h"

// The colour set of a button.
enum class ButtonVariant : int { Primary = 0, Secondary = 1, Danger = 2 };

// from + (to - from) * t per channel, t clamped to [0, 1], truncated toward zero; opaque.
wxColour BlendColour(const wxColour& from, const wxColour& to, double t);

struct ButtonColours {
    wxColour bgNormal, bgHover, bgPressed, bgDisabled;
    wxColour borderNormal, borderHover, borderPressed, borderDisabled;
    wxColour textNormal, textDisabled;
};

// The colours of a variant; any value other than Primary and Secondary is Danger.
ButtonColours ButtonColoursFor(ButtonVariant variant);

// The rounded, flat push button of every dialog. A GTK button cannot be painted by the program, so this
// is a control of its own that behaves as a button (PressableControl); it can be its window's default
// item (Enter in the window clicks it) and answers Escape and the close box when its id is the
// dialog's escape id (or wxID_CANCEL, or the affirmative id, as the toolkit's dialogs resolve them).
class my_wxButton : public PressableControl {
public:
    my_wxButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                const wxString& name = "button");
    ~my_wxButton() override;

    void SetLabel(const wxString& label) override;
    bool AcceptsFocus() const override;
    bool AcceptsFocusFromKeyboard() const override;

    void SetVariant(ButtonVariant newVariant);
    ButtonVariant GetVariant() const { return variant; }
    // Gives up the default-item status and the focus (a danger button must not start as either).
    void Unfocus();
    // Makes this button its top-level window's default item; returns the previous one.
    wxWindow* SetDefault();

    void SetBitmap(const wxBitmap& bitmap);
    wxBitmap GetBitmap() const { return bitmap; }
    void SetBitmapMargins(wxCoord x, wxCoord y);
    wxSize GetBitmapMargins() const { return bitmapMargins; }

    // Paints the button into rect of dc in its current state.
    void Draw(wxDC& dc, const wxRect& rect);

    const ButtonColours& colours() const { return colourSet; }
    bool isHovered() const { return hovered; }

protected:
    void DoEnable(bool enable) override;
    wxSize DoGetBestClientSize() const override;

private:
    void ApplyVariant();
    bool IsDefaultItem() const;
    // Whether Escape or the close box of the dialog resolves to this button.
    bool IsEscapeTarget() const;

    void OnPaint(wxPaintEvent& event);
    void OnEnterWindow(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnWindowCharHook(wxKeyEvent& event);
    void OnWindowClose(wxCloseEvent& event);

    ButtonColours colourSet;
    ButtonVariant variant = ButtonVariant::Primary;
    bool hovered = false;
    int paddingX = 16;
    int paddingY = 10;
    int borderWidth = 2;
    bool unfocusPending = false;

    wxBitmap bitmap;
    wxSize bitmapMargins;
    wxWindow* topLevel = nullptr;
    bool emulatingClose = false;
};
