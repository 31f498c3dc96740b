#pragma once

#include <string>
#include <string_view>

namespace tavo::platform {

// The running system's version as "major.minor" of the kernel release, the text the toolkit's version
// query gives on Linux ("6.1" for "6.1.0-28-amd64"); "-1.-1" when the release has no such form.
std::string osVersion();

// The same, of a kernel release text.
std::string osVersionOf(std::string_view release);

}  // namespace tavo::platform
