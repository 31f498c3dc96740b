/*
 * Asks GTK whether the given GtkWidget is its window's focus widget.
 */
#include "tests/support/KeyboardFocus.h"

#include <gtk/gtk.h>

namespace tavo::test {

bool hasKeyboardFocus(void* widget) { return gtk_widget_is_focus(GTK_WIDGET(widget)); }

}  // namespace tavo::test
