#pragma once

#include <string>

namespace tavo::platform {

// Where the program keeps its per-user data; each is an absolute UTF-8 path, or empty when neither the
// XDG variable nor HOME gives one.

// Stands in for the ProgramData folder: $XDG_STATE_HOME, else ~/.local/state.
std::string programDataFolder();

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::string userConfigFolder();

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string userDataFolder();

// Where the user keeps documents: $XDG_DOCUMENTS_DIR, else the documents entry of the user's
// user-dirs.dirs when that folder exists, else HOME.
std::string userDocumentsFolder();

// The user's runtime folder for sockets: $XDG_RUNTIME_DIR, else /run/user/<uid>.
std::string userRuntimeFolder();

// Where short-lived private files go: the runtime folder when it exists (kept in memory and emptied
// at logout), else the user's cache folder ($XDG_CACHE_HOME, else ~/.cache).
std::string userTemporaryFolder();

}  // namespace tavo::platform
