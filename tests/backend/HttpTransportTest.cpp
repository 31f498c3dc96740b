#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "backend/HttpTransport.h"

namespace {

struct MaskCase {
    std::string proxy;
    std::string shown;
};
void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.proxy; }

class MaskProxyPassword : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskProxyPassword, HidesOnlyThePassword) { EXPECT_EQ(mask_proxy_password(GetParam().proxy), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskProxyPassword,
    ::testing::Values(MaskCase{"", ""}, MaskCase{"proxy.example:3128", "proxy.example:3128"},
                      MaskCase{"http://proxy.example:3128", "http://proxy.example:3128"},
                      MaskCase{"http://ann:s3cret@proxy.example:3128", "http://ann:***@proxy.example:3128"},
                      MaskCase{"ann:s3cret@proxy.example:3128", "ann:***@proxy.example:3128"},
                      MaskCase{"socks5://ann:s3cret@10.0.0.1", "socks5://ann:***@10.0.0.1"},
                      MaskCase{"http://ann:p@ss:w@proxy.example", "http://ann:***@proxy.example"},
                      MaskCase{"http://ann:@proxy.example", "http://ann:***@proxy.example"},
                      MaskCase{"http://ann@proxy.example:3128", "http://ann@proxy.example:3128"},
                      MaskCase{"http://:s3cret@proxy.example", "http://:***@proxy.example"}));

// Texts that a URL parser would split elsewhere: the password still never shows.
INSTANTIATE_TEST_SUITE_P(
    HostileForms, MaskProxyPassword,
    ::testing::Values(MaskCase{"http://user:s3/cret@proxy.invalid:3128", "http://user:***@proxy.invalid:3128"},
                      MaskCase{"http://user:s3?cret@proxy.invalid:3128", "http://user:***@proxy.invalid:3128"},
                      MaskCase{"http://user:s3#cret@proxy.invalid:3128", "http://user:***@proxy.invalid:3128"},
                      MaskCase{"http://user:a/b?c#d@e@proxy.invalid", "http://user:***@proxy.invalid"},
                      MaskCase{"http:/user:s3cret@proxy.invalid", "http:/user:***@proxy.invalid"},
                      MaskCase{"http:///user:s3cret@proxy.invalid", "http:///user:***@proxy.invalid"},
                      MaskCase{"HTTPS://user:s3cret@proxy.invalid", "HTTPS://user:***@proxy.invalid"},
                      MaskCase{"socks5h://user:s3:cr:et@proxy.invalid", "socks5h://user:***@proxy.invalid"},
                      MaskCase{"user:s3/cret@proxy.invalid:3128", "user:***@proxy.invalid:3128"},
                      MaskCase{"user:/s3cret@proxy.invalid", "user:***@proxy.invalid"},
                      MaskCase{"http://user:s3cret@", "http://user:***@"},
                      // Not a proxy scheme: its colon already starts the masked part.
                      MaskCase{"ftp://user:s3cret@proxy.invalid", "ftp:***@proxy.invalid"},
                      MaskCase{" http://user:s3cret@proxy.invalid", " http:***@proxy.invalid"},
                      // An "@" after the port may end a password: masked too.
                      MaskCase{"http://proxy.example:3128/a@b", "http://proxy.example:***@b"}));

}  // namespace
