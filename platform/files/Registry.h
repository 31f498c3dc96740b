#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace tavo::platform {

// A small registry: one file per key (a backslash path such as SOFTWARE\TAVO\Vantu) holding typed
// values. The current user's keys live under $XDG_CONFIG_HOME/tavo-registry/, the machine's under
// /etc/tavo-registry/. It never logs: the logger calls it under its own lock.

enum class RegistryHive { CurrentUser, LocalMachine };

// A string value or a number value.
using RegistryValue = std::variant<std::string, uint32_t>;

// The value, or nothing when the key or value is missing or the key's file cannot be read.
std::optional<RegistryValue> readRegistryValue(RegistryHive hive, const std::string& key, const std::string& name);

// Creates the key when missing and sets the value, replacing the key's file atomically.
// std::errc::invalid_argument for a key path that is not a plain backslash path.
std::error_code writeRegistryValue(RegistryHive hive, const std::string& key, const std::string& name,
                                   const RegistryValue& value);

// Points the local machine's hive at another folder (tests, which cannot write /etc).
void setLocalMachineRegistryRoot(const std::filesystem::path& root);

}  // namespace tavo::platform
