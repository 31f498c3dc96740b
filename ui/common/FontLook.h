#pragma once

#include <wx/font.h>
#include <wx/window.h>

// Gives window its own default GUI font at pointSize with the numeric weight (400 normal, 600
// semi-bold, 700 bold): how every dialog sets the look of its texts.
void SetFontLook(wxWindow* window, int pointSize, int weight = wxFONTWEIGHT_NORMAL);
