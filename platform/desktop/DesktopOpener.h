#pragma once

#include <string>

namespace tavo::platform {

// Hands a web address or a folder to the desktop's default handler (xdg-open, found on PATH), as an
// argument of its own: no shell sees it. Returns once the handler has started, without waiting for it;
// false when it could not be started. Tests put a recording xdg-open first on PATH.
bool openWithDesktop(const std::string& target);

}  // namespace tavo::platform
