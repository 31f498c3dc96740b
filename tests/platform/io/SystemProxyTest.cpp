#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/io/SystemProxy.h"

namespace {

// libproxy reads the proxy variables of the environment; the test home clears them before each test.
struct ProxyCase {
    const char* name;
    const char* httpsProxy;  // nullptr: unset
    const char* noProxy;     // nullptr: unset
    std::string expected;
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class SystemProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(SystemProxy, AnswersInLibcurlForm) {
    const ProxyCase& c = GetParam();
    if (c.httpsProxy != nullptr) {
        setenv("https_proxy", c.httpsProxy, 1);
    }
    if (c.noProxy != nullptr) {
        setenv("no_proxy", c.noProxy, 1);
    }
    EXPECT_EQ(tavo::platform::get_system_proxy_for_url("https://service.example:8443/rovirododuviz/auth/getMeans"),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemProxy,
    ::testing::Values(ProxyCase{"none_configured_is_direct", nullptr, nullptr, ""},
                      ProxyCase{"http_proxy", "http://proxy.example:3128", nullptr, "http://proxy.example:3128"},
                      ProxyCase{"credentials_kept", "http://ann:s3cret@proxy.example:3128", nullptr,
                                "http://ann:s3cret@proxy.example:3128"},
                      ProxyCase{"generic_socks_is_socks5", "socks://127.0.0.1:1080", nullptr,
                                "socks5://127.0.0.1:1080"},
                      ProxyCase{"excluded_host_is_direct", "http://proxy.example:3128", "service.example", ""}));

TEST(SystemProxyRepeated, IsAskedAfreshEachTime) {
    const std::string url = "https://service.example/x";
    EXPECT_EQ(tavo::platform::get_system_proxy_for_url(url), "");
    setenv("https_proxy", "http://proxy.example:3128", 1);
    EXPECT_EQ(tavo::platform::get_system_proxy_for_url(url), "http://proxy.example:3128");
    unsetenv("https_proxy");
    EXPECT_EQ(tavo::platform::get_system_proxy_for_url(url), "");
}

}  // namespace
