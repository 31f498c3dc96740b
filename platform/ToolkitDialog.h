#pragma once

namespace platform {

// Ends a dialog that the native toolkit runs itself (GTK's message dialogs) with its cancel response;
// does nothing for any other widget. gtkWidget is the toolkit window's handle (wxWindow::GetHandle).
void cancelNativeDialog(void* gtkWidget);

}  // namespace platform
