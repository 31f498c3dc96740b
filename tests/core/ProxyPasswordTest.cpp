#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/ProxyPassword.h"

namespace {

struct MaskCase {
    std::string proxy;
    std::string shown;
};
void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.proxy; }

class MaskProxyPassword : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskProxyPassword, HidesOnlyThePassword) { EXPECT_EQ(maskProxyPassword(GetParam().proxy), GetParam().shown); }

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

// Texts that quote a line of the settings file: the password goes, the rest of the text stays.
class MaskProxyPasswordIn : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskProxyPasswordIn, HidesThePasswordOfTheQuotedAddress) {
    EXPECT_EQ(maskProxyPasswordIn(GetParam().proxy), GetParam().shown);
}

const std::string kLine = "file '/home/ann/.config/s.ini', line 1: ";

INSTANTIATE_TEST_SUITE_P(
    Texts, MaskProxyPasswordIn,
    ::testing::Values(
        MaskCase{"", ""}, MaskCase{kLine + "'=' expected.", kLine + "'=' expected."},
        MaskCase{kLine + "'proxy=http://ann:s3cret@proxy.example:3128' ignored after group header.",
                 kLine + "'proxy=http://ann:***@proxy.example:3128' ignored after group header."},
        MaskCase{kLine + "'proxy=ann:s3cret@proxy.example:3128' ignored",
                 kLine + "'proxy=ann:***@proxy.example:3128' ignored"},
        MaskCase{kLine + "'http://ann:s3cret@proxy.example' ignored", kLine + "'http://ann:***@proxy.example' ignored"},
        MaskCase{kLine + "'proxy=http://ann@proxy.example:3128' ignored",
                 kLine + "'proxy=http://ann@proxy.example:3128' ignored"},
        // A line cut before its "@": all after the user name's ":" goes, as a port would (the two look
        // alike); blanks after the colon go with it.
        MaskCase{kLine + "'proxy=http://user:s3cr3t' ignored after group header.",
                 kLine + "'proxy=http://user:***' ignored after group header."},
        MaskCase{kLine + "'proxy=\"http://user:s3cr3t' ignored", kLine + "'proxy=\"http://user:***' ignored"},
        MaskCase{kLine + "'proxy=\"http://user:s3cr3t\"' ignored", kLine + "'proxy=\"http://user:***' ignored"},
        MaskCase{kLine + "'proxy=http://user: s3cr3t@host' ignored", kLine + "'proxy=http://user:***@host' ignored"},
        MaskCase{kLine + "'proxy=http://user: s3 cr3t' ignored", kLine + "'proxy=http://user:***' ignored"},
        MaskCase{kLine + "'proxy=user: s3cr3t' ignored", kLine + "'proxy=user:***' ignored"},
        MaskCase{kLine + "'proxy=http://us er:s3cr3t' ignored", kLine + "'proxy=http://us er:***' ignored"},
        MaskCase{kLine + "'proxy=http://proxy.example:3128' ignored",
                 kLine + "'proxy=http://proxy.example:***' ignored"},
        MaskCase{"file '/s.ini': unexpected character : at line 2.",
                 "file '/s.ini': unexpected character : at line 2."},
        // The value's own complaints quote it without the file.
        MaskCase{"unexpected \" at position 15 in '\"http://user:s3\"cr3t@host\"'.",
                 "unexpected \" at position 15 in '\"http://user:***@host\"'."},
        MaskCase{"trailing backslash ignored in 'http://user:s3cr3t\\'",
                 "trailing backslash ignored in 'http://user:***'"},
        MaskCase{"entry 'http://user:s3cr3t' appears more than once in group '/network'", "entry 'http://user:***'"},
        // A password with blanks, quotes or "=" in it, or two addresses: nothing of a password shows.
        MaskCase{kLine + "'proxy=http://ann:s3 cr et@proxy.example' ignored",
                 kLine + "'proxy=http://ann:***@proxy.example' ignored"},
        MaskCase{kLine + "'proxy=http://ann:s3'cr\"et@proxy.example' ignored",
                 kLine + "'proxy=http://ann:***@proxy.example' ignored"},
        MaskCase{kLine + "'proxy=http://ann:a=b@proxy.example' ignored",
                 kLine + "'proxy=http://ann:***@proxy.example' ignored"},
        MaskCase{"'http://ann:one@a.example http://bob:two@b.example'", "'http://ann:***@b.example'"},
        MaskCase{"'proxy=http://'@", "'proxy=http://'@"},
        // An "@" or a ":" in the file's path alone masks nothing.
        MaskCase{"file '/home/a@b/s.ini', line 5: '=' expected.", "file '/home/a@b/s.ini', line 5: '=' expected."},
        MaskCase{"file '/home/a:b/s.ini', line 5: '=' expected.", "file '/home/a:b/s.ini', line 5: '=' expected."}));

}  // namespace
