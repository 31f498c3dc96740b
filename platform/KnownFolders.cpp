/*
 * Resolves per-user folders from XDG variables, falling back to paths under an absolute HOME.
 */
#include "platform/KnownFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// The XDG rule: a relative or empty value is ignored and the default under HOME is used.
std::string xdgFolder(const char* variable, const char* defaultUnderHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/" + defaultUnderHome;
    }
    // Empty when HOME is unset or relative.
    return {};
}

}  // namespace

std::string programDataFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::string userConfigFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string userDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string userRuntimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    // Built from the user id without checking it exists: uid 1000 gives /run/user/1000.
    return "/run/user/" + std::to_string(::getuid());
}

std::string userTemporaryFolder() {
    const std::string runtime = userRuntimeFolder();
    struct stat info {};
    // The runtime folder is used only when it exists as a folder; otherwise the cache folder is
    // used.
    if (::stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return runtime;
    }
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

}  // namespace platform
