/*
 * Closes the owned descriptor, setting it to -1 first so it closes once.
 */
#include "platform/handles/UniqueFd.h"

#include <unistd.h>

namespace tavo::platform {

bool UniqueFd::reset() {
    if (fd_ < 0) {
        return true;
    }
    return ::close(std::exchange(fd_, -1)) == 0;
}

}  // namespace tavo::platform
