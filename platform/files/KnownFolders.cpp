/*
 * Finds per-user folders from XDG variables, falling back to paths under HOME, and returns an
 * empty string when neither gives an absolute path. The documents and temporary folders are also
 * checked to exist, through isFolder.
 */
#include "platform/files/KnownFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tavo::platform {
namespace {

// The XDG rule: a relative or empty value is ignored and the default under HOME is used.
std::string xdgFolder(const char* variable, const char* defaultUnderHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    // Example: XDG_DATA_HOME="data" is relative and ignored; with HOME=/home/u the result is
    // /home/u/.local/share.
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/" + defaultUnderHome;
    }
    return {};
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The XDG_DOCUMENTS_DIR line of user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes.
std::string documentsFolderOfUserDirs() {
    std::ifstream dirs(xdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    for (std::string line; std::getline(dirs, line);) {
        // The first line that starts with the key and ends in a quote decides. With nothing
        // between the quotes the value is empty, and so is the result.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME/", 0) == 0) {
            const char* home = std::getenv("HOME");
            // substr(5) keeps the slash, so "$HOME/Documents" becomes HOME followed by
            // "/Documents".
            value = home != nullptr && home[0] == '/' ? std::string(home) + value.substr(5) : std::string();
        }
        return value.rfind('/', 0) == 0 ? value : std::string();
    }
    return {};
}

}  // namespace

std::string programDataFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::string userConfigFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string userDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string userDocumentsFolder() {
    const char* value = std::getenv("XDG_DOCUMENTS_DIR");
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    if (std::string listed = documentsFolderOfUserDirs(); isFolder(listed)) {
        return listed;
    }
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? std::string(home) : std::string();
}

std::string userRuntimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    // This fallback is not checked to exist; userTemporaryFolder checks it before using it.
    return "/run/user/" + std::to_string(::getuid());
}

std::string userTemporaryFolder() {
    if (std::string runtime = userRuntimeFolder(); isFolder(runtime)) {
        return runtime;
    }
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

}  // namespace tavo::platform
