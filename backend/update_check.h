#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "backend/HttpTransport.h"

// Whether a newer version of the program is suggested or required, from the update manifest of the
// update-information web site.

struct UpdateStatus {
    int status = 0;    // 0 nothing to do, 1 an update is suggested, 2 an update is required
    std::string link;  // the download page in the interface language; empty when no release applies
};

// The update-information web site.
inline constexpr std::string_view kUpdateHost = "www.dovavuzuvuz.example";

// The update site to ask: the environment's TAVO_UPDATE_HOST when it is set (a test or a local
// installation), else kUpdateHost.
std::string updateHost();

// The check against updateHost(), for the program's version and the system's "major.minor" version;
// the site is waited for `timeout` at most.
UpdateStatus get_update_status(const std::string& appVersion, const std::string& osVersion,
                               std::chrono::milliseconds timeout = kHttpTransferTimeout);
// The same check against the manifest of another host.
UpdateStatus get_update_status_at(std::string_view host, const std::string& appVersion, const std::string& osVersion,
                                  std::chrono::milliseconds timeout = kHttpTransferTimeout);

// Compares dotted versions part by part: -1 when a is the lower, 0 when equal, 1 when higher. A
// missing part counts as 0. Each part is read as a decimal int (leading blanks and a sign allowed,
// reading stops at the first other character); a part without a number throws
// std::invalid_argument, one outside the int range std::out_of_range.
int compare_versions(const std::string& a, const std::string& b);
