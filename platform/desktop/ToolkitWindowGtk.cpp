#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/desktop/WindowFocus.h"

namespace tavo::platform {

WindowHandle windowHandleOf(void* toolkitWidget) {
#ifdef GDK_WINDOWING_X11
    if (toolkitWidget == nullptr || !GTK_IS_WIDGET(toolkitWidget)) {
        return 0;
    }
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(toolkitWidget));
    // The desktop window exists once the widget is realized; a window about to be shown may not be yet.
    if (!gtk_widget_get_realized(top)) {
        gtk_widget_realize(top);
    }
    GdkWindow* window = gtk_widget_get_window(top);
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) {
        return 0;
    }
    return gdk_x11_window_get_xid(window);
#else
    (void)toolkitWidget;
    return 0;
#endif
}

}  // namespace tavo::platform
