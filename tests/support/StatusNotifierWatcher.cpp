/*
 * Runs a D-Bus side of a desktop tray for tests. PrivateSessionBus starts a dbus-daemon and points
 * DBUS_SESSION_BUS_ADDRESS at it, so it must exist before StatusNotifierWatcher, whose constructor
 * reads that variable. The watcher serves its object on a private connection from its own thread
 * and main context, and that thread appends registering items to items_ under mutex_. The test
 * thread reads items_ through waitForItem and sends blocking calls to items through call(). Menu
 * layouts are parsed by entryOf into ExportedMenuEntry trees, which describe flattens to text and
 * findEntry walks by labels.
 */
#include "tests/support/StatusNotifierWatcher.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/ProgramLog.h"
#include "tests/support/TestHome.h"

namespace tavo::test {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The program answers a call from its main loop, which a loaded machine can hold up for long.
constexpr gint kCallTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(kProgramWait).count();

// Only the methods and properties described here reach onMethodCall and onGetProperty, and every
// method takes exactly one string, which onMethodCall relies on.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// The reply of a call, or null (the error ignored: the callers report what they miss).
GVariant* call(GDBusConnection* bus, const std::string& service, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const GVariantType* replyType) {
    // A null result covers errors, timeouts and replies not matching replyType. The floating
    // parameters are consumed by the call.
    return g_dbus_connection_call_sync(bus, service.c_str(), path.c_str(), interface, method, parameters, replyType,
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
}

// The entry of one layout node, or nothing for a hidden one.
std::optional<ExportedMenuEntry> entryOf(GVariant* layout) {
    ExportedMenuEntry entry;
    g_autoptr(GVariant) properties = nullptr;
    g_autoptr(GVariant) children = nullptr;
    // Each child in av is a variant boxing another (ia{sv}av) node, unboxed in the loop below.
    g_variant_get(layout, "(i@a{sv}@av)", &entry.id, &properties, &children);
    gboolean visible = TRUE;
    // A property the item leaves out keeps the default set just before it, so a node without
    // "visible" is shown.
    g_variant_lookup(properties, "visible", "b", &visible);
    if (!visible) {
        return std::nullopt;
    }
    const char* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text)) {
        entry.label = text;
    }
    if (g_variant_lookup(properties, "type", "&s", &text)) {
        entry.separator = std::string(text) == "separator";
    }
    gboolean enabled = TRUE;
    g_variant_lookup(properties, "enabled", "b", &enabled);
    entry.enabled = enabled;
    if (g_variant_lookup(properties, "toggle-type", "&s", &text)) {
        entry.radio = std::string(text) == "radio";
    }
    gint32 state = 0;
    // Only toggle-state 1 counts as checked: 0, -1 and an absent value all leave it unchecked.
    g_variant_lookup(properties, "toggle-state", "i", &state);
    entry.checked = state == 1;
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    // Each value returned here is a new reference, released by boxed at the end of the iteration.
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
        g_autoptr(GVariant) boxed = child;
        g_autoptr(GVariant) node = g_variant_get_variant(boxed);
        // A hidden child is dropped together with its whole subtree.
        if (std::optional<ExportedMenuEntry> sub = entryOf(node)) {
            entry.children.push_back(std::move(*sub));
        }
    }
    return entry;
}

}  // namespace

// The bus listens on a new socket under /tmp and names no service folders, so nothing is
// activated, and its policy lets any client send anywhere and own any name.
const char kPrivateBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

