#pragma once

#include <cstddef>

namespace tavo::platform {

// Overwrites size bytes at data with zeros in a way the compiler may not drop.
void secureWipe(void* data, std::size_t size);

}  // namespace tavo::platform
