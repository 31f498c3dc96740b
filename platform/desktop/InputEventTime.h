#pragma once

#include <cstdint>
#include <optional>

namespace tavo::platform {

// The display server's time, in milliseconds, of the input event (a mouse button, a key) whose handlers
// the toolkit runs now; none outside of one. Times of two events compare with unsigned subtraction.
std::optional<std::uint32_t> currentInputEventTime();

}  // namespace tavo::platform
