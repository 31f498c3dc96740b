#pragma once

#include <wx/window.h>

// The window's horizontal DPI over 96, or 1 when the toolkit reports none.
inline double dpiScale(const wxWindow& window) {
    const int dpi = window.GetDPI().x;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}
