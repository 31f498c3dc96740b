#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavo::platform {

// The two ways a desktop shows a program's notification-area icon.
enum class NotificationAreaForm {
    // The toolkit's own icon (wxTaskBarIcon), embedded by an X11 tray host (XEmbed).
    XEmbed,
    // An item registered with the StatusNotifierWatcher of the session bus, its menu exported over D-Bus.
    StatusNotifierItem,
};

struct NotificationAreaChoice {
    NotificationAreaForm form;
    std::string reason;  // what was found, for the log
};

// Decided once, at start-up: a StatusNotifierItem where a watcher with a registered host is on the
// session bus and the item's library loads, else the toolkit's icon (which an X11 tray started later
// still embeds). No bus is started to find out.
NotificationAreaChoice chooseNotificationArea();

// Loads the StatusNotifierItem's library, once; false with the loader's reason when it cannot.
bool statusNotifierIconAvailable(std::string& whyNot);

// The icon as a StatusNotifierItem, registered with the watcher while this lives. Throws
// std::runtime_error when its library cannot be loaded.
class StatusNotifierIcon {
public:
    // id names the item on the bus (letters and digits).
    explicit StatusNotifierIcon(const std::string& id);
    ~StatusNotifierIcon();
    StatusNotifierIcon(const StatusNotifierIcon&) = delete;
    StatusNotifierIcon& operator=(const StatusNotifierIcon&) = delete;

    // The picture (PNG bytes) and the text hosts show over it. False when the picture cannot be
    // handed over (the item keeps the one it had).
    bool setIcon(std::string_view png, const std::string& tooltip);

    // The toolkit's menu (a GtkMenu) that the host shows: choosing an entry there activates the GTK
    // item, as a click in the shown menu does. activateItem (a GtkMenuItem of that menu, or null) is
    // activated by the host's activate action where it offers one. The item holds its own reference
    // to both until the next setMenu, so the caller may destroy the previous menu after this call.
    void setMenu(void* gtkMenu, void* activateItem);

private:
    struct Indicator;
    std::unique_ptr<Indicator> indicator_;
};

}  // namespace tavo::platform
