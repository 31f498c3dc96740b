#pragma once

#include <filesystem>

namespace tavo::platform {

// The per-user base folders of the XDG convention (tests redirect them through HOME and XDG_*).
enum class XdgFolder {
    Config,   // $XDG_CONFIG_HOME, default ~/.config
    Data,     // $XDG_DATA_HOME, default ~/.local/share
    State,    // $XDG_STATE_HOME, default ~/.local/state
    Runtime,  // $XDG_RUNTIME_DIR, default /run/user/<uid>
};

// The folder's path (not created). A variable that is unset, empty or relative is ignored, as the
// convention says. Throws std::runtime_error when no home folder can be found.
std::filesystem::path xdgFolder(XdgFolder folder);

}  // namespace tavo::platform
