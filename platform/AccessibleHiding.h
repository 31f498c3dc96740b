#pragma once

// Keeping widgets that only repeat a text shown whole elsewhere off the desktop's accessibility bus.
namespace tavo::platform {

// Takes a widget (its toolkit widget handle, wxWindow::GetHandle) off the accessibility bus: its
// container no longer lists it among its children. For the pieces of a text that one of them, or
// another object, presents whole.
void hideFromAccessibilityBus(void* toolkitWidget);

}  // namespace tavo::platform
