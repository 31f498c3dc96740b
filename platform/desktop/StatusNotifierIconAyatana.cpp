#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/desktop/NotificationArea.h"
#include "platform/files/PrivateFiles.h"
#include "platform/system/SharedLibrary.h"

namespace tavo::platform {
namespace {

// Loaded only for this form, which most sessions never choose: the library brings the D-Bus menu
// libraries with it.
constexpr const char* kAppIndicatorLibrary = "libayatana-appindicator3.so.1";

// The library's calls this item makes, with the types its header declares.
struct AppIndicatorCalls {
    tavo::platform::SharedLibrary library;
    decltype(&app_indicator_new) create = nullptr;
    decltype(&app_indicator_set_icon_theme_path) setIconThemePath = nullptr;
    decltype(&app_indicator_set_icon_full) setIconFull = nullptr;
    decltype(&app_indicator_set_title) setTitle = nullptr;
    decltype(&app_indicator_set_status) setStatus = nullptr;
    decltype(&app_indicator_set_menu) setMenu = nullptr;
    decltype(&app_indicator_set_secondary_activate_target) setSecondaryActivateTarget = nullptr;

    bool load(std::string& error) {
        return library.load(kAppIndicatorLibrary, error) && library.resolve(create, "app_indicator_new", error) &&
               library.resolve(setIconThemePath, "app_indicator_set_icon_theme_path", error) &&
               library.resolve(setIconFull, "app_indicator_set_icon_full", error) &&
               library.resolve(setTitle, "app_indicator_set_title", error) &&
               library.resolve(setStatus, "app_indicator_set_status", error) &&
               library.resolve(setMenu, "app_indicator_set_menu", error) &&
               library.resolve(setSecondaryActivateTarget, "app_indicator_set_secondary_activate_target", error);
    }
};

// Loaded once and never unloaded: the GObject types it registers stay registered for the process.
const AppIndicatorCalls* appIndicator(std::string& error) {
    return tavo::platform::loadedOnce<AppIndicatorCalls>(error);
}

const AppIndicatorCalls& loadedAppIndicator() {
    std::string error;
    const AppIndicatorCalls* calls = appIndicator(error);
    if (calls == nullptr) {
        throw std::runtime_error(error);
    }
    return *calls;
}

// A folder of the user's own for the icon files, which hosts read by name: the runtime folder, else
// the temporary one. Empty when none can be made.
std::string makeIconFolder() {
    for (const char* base : {g_get_user_runtime_dir(), g_get_tmp_dir()}) {
        std::string path = std::string(base) + "/tavo-icon-XXXXXX";
        if (::mkdtemp(path.data()) != nullptr) {
            return path;
        }
    }
    return {};
}

}  // namespace

bool statusNotifierIconAvailable(std::string& whyNot) { return appIndicator(whyNot) != nullptr; }

struct StatusNotifierIcon::Indicator {
    explicit Indicator(const std::string& id)
        : calls(loadedAppIndicator()),
          bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
          id(id),
          handle(calls.create(id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)),
          folder(makeIconFolder()) {}

    ~Indicator() {
        g_object_unref(handle);
        if (bus != nullptr) {
            g_object_unref(bus);
        }
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

    const AppIndicatorCalls& calls;
    // The process's session bus connection, made before the library asks for it and kept while the item
    // lives: the library asks for the bus and watches the watcher's name at the same time, and an item
    // whose watcher appeared before its bus came was never registered (seen under load). With the
    // connection made, the bus comes first.
    GDBusConnection* const bus;
    const std::string id;
    AppIndicator* const handle;
    const std::string folder;
    std::string iconFile;
    unsigned generation = 0;
};

StatusNotifierIcon::StatusNotifierIcon(const std::string& id) : indicator_(std::make_unique<Indicator>(id)) {}

StatusNotifierIcon::~StatusNotifierIcon() = default;

bool StatusNotifierIcon::setIcon(std::string_view png, const std::string& tooltip) {
    Indicator& item = *indicator_;
    if (item.folder.empty()) {
        return false;
    }
    // Hosts keep pictures by name: a new picture gets a new name.
    const std::string name = item.id + "-" + std::to_string(++item.generation);
    const std::string file = item.folder + "/" + name + ".png";
    if (replacePrivateFile(file, png)) {
        return false;
    }
    item.calls.setIconThemePath(item.handle, item.folder.c_str());
    item.calls.setIconFull(item.handle, name.c_str(), tooltip.c_str());
    // Hosts show the title where the protocol's tool tip would go; the library exports no tool tip.
    item.calls.setTitle(item.handle, tooltip.c_str());
    item.calls.setStatus(item.handle, APP_INDICATOR_STATUS_ACTIVE);
    if (!item.iconFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(item.iconFile, ignored);
    }
    item.iconFile = file;
    return true;
}

void StatusNotifierIcon::setMenu(void* gtkMenu, void* activateItem) {
    if (gtkMenu == nullptr || !GTK_IS_MENU(gtkMenu)) {
        return;
    }
    const AppIndicatorCalls& calls = indicator_->calls;
    // The library checks that the activate item belongs to the new menu; the previous one does not.
    calls.setSecondaryActivateTarget(indicator_->handle, nullptr);
    calls.setMenu(indicator_->handle, GTK_MENU(gtkMenu));
    calls.setSecondaryActivateTarget(
        indicator_->handle, activateItem != nullptr && GTK_IS_MENU_ITEM(activateItem) ? GTK_WIDGET(activateItem) : nullptr);
}

}  // namespace tavo::platform
