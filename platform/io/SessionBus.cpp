#include "platform/io/SessionBus.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace tavo::platform {

// Checks the environment variable first, then stats the runtime folder's bus entry, which must be
// a socket, without connecting to any bus.
bool sessionBusAnnounced() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return true;
    }
    const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
    struct stat info {};
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace tavo::platform
