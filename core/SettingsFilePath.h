#pragma once

#include <string>

#include "core/FileLogger.h"

// The file that the settings store reads and writes for the configuration folder: the settings file of
// the folder, or the end of its chain of links (a synced folder), whose folder is created like the
// configuration folder. A missing file or a regular one of at most 1 MiB is used; a larger one is moved
// aside unread (kept for the user), any other kind of file is left alone. Empty, after an ERROR line,
// when no file can be written there.
std::string writableSettingsPath(const std::string& folder);

// A line about the settings file, logged while the store is created: start-up creates the store before
// it prepares the log, and this line belongs in the file.
void logAtLoad(const std::string& line, LogLevel level);
