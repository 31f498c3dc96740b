#pragma once

#include <wx/colour.h>
#include <wx/window.h>

// The background colour that window shows: its own when set, else that of the nearest ancestor
// that set one (a child without a colour of its own is painted with its parent's), else the
// toolkit's default for window.
wxColour ShownBackgroundColour(const wxWindow* window);
