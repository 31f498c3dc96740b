#pragma once

#include <string>

namespace tavo::test {

// Sends the X11 window with this id (decimal) the WM_DELETE_WINDOW request of its window manager's
// close box, on the display that DISPLAY names.
void askToClose(const std::string& window);

}  // namespace tavo::test
