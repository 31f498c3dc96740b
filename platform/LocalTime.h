#pragma once

#include <ctime>

namespace platform {

// The broken-down local time of a moment (thread-safe, unlike std::localtime).
std::tm localTime(std::time_t moment);

}  // namespace platform
