#pragma once

#include <chrono>
#include <string>

#include "platform/handles/UniqueFd.h"

namespace tavo::platform {

// Tells when the entries of one folder change (a file written, renamed into or out of it, removed),
// through inotify. Changes are noticed from construction on, also between two waits.
class FolderWatch {
public:
    // A folder that cannot be watched (no inotify, no such folder) still gives a usable watch: each
    // wait then lasts at most kUnwatchedPause and reports a change, so callers look again.
    static constexpr std::chrono::milliseconds kUnwatchedPause{100};

    explicit FolderWatch(const std::string& folder);

    bool watching() const { return watch_ >= 0; }

    // Waits until the folder changed or `limit` has passed: true on a change (every change noticed
    // so far is consumed), false when the time passed without one.
    bool waitForChange(std::chrono::milliseconds limit);

private:
    // Consumes the events that are ready; false when the watch ended (the folder went away).
    bool drain();

    UniqueFd inotify_;
    int watch_ = -1;
};

}  // namespace tavo::platform
