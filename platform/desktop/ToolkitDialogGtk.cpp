/*
 * Small GTK helpers over a wx widget handle. Each checks the handle's GTK type first, so that
 * null, or a widget of any other kind, is ignored rather than cast.
 */
#include <gtk/gtk.h>

#include "platform/desktop/ToolkitDialog.h"

namespace tavo::platform {

void cancelNativeDialog(void* gtkWidget) {
    if (gtkWidget != nullptr && GTK_IS_DIALOG(gtkWidget)) {
        gtk_dialog_response(GTK_DIALOG(gtkWidget), GTK_RESPONSE_CANCEL);
    }
}

void keepScrollBarsVisible(void* gtkWidget) {
    if (gtkWidget != nullptr && GTK_IS_SCROLLED_WINDOW(gtkWidget)) {
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(gtkWidget), FALSE);
    }
}

void hideTextCaret(void* gtkWidget) {
    if (gtkWidget == nullptr || !GTK_IS_WIDGET(gtkWidget)) {
        return;
    }
    // A multi-line field is a text view in a scrolling frame.
    GtkWidget* widget = GTK_WIDGET(gtkWidget);
    // The wx handle of a multi-line field is the scrolled window, so the caret setting goes to its
    // child text view.
    if (GTK_IS_SCROLLED_WINDOW(widget)) {
        widget = gtk_bin_get_child(GTK_BIN(widget));
    }
    if (widget != nullptr && GTK_IS_TEXT_VIEW(widget)) {
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(widget), FALSE);
    }
}

bool holdsFocus(void* gtkWidget) {
    if (gtkWidget == nullptr || !GTK_IS_WIDGET(gtkWidget)) {
        return false;
    }
    auto* widget = GTK_WIDGET(gtkWidget);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    // For a widget not placed in a window, the topmost ancestor is a plain widget rather than a
    // GtkWindow, so it cannot hold focus.
    if (!GTK_IS_WINDOW(top)) {
        return false;
    }
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    // gtk_widget_is_ancestor(focus, widget) is true when the focus is a descendant of widget, so a
    // focused child inside it counts too.
    return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

}  // namespace tavo::platform
