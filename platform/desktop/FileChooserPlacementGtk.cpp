/*
 * Gives a GTK file chooser its place and size twice: at once, and again after every map, when the
 * chooser's own handler has just resized it to its remembered size. The Placement is shared with
 * the signal, which frees it when the handler goes away with the dialog.
 */
#include <gtk/gtk.h>

#include "platform/desktop/FileChooserPlacement.h"

namespace tavo::platform {
namespace {

struct Placement {
    int x, y, width, height;
};

void apply(GtkWindow* window, const Placement& place) {
    gtk_window_move(window, place.x, place.y);
    gtk_window_resize(window, place.width, place.height);
}

void reapply(GtkWidget* window, gpointer place) { apply(GTK_WINDOW(window), *static_cast<Placement*>(place)); }

void freePlacement(gpointer place, GClosure*) { delete static_cast<Placement*>(place); }

}  // namespace

void placeFileChooser(void* toolkitWindow, int x, int y, int width, int height) {
    if (toolkitWindow == nullptr || !GTK_IS_FILE_CHOOSER_DIALOG(toolkitWindow)) {
        return;
    }
    // On the heap because it must outlive this call. freePlacement, the connection's destroy
    // notify, deletes it.
    auto* place = new Placement{x, y, width, height};
    apply(GTK_WINDOW(toolkitWindow), *place);
    // After the chooser's own handler, which resizes it to the remembered size.
    g_signal_connect_data(toolkitWindow, "map", G_CALLBACK(reapply), place, freePlacement, G_CONNECT_AFTER);
}

}  // namespace tavo::platform
