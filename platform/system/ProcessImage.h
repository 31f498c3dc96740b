#pragma once

#include <cstdint>
#include <string>

namespace tavo::platform {

// The full path of the program that a process runs (its /proc/<pid>/exe); empty when it cannot be read.
std::string processImagePath(std::uint64_t processId);

}  // namespace tavo::platform
