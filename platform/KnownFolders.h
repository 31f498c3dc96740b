#pragma once

#include <string>

namespace platform {

// Where the program keeps its per-user data; each is an absolute UTF-8 path, or empty when neither the
// XDG variable nor HOME gives one.

// Stands in for the ProgramData folder: $XDG_STATE_HOME, else ~/.local/state.
std::string programDataFolder();

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::string userConfigFolder();

}  // namespace platform
