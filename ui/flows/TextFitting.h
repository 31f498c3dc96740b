#pragma once

#include <wx/font.h>
#include <wx/string.h>
#include <wx/window.h>

// Widths for wrapping the wallet dialog's texts to the room they have.

// The room right of control inside panel, less the margin (both in device-independent pixels); the
// dialog's client width when the panel has none yet; never below minimumDip.
int MeasureWrapWidth(const wxWindow* panel, const wxWindow* dialog, const wxWindow* control, int marginDip,
                     int minimumDip);

// text broken between characters into lines no wider than width pixels in font, as control draws it
// (a character wider than that still gets a line). Unchanged for empty text, no control or width <= 0.
wxString WrapTextToWidth(const wxString& text, int width, wxWindow* control, const wxFont& font);
