#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"

namespace tavo::test {

// The configuration of a bus of a test's own: only what a session bus needs for the test, no
// activatable services, every name may be owned.
extern const char kPrivateBusConfig[];

// A D-Bus session bus of the test's own (dbus-daemon, no service activation), named by
// DBUS_SESSION_BUS_ADDRESS while it lives, so that programs the test starts use it too.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::optional<std::string> previous_;
};

// One entry of an item's menu as a host reads it over com.canonical.dbusmenu.
struct ExportedMenuEntry {
    int id = 0;
    std::string label;
    bool separator = false;
    bool enabled = true;
    bool radio = false;
    bool checked = false;
    std::vector<ExportedMenuEntry> children;
};

// The entries as "label" (separators "-"), "*" on checked items, "!" on disabled ones, submenus in
// brackets.
std::string describe(const std::vector<ExportedMenuEntry>& entries);

// The entry reached through these labels (a submenu's, then its item's), if any.
const ExportedMenuEntry* findEntry(const std::vector<ExportedMenuEntry>& entries,
                                   const std::vector<std::string>& labels);

// A desktop's notification area as far as the protocol goes: owns org.kde.StatusNotifierWatcher on
// the session bus with a host registered, records the items that register, and reads and drives
// them as a host does. It serves the bus on a thread of its own; its calls to an item block, so they
// must not come from the thread that serves that item.
class StatusNotifierWatcher {
public:
    struct Item {
        std::string service;
        std::string path;
    };

    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // The first item that registered, waiting for it up to the limit.
    std::optional<Item> waitForItem(std::chrono::milliseconds limit = kProgramWait);

    // A string (or object path) property of the item; empty when it cannot be read.
    std::string property(const Item& item, const std::string& name);

    // The item's menu (its Menu property), read whole; empty when it cannot be read.
    std::vector<ExportedMenuEntry> menu(const Item& item);

    // Chooses the menu entry, as a click in the host's menu does; whether the item took the click.
    bool click(const Item& item, int entryId);

    // The host's activate action besides showing the menu (the middle click of most hosts).
    bool secondaryActivate(const Item& item);

private:
    void serve();
    static void onMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError**, gpointer self);

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Item> items_;
};

}  // namespace tavo::test
