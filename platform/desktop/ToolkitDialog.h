#pragma once

namespace tavo::platform {

// Ends a dialog that the native toolkit runs itself (GTK's message dialogs) with its cancel response;
// does nothing for any other widget. gtkWidget is the toolkit window's handle (wxWindow::GetHandle).
void cancelNativeDialog(void* gtkWidget);

// Keeps the scroll bars of a scrolling window drawn while its content overflows, instead of the
// overlay bars that appear only under the pointer; does nothing for a window that does not scroll.
void keepScrollBarsVisible(void* gtkWidget);

// Keeps a read-only text field from drawing a caret when it has the focus: nothing there is edited.
void hideTextCaret(void* gtkWidget);

// Whether gtkWidget, or a widget inside it, is the focused control of its window, whether or not that
// window has the display's keyboard.
bool holdsFocus(void* gtkWidget);

}  // namespace tavo::platform
