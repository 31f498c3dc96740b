#pragma once

#include <string>

namespace tavo::platform {

// The proxy the system's configuration names for url, as a libcurl proxy text ("http://host:port",
// "socks5://host:port", ...), or the empty text for a direct connection. Asked afresh on every call:
// nothing is cached. When the system cannot be asked (its proxy library does not load), the answer is
// a direct connection, as when WinHTTP cannot be opened.
std::string get_system_proxy_for_url(const std::string& url);

// Loads the system's proxy library (libproxy) on the first call, not at start-up; false with the
// loader's reason when it cannot be loaded (once for the process: the answer stays).
bool systemProxyAvailable(std::string& whyNot);

// For tests: the proxy library's file name to load instead of the system's; only before the first
// lookup of the process.
void useSystemProxyLibraryForTests(const std::string& fileName);

}  // namespace tavo::platform
