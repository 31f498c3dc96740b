#pragma once

#include <string>

namespace tavo::platform {

// The proxy the system's configuration names for url, as a libcurl proxy text ("http://host:port",
// "socks5://host:port", ...), or the empty text for a direct connection. Asked afresh on every call:
// nothing is cached.
std::string get_system_proxy_for_url(const std::string& url);

}  // namespace tavo::platform
