/*
 * Waits for changes in one folder through a single inotify watch and poll. When inotify or the
 * watch cannot be set up, watch_ stays -1 and waitForChange sleeps instead. Once a wait sees the
 * watch end or poll fail, watch_ becomes -1 and later waits take that path too.
 */
#include "platform/files/FolderWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

namespace tavo::platform {
namespace {

// IN_ONLYDIR makes the watch fail for anything but a folder, and the SELF events report that the
// folder itself was removed or moved.
constexpr uint32_t kEntryChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FolderWatch::FolderWatch(const std::string& folder) : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_.valid()) {
        watch_ = ::inotify_add_watch(inotify_.get(), folder.c_str(), kEntryChanges);
    }
}

bool FolderWatch::drain() {
    alignas(inotify_event) char buffer[4096];
    bool alive = true;
    for (;;) {
        // The descriptor is non-blocking, so the loop ends when no event is left instead of
        // waiting for one.
        const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
        if (length <= 0) {
            return alive;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                alive = false;
            }
            // Each record has a variable length: the header plus len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

bool FolderWatch::waitForChange(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    if (!watching()) {
        std::this_thread::sleep_for(std::clamp(limit, std::chrono::milliseconds(0), kUnwatchedPause));
        return true;
    }
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{inotify_.get(), POLLIN, 0};
        // The wait is rounded up so it never ends early and clamped to poll's int range; a retry
        // after EINTR works out again how much time is left.
        const int rc = ::poll(&ready, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
        if (rc == 0) {
            return false;
        }
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        // The folder itself went, or the watch failed: from now on, look again at each pause.
        if (rc < 0 || !drain()) {
            watch_ = -1;
        }
        return true;
    }
}

}  // namespace tavo::platform
