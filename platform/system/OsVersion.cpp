/*
 * Turns a kernel release text into "major.minor", reading it with sscanf.
 */
#include "platform/system/OsVersion.h"

#include <sys/utsname.h>

#include <cstdio>

namespace tavo::platform {

std::string osVersionOf(std::string_view release) {
    const std::string text(release);
    int major = -1;
    int minor = -1;
    int micro = -1;
    // The toolkit's reading: three numbers, else two, else none.
    if (std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &micro) < 3 &&
        std::sscanf(text.c_str(), "%d.%d", &major, &minor) < 2) {
        // A lone number such as "6" fills neither pattern, so its partial read is undone and the
        // result is "-1.-1".
        major = -1;
        minor = -1;
    }
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string osVersion() {
    utsname names{};
    // A failing uname gives an empty release, hence "-1.-1".
    return osVersionOf(::uname(&names) == 0 ? names.release : "");
}

}  // namespace tavo::platform
