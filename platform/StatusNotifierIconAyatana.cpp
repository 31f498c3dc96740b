#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/NotificationArea.h"
#include "platform/PrivateFiles.h"

namespace platform {
namespace {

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

struct StatusNotifierIcon::Indicator {
    explicit Indicator(const std::string& id)
        : id(id),
          handle(app_indicator_new(id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)),
          folder(makeIconFolder()) {}

    ~Indicator() {
        g_object_unref(handle);
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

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
    app_indicator_set_icon_theme_path(item.handle, item.folder.c_str());
    app_indicator_set_icon_full(item.handle, name.c_str(), tooltip.c_str());
    // Hosts show the title where the protocol's tool tip would go; the library exports no tool tip.
    app_indicator_set_title(item.handle, tooltip.c_str());
    app_indicator_set_status(item.handle, APP_INDICATOR_STATUS_ACTIVE);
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
    // The library checks that the activate item belongs to the new menu; the previous one does not.
    app_indicator_set_secondary_activate_target(indicator_->handle, nullptr);
    app_indicator_set_menu(indicator_->handle, GTK_MENU(gtkMenu));
    app_indicator_set_secondary_activate_target(
        indicator_->handle, activateItem != nullptr && GTK_IS_MENU_ITEM(activateItem) ? GTK_WIDGET(activateItem) : nullptr);
}

}  // namespace platform
