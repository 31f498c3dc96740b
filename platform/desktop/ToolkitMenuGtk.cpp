#include <gtk/gtk.h>

#include "platform/desktop/ToolkitMenu.h"

namespace tavo::platform {
namespace {

using Action = std::function<void()>;

void activated(GtkMenuItem* item, gpointer data) {
    // Choosing a radio item also activates the one it unchecks; that one is not chosen.
    if (GTK_IS_CHECK_MENU_ITEM(item) && !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        return;
    }
    // A copy: the action may end the menu, and with it the widget that holds the original.
    Action action = *static_cast<Action*>(data);
    action();
}

void release(gpointer data, GClosure*) { delete static_cast<Action*>(data); }

}  // namespace

void onMenuItemChosen(void* gtkMenuItem, std::function<void()> action) {
    if (gtkMenuItem == nullptr || !GTK_IS_MENU_ITEM(gtkMenuItem)) {
        return;
    }
    g_signal_connect_data(gtkMenuItem, "activate", G_CALLBACK(activated), new Action(std::move(action)), release,
                          GConnectFlags(0));
}

}  // namespace tavo::platform
