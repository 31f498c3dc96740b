#pragma once

class wxWindow;

namespace tavo::test {

// Presses and releases a scrolling key (a wxKeyCode: Up, Down, Page Up/Down, Home, End) in the
// top-level window of `window`, through the toolkit's own dispatch of key events, so that it
// reaches the control that has the focus within that window. Unlike a key of the display's keyboard, it
// cannot land in another window: tests side by side on one display take the display's focus from one
// another whenever they show a dialog.
void dispatchKey(wxWindow& window, int key);

}  // namespace tavo::test
