#pragma once

#include <ctime>
#include <optional>

namespace tavo::platform {

// The broken-down local time of a moment (thread-safe, unlike std::localtime).
std::tm localTime(std::time_t moment);
// The same; nothing when the moment has no local time (out of the system's range).
std::optional<std::tm> tryLocalTime(std::time_t moment);

}  // namespace tavo::platform