PrivateSessionBus::PrivateSessionBus() {
    const std::string config = (testHome() / "session-bus.conf").string();
    // Lives in the running test's home, so the bus can only be made while a test runs; testHome()
    // throws otherwise.
    std::ofstream(config) << kPrivateBusConfig;
    std::string address;
    // dbus-daemon writes its address to descriptor 3; an empty address means it never announced
    // one.
    daemon_ = startAnnouncing(
        {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=3"}, address);
    if (address.empty()) {
        throw std::runtime_error("dbus-daemon did not start");
    }
    // Kept so the destructor can put back the caller's bus.
    if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        previous_ = before;
    }
    // Overwritten so that any program started from now on, and GLib's shared session connection,
    // reach this bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    // GLib raises SIGTERM in a process whose shared session-bus connection the bus closes: the cases of
    // a test program share its process, so the connection that this bus's case made must let it go.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
    if (previous_) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// For example, entries Open, a separator and Mode with children A (checked) and B (disabled) give
// "Open - Mode[A* B!]".
std::string describe(const std::vector<ExportedMenuEntry>& entries) {
    std::string text;
    for (const ExportedMenuEntry& entry : entries) {
        if (!text.empty()) text += " ";
        if (entry.separator) {
            text += "-";
            continue;
        }
        text += entry.label;
        if (entry.checked) text += "*";
        if (!entry.enabled) text += "!";
        if (!entry.children.empty()) text += "[" + describe(entry.children) + "]";
    }
    return text;
}

// Each level takes the first entry with the label. For labels {"Mode","B"} it returns B inside
// Mode, and an empty label list returns null. The pointer is into entries and stays valid only
// while they are unchanged.
const ExportedMenuEntry* findEntry(const std::vector<ExportedMenuEntry>& entries,
                                   const std::vector<std::string>& labels) {
    const std::vector<ExportedMenuEntry>* level = &entries;
    const ExportedMenuEntry* found = nullptr;
    for (const std::string& label : labels) {
        found = nullptr;
        for (const ExportedMenuEntry& entry : *level) {
            if (entry.label == label) {
                found = &entry;
                break;
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
        level = &found->children;
    }
    return found;
}

// context_ is built before loop_ because the header declares it first, and loop_ is created on it.
StatusNotifierWatcher::StatusNotifierWatcher() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) {
        throw std::runtime_error("no session bus");
    }
    // Method calls are served in the context that is the thread default when the object is registered.
    g_main_context_push_thread_default(context_);
    // A connection of its own rather than the shared one, so its dispatch follows the context
    // pushed above. The message-bus flag makes it register with the daemon and get a unique name.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_ != nullptr) {
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        // Static because the registration keeps the pointer for its whole life.
        static const GDBusInterfaceVTable vtable{&StatusNotifierWatcher::onMethodCall,
                                                 &StatusNotifierWatcher::onGetProperty, nullptr, {}};
        registration_ =
            g_dbus_connection_register_object(bus_, kWatcherPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    }
    g_main_context_pop_thread_default(context_);
    // Stays 0 both when the connection failed and when registration failed.
    if (registration_ == 0) {
        throw std::runtime_error("cannot serve the watcher");
    }
    // The loop runs before the name is claimed, so items that call the watcher once the name is
    // owned are answered.
    thread_ = std::thread([this] { serve(); });
    g_autoptr(GVariant) owned = call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "RequestName", g_variant_new("(su)", kWatcherName, 0u), G_VARIANT_TYPE("(u)"));
    if (owned == nullptr) {
        throw std::runtime_error("cannot own the watcher's name");
    }
}

// The serving thread is stopped and joined before unregistering, so no callback can run on this
// object afterwards.
StatusNotifierWatcher::~StatusNotifierWatcher() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_dbus_connection_unregister_object(bus_, registration_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void StatusNotifierWatcher::serve() {
    // The loop serves context_ only while it is this thread's default.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
}

void StatusNotifierWatcher::onMethodCall(GDBusConnection* bus, const char* sender, const char*, const char*,
                                         const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                         gpointer self) {
    auto& watcher = *static_cast<StatusNotifierWatcher*>(self);
    const char* argument = nullptr;
    g_variant_get(parameters, "(&s)", &argument);
    // Other methods, RegisterStatusNotifierHost among them, are accepted with an empty reply and
    // nothing recorded.
    if (std::string(method) == "RegisterStatusNotifierItem") {
        // The argument is the item's object path on the caller's connection, or a bus name.
        Item item = argument[0] == '/' ? Item{sender, argument} : Item{argument, "/StatusNotifierItem"};
        g_dbus_connection_emit_signal(bus, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", (item.service + item.path).c_str()), nullptr);
        // items_ is read by the test thread in waitForItem and by property reads, hence the lock.
        std::lock_guard lock(watcher.mutex_);
        watcher.items_.push_back(std::move(item));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierWatcher::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                               const char* name, GError**, gpointer self) {
    auto& watcher = *static_cast<StatusNotifierWatcher*>(self);
    const std::string property = name;
    // Fixed answers that tell items a host is present.
    if (property == "IsStatusNotifierHostRegistered") {
        return g_variant_new_boolean(TRUE);
    }
    if (property == "ProtocolVersion") {
        return g_variant_new_int32(0);
    }
    // Any other property name is answered as RegisteredStatusNotifierItems, each item as service
    // and path run together, e.g. ":1.7/tray".
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    std::lock_guard lock(watcher.mutex_);
    for (const Item& item : watcher.items_) {
        g_variant_builder_add(&names, "s", (item.service + item.path).c_str());
    }
    return g_variant_builder_end(&names);
}

std::optional<StatusNotifierWatcher::Item> StatusNotifierWatcher::waitForItem(std::chrono::milliseconds limit) {
    // Checks at least once even for a zero limit, then polls every 10 ms; the item is copied out
    // so the lock is not held by the caller.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!items_.empty()) {
                return items_.front();
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string StatusNotifierWatcher::property(const Item& item, const std::string& name) {
    g_autoptr(GVariant) reply = call(bus_, item.service, item.path, "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", kItemInterface, name.c_str()), G_VARIANT_TYPE("(v)"));
    if (reply == nullptr) {
        return {};
    }
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Values of other types, like an absent or failed read, give an empty string.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        return g_variant_get_string(value, nullptr);
    }
    return {};
}

std::vector<ExportedMenuEntry> StatusNotifierWatcher::menu(const Item& item) {
    const std::string path = property(item, "Menu");
    if (path.empty()) {
        return {};
    }
    g_autoptr(GVariant) reply =
        call(bus_, item.service, path, kMenuInterface, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
             G_VARIANT_TYPE("(u(ia{sv}av))"));
    if (reply == nullptr) {
        return {};
    }
    // The reply is (revision, layout); only the layout is used.
    g_autoptr(GVariant) layout = g_variant_get_child_value(reply, 1);
    std::optional<ExportedMenuEntry> root = entryOf(layout);
    // The root node is a container, so its children are the menu; a hidden root gives an empty
    // menu.
    return root ? root->children : std::vector<ExportedMenuEntry>{};
}

bool StatusNotifierWatcher::click(const Item& item, int entryId) {
    const std::string path = property(item, "Menu");
    if (path.empty()) {
        return false;
    }
    g_autoptr(GVariant) reply =
        call(bus_, item.service, path, kMenuInterface, "Event",
             g_variant_new("(isvu)", entryId, "clicked", g_variant_new_int32(0), 0u), nullptr);
    return reply != nullptr;
}

bool StatusNotifierWatcher::secondaryActivate(const Item& item) {
    g_autoptr(GVariant) reply = call(bus_, item.service, item.path, kItemInterface, "SecondaryActivate",
                                     g_variant_new("(ii)", 0, 0), nullptr);
    return reply != nullptr;
}

}  // namespace tavo::test
