#include <gio/gio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <string>

#include "platform/desktop/NotificationArea.h"
#include "platform/io/SessionBus.h"

namespace tavo::platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// A watcher that does not answer within this is as good as none; start-up goes on. Generous: at the
// start of a session the desktop's watcher starts beside everything else and may be slow to answer,
// and a wrong "none" leaves a desktop without an X11 tray with no icon at all.
constexpr gint kWatcherTimeoutMs = 5000;

// Whether a watcher is on the session bus with a host that shows its items; why not otherwise.
bool watcherWithHost(std::string& whyNot) {
    if (!tavo::platform::sessionBusAnnounced()) {
        whyNot = "no session bus";
        return false;
    }
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        whyNot = std::string("session bus not reachable: ") + error->message;
        return false;
    }
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        whyNot = std::string("no StatusNotifierWatcher: ") + error->message;
        return false;
    }
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || !g_variant_get_boolean(value)) {
        whyNot = "the StatusNotifierWatcher has no host";
        return false;
    }
    return true;
}

bool x11TrayPresent() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    Display* x11 = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x11));
    return XGetSelectionOwner(x11, XInternAtom(x11, selection.c_str(), False)) != None;
#else
    return false;
#endif
}

}  // namespace

NotificationAreaChoice chooseNotificationArea() {
    std::string whyNot;
    if (watcherWithHost(whyNot)) {
        std::string loadError;
        if (statusNotifierIconAvailable(loadError)) {
            return {NotificationAreaForm::StatusNotifierItem,
                    "StatusNotifierItem (a StatusNotifierWatcher with a host is on the session bus)"};
        }
        whyNot = "a StatusNotifierWatcher with a host, but " + loadError;
    }
    return {NotificationAreaForm::XEmbed, "XEmbed tray icon (" + whyNot + "; " +
                                              (x11TrayPresent() ? "an X11 tray is present" : "no X11 tray yet") +
                                              ")"};
}

}  // namespace tavo::platform
