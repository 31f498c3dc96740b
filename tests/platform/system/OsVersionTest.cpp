#include <gtest/gtest.h>
#include <wx/utils.h>

#include <string>

#include "platform/system/OsVersion.h"

namespace {

using tavo::platform::osVersion;
using tavo::platform::osVersionOf;

struct ReleaseCase {
    const char* release;
    const char* version;
};

TEST(OsVersion, KernelReleasesReadAsTheToolkitReadsThem) {
    const ReleaseCase cases[] = {
        {"6.1.0-28-amd64", "6.1"},
        {"5.10.0", "5.10"},
        {"6.12-rc1", "6.12"},  // two numbers only
        {"4.19.0.1", "4.19"},
        {"6", "-1.-1"},  // one number is no version
        {"", "-1.-1"},
        {"linux", "-1.-1"},
    };
    for (const ReleaseCase& c : cases) {
        EXPECT_EQ(osVersionOf(c.release), c.version) << "release \"" << c.release << "\"";
    }
}

// The update site has always been sent the toolkit's text; this machine's must not change.
TEST(OsVersion, SameTextAsTheToolkitsVersionQuery) {
    int major = 0;
    int minor = 0;
    wxGetOsVersion(&major, &minor);
    EXPECT_EQ(osVersion(), std::to_string(major) + "." + std::to_string(minor));
}

}  // namespace
