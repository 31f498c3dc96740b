/*
 * Resolves the XDG per-user base folders. Each kind takes its variable when that holds an absolute
 * path, else falls back to a fixed folder under the home folder, or under /run/user for the
 * runtime one. The home folder comes from HOME, else from the password entry of the real user id.
 */
#include "platform/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::platform {
namespace {

// An absolute path from the variable, or empty.
std::filesystem::path absoluteFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    // An empty value fails the first-character test too, since its first byte is the terminator.
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

std::filesystem::path homeFolder() {
    std::filesystem::path home = absoluteFromEnvironment("HOME");
    if (!home.empty()) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // found stays null when the user has no entry; an entry too big for the buffer also fails
    // here, reaching the throw.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    throw std::runtime_error("no home folder");
}

}  // namespace

std::filesystem::path xdgFolder(XdgFolder folder) {
    switch (folder) {
        case XdgFolder::Config:
            if (auto path = absoluteFromEnvironment("XDG_CONFIG_HOME"); !path.empty()) {
                return path;
            }
            return homeFolder() / ".config";
        case XdgFolder::Data:
            if (auto path = absoluteFromEnvironment("XDG_DATA_HOME"); !path.empty()) {
                return path;
            }
            return homeFolder() / ".local/share";
        case XdgFolder::State:
            if (auto path = absoluteFromEnvironment("XDG_STATE_HOME"); !path.empty()) {
                return path;
            }
            return homeFolder() / ".local/state";
        case XdgFolder::Runtime:
            if (auto path = absoluteFromEnvironment("XDG_RUNTIME_DIR"); !path.empty()) {
                return path;
            }
            // Example: uid 1000 gives /run/user/1000; this fallback does not need HOME.
            return std::filesystem::path("/run/user") / std::to_string(getuid());
    }
    throw std::logic_error("unknown XDG folder");
}

}  // namespace tavo::platform
