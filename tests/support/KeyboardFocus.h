#pragma once

// Where the keyboard focus of a window is, as the toolkit keeps it: independent of which window has
// the display's keyboard, which the tests running in parallel on the same display share.
namespace tavo::test {

// Whether the native widget is the focused control of its window (whichever window has the display's
// keyboard).
bool hasKeyboardFocus(void* widget);

}  // namespace tavo::test
