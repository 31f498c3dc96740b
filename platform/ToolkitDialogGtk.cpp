/*
 * Runs GTK calls on untyped widget handles, each checked for its type first.
 */
#include <gtk/gtk.h>

#include "platform/ToolkitDialog.h"

namespace platform {

void cancelNativeDialog(void* gtkWidget) {
    if (gtkWidget != nullptr && GTK_IS_DIALOG(gtkWidget)) {
        gtk_dialog_response(GTK_DIALOG(gtkWidget), GTK_RESPONSE_CANCEL);
    }
}

void keepScrollBarsVisible(void* gtkWidget) {
    if (gtkWidget != nullptr && GTK_IS_SCROLLED_WINDOW(gtkWidget)) {
        // With overlay scrolling off, the bars take their own space instead of fading.
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(gtkWidget), FALSE);
    }
}

}  // namespace platform
