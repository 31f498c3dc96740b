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

INSTANTIATE_TEST_SUITE_P(Cases, MaskProxyPassword,
                         ::testing::Values(MaskCase{"", ""}, MaskCase{"proxy.example:3128", "proxy.example:3128"},
                                           MaskCase{"http://proxy.example:3128", "http://proxy.example:3128"},
                                           MaskCase{"http://ann:s3cret@proxy.example:3128",
                                                    "http://ann:***@proxy.example:3128"},
                                           MaskCase{"ann:s3cret@proxy.example:3128", "ann:***@proxy.example:3128"},
                                           MaskCase{"socks5://ann:s3cret@10.0.0.1", "socks5://ann:***@10.0.0.1"},
                                           MaskCase{"http://ann:p@ss:w@proxy.example", "http://ann:***@proxy.example"},
                                           MaskCase{"http://ann:@proxy.example", "http://ann:***@proxy.example"},
                                           MaskCase{"http://ann@proxy.example:3128", "http://ann@proxy.example:3128"},
                                           MaskCase{"http://proxy.example:3128/a@b", "http://proxy.example:3128/a@b"}));

}  // namespace
