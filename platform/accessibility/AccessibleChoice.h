#pragma once

// How a drop-down choice meets the desktop's accessibility bus.
namespace tavo::platform {

// Shows a drop-down choice (its toolkit widget handle, wxWindow::GetHandle) on the accessibility bus as
// focusable, and as focused while it holds the keyboard focus, with the change announced. The toolkit
// gives the focus to a button inside the choice and tells the bus of neither, so a screen reader stays
// silent when Tab reaches the choice. Call once, right after the choice is created.
void exposeChoiceFocus(void* toolkitChoice);

}  // namespace tavo::platform
