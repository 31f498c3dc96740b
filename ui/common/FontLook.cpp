/*
 * Copies the window's font, sets size and weight, then reapplies it.
 */
#include "ui/common/FontLook.h"

void SetFontLook(wxWindow* window, int pointSize, int weight) {
    wxFont font = window->GetFont();
    font.SetPointSize(pointSize);
    font.SetNumericWeight(weight);
    window->SetFont(font);
}
