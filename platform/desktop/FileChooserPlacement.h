#pragma once

namespace tavo::platform {

// Gives a native file dialog (its toolkit window handle, wxWindow::GetHandle) this place and size on the
// screen, also when it is shown: the toolkit's file chooser then takes the size it remembers, which may
// be larger than the screen. Does nothing for any other window.
void placeFileChooser(void* toolkitWindow, int x, int y, int width, int height);

}  // namespace tavo::platform
