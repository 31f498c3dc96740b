/*
 * Creates a button with the given variant, the shared 12 pt weight-600 look and a hand cursor; the
 * parent window owns it.
 */
#include "ui/flows/OnboardingButtons.h"

#include "ui/common/FontLook.h"

my_wxButton* CreateOnboardingButton(wxWindow* parent, int id, const wxString& label, ButtonVariant variant) {
    auto* button = new my_wxButton(parent, id, label);
    button->SetVariant(variant);
    SetFontLook(button, 12, 600);
    button->SetCursor(wxCursor(wxCURSOR_HAND));
    return button;
}
