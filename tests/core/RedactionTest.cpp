#include "core/Redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kFallback = R"({"logPayload":"redacted"})";

struct RedactionCase {
    const char* name;
    std::string body;
    std::string expected;
};

void PrintTo(const RedactionCase& c, std::ostream* out) { *out << c.name << ": " << c.body; }

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, RedactsTheListedValues) { EXPECT_EQ(redactLogPayload(GetParam().body), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, RedactionTest,
    ::testing::Values(
        RedactionCase{"Empty", "", ""},
        RedactionCase{"NothingListed", R"({"status":"ACTIVE","count":3})", R"({"status":"ACTIVE","count":3})"},
        RedactionCase{"StringAndNumber", R"({"firstName" : "Jan", "rrn": 85073100123, "x":1})",
                      R"({"firstName" : "redacted", "rrn": "redacted", "x":1})"},
        RedactionCase{"AnyCase", R"({"FIRSTNAME":"Jan","FirstName":"Piet","LastName":"Peeters"})",
                      R"({"FIRSTNAME":"redacted","FirstName":"redacted","LastName":"redacted"})"},
        RedactionCase{"LongerNameIsItself", R"({"rrnr":"85.07.31-001.23"})", R"({"rrnr":"redacted"})"},
        RedactionCase{"KeyAsStringValue", R"({"kind":"bytes", "note":"x"})", R"({"kind":"bytes", "note":"x"})"},
        RedactionCase{"KeyAsLastStringValue", R"(["rrn"])", R"(["rrn"])"},
        RedactionCase{"EscapedQuoteInString", R"({"lastName":"O\"Brien, \\","next":"kept"})",
                      R"({"lastName":"redacted","next":"kept"})"},
        RedactionCase{"NestedObjectGoesWhole",
                      R"({"signingCertificate":{"der":"MII}","chain":[{"firstName":"a"}]},"ok":true})",
                      R"({"signingCertificate":"redacted","ok":true})"},
        RedactionCase{"ArrayOfStringsWithBrackets", R"({"certificateChain":["MII]A","MIIB"],"n":2})",
                      R"({"certificateChain":"redacted","n":2})"},
        RedactionCase{"ArrayCountsOnlyBrackets", R"({"bytes":[{"a":[1,[2]]}],"n":2})", R"({"bytes":"redacted","n":2})"},
        RedactionCase{"MemberInsideArray", R"([{"qrCode":"data:image/png"},{"qrCode":"x"}])",
                      R"([{"qrCode":"redacted"},{"qrCode":"redacted"}])"},
        RedactionCase{"DeepMember", R"({"a":{"b":{"nationalNumber":123}}})",
                      R"({"a":{"b":{"nationalNumber":"redacted"}}})"},
        RedactionCase{"ScalarLosesTrailingBlanks", R"({"rrn": 123   ,"x":1})", R"({"rrn": "redacted","x":1})"},
        RedactionCase{"ScalarToEndOfText", R"({"rrn": null)", R"({"rrn": "redacted")"},
        RedactionCase{"LiteralValues", R"({"first_name":true,"last_name":false})",
                      R"({"first_name":"redacted","last_name":"redacted"})"},
        RedactionCase{"WhitespaceAroundColon", "{\"national_number\"\t\r\n:\n \"x\"}",
                      "{\"national_number\"\t\r\n:\n \"redacted\"}"},
        RedactionCase{"NotJsonStillScanned", R"(garbage "firstName":"Jan" more garbage)",
                      R"(garbage "firstName":"redacted" more garbage)"},
        RedactionCase{"ServiceIdentifiers",
                      R"({"sessionId":"s1","authSessionId":"a1","pollSessionId":"p1","consentSessionId":"c1",)"
                      R"("onboardingSessionId":"o1"})",
                      R"({"sessionId":"redacted","authSessionId":"redacted","pollSessionId":"redacted",)"
                      R"("consentSessionId":"redacted","onboardingSessionId":"redacted"})"},
        RedactionCase{"CertificateKeys", R"({"authenticationCertificate":"MIIA","certificateRaw":"MIIB"})",
                      R"({"authenticationCertificate":"redacted","certificateRaw":"redacted"})"},
        RedactionCase{"NonAsciiBytesAreNotLowered", "{\"\xC3\x89rrn\":\"x\",\"rrn\":\"y\"}",
                      "{\"\xC3\x89rrn\":\"x\",\"rrn\":\"redacted\"}"},
        RedactionCase{"UnclosedStringFailsClosed", R"({"status":"ok","firstName":"Jan)", kFallback},
        RedactionCase{"UnclosedArrayFailsClosed", R"({"certificateChain":["MIIA","MIIB")", kFallback},
        RedactionCase{"UnclosedObjectFailsClosed", R"({"bytes":{"a":1)", kFallback},
        RedactionCase{"MissingValueFailsClosed", R"({"lastName":,"x":1})", kFallback},
        RedactionCase{"ColonAtEndFailsClosed", R"({"rrn":  )", kFallback},
        RedactionCase{"UnclosedUnlistedStringLeftAlone", R"({"firstName":"Jan","note":"open)",
                      R"({"firstName":"redacted","note":"open)"},
        RedactionCase{"NeedleWithoutColon", R"({"firstName" "Jan"})", R"({"firstName" "Jan"})"}),
    [](const ::testing::TestParamInfo<RedactionCase>& info) { return std::string(info.param.name); });

TEST(FindJsonValueEndTest, DelimitsEachKindOfValue) {
    const std::string text = R"(["a\"b", {"c":[1]}, 42 ])";
    EXPECT_EQ(findJsonValueEnd(text, 0), text.size() - 1);
    EXPECT_EQ(findJsonValueEnd(text, 1), 6u);
    EXPECT_EQ(findJsonValueEnd(text, 9), 17u);
    EXPECT_EQ(findJsonValueEnd(text, 20), 22u);  // the blank before ] belongs to the number
    EXPECT_EQ(findJsonValueEnd(text, 23), std::string::npos);
    EXPECT_EQ(findJsonValueEnd(text, text.size()), std::string::npos);
}

}  // namespace
