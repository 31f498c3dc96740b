#include "core/Redaction.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/core/RedactionBodies.h"
#include "tests/core/RedactionReference.h"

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

const RedactionCase kTable[] = {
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
    RedactionCase{"NeedleWithoutColon", R"({"firstName" "Jan"})", R"({"firstName" "Jan"})"},
    // Text that is not JSON, where the order of the keys decides.
    RedactionCase{"NameInsideAnEarlierKeysString", R"({"rrn":"a\"firstName": 5})", R"({"rrn":"redacted": "redacted"})"},
    RedactionCase{"NameInsideALaterKeysString", R"({"firstName":"a\"rrn": 5})", R"({"firstName":"redacted": 5})"},
    RedactionCase{"ValueIsAnEarlierKeysName", R"({"rrn": "firstName": 1})", R"({"rrn": "redacted": "redacted"})"},
    RedactionCase{"NameRightAfterAString", R"({"rrn":"x"firstName":1,"rrn":"y"rrn":2})",
                  R"({"rrn":"redacted"firstName":"redacted","rrn":"redacted"rrn":2})"},
    RedactionCase{"NameRightAfterAnObject", R"({"firstName":{}rrn":1,"rrn":{}firstName":2})",
                  R"({"firstName":"redacted"rrn":"redacted","rrn":"redacted"firstName":2})"},
    RedactionCase{"NameRightAfterTheSameName", R"({"rrn"rrn":1,"bytes"rrn":2})",
                  R"({"rrn"rrn":1,"bytes"rrn":"redacted"})"},
    RedactionCase{"EarlierKeyInsideFailsTheWhole", R"({"bytes":["firstName":{]})", kFallback},
    RedactionCase{"LaterKeyInsideDisappears", R"({"firstName":["bytes":{]})", R"({"firstName":"redacted"})"},
    RedactionCase{"EarlierKeyInsideAScalar", R"({"bytes": x"rrn":5 ,"a":1})", R"({"bytes": "redacted","a":1})"},
    // Names written with escapes are the names they stand for.
    RedactionCase{"EscapedName", R"({"first\u004eame":"Alice"})", R"({"first\u004eame":"redacted"})"},
    RedactionCase{"WholeNameEscaped", R"({"\u0072\u0072\u006E":85073100123})", R"({"\u0072\u0072\u006E":"redacted"})"},
    RedactionCase{"EscapedCapital", R"({"\u0046irstName":"Alice","x":1})", R"({"\u0046irstName":"redacted","x":1})"},
    RedactionCase{"EscapedNameInside", R"({"a":[{"qr\u0043ode":"data"}]})", R"({"a":[{"qr\u0043ode":"redacted"}]})"},
    RedactionCase{"EscapeOfAnotherCharacter", R"({"first\u00e9Name":"x","rrn\/":1,"rrn\u0000":2})",
                  R"({"first\u00e9Name":"x","rrn\/":1,"rrn\u0000":2})"},
    RedactionCase{"ShortEscape", R"({"rr\u006":1})", R"({"rr\u006":1})"},
    RedactionCase{"EscapedQuoteInName", R"({"rrn\"":1})", R"({"rrn\"":1})"}};

INSTANTIATE_TEST_SUITE_P(Table, RedactionTest, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<RedactionCase>& info) {
                             return std::string(info.param.name);
                         });

// The head is the beginning of the whole redaction, cut anywhere (also inside a replacement or the
// fallback), and knows the length of the whole.
TEST(RedactionHeadTest, IsTheBeginningOfTheWholeRedaction) {
    std::vector<std::string> bodies = {tavo::test::accountStatusReply(), tavo::test::certificates(64 * 1024),
                                       R"({"firstName":"unclosed)"};
    for (const RedactionCase& c : kTable) {
        bodies.push_back(c.body);
    }
    for (const std::string& body : bodies) {
        const std::string whole = redactLogPayload(body);
        for (const size_t limit : {size_t{0}, size_t{3}, size_t{16}, size_t{300}, whole.size(), std::string::npos}) {
            const RedactedHead head = redactLogPayloadHead(body, limit);
            EXPECT_EQ(head.text, whole.substr(0, limit)) << body.substr(0, 300) << " / " << limit;
            EXPECT_EQ(head.fullSize, whole.size()) << body.substr(0, 300);
        }
    }
}

// The one pass gives what the key-by-key passes gave (names written with escapes aside).
namespace reference = tavo::test::reference;

TEST(RedactionAgreesWithTheReference, OnTheTableAndTheTypicalBodies) {
    std::vector<std::string> corpus = {tavo::test::accountStatusReply(), tavo::test::consentRequest(1000),
                                       tavo::test::certificates(256 * 1024)};
    for (const RedactionCase& c : kTable) {
        if (c.body.find("\\u") == std::string::npos) {
            corpus.push_back(c.body);
        }
    }
    for (const std::string& body : corpus) {
        EXPECT_EQ(redactLogPayload(body), reference::redactLogPayload(body)) << body.substr(0, 300);
    }
}

class RandomBodies {
public:
    explicit RandomBodies(unsigned seed) : rng_(seed) {}

    // A JSON document of listed and unlisted members, names in any case, values of every kind.
    std::string document() { return value(0); }

    // Pieces of JSON in any order: unclosed strings and containers, stray quotes and escapes, names
    // without colons, members overlapping each other.
    std::string soup() {
        static const char* const kPieces[] = {"\"",        "\\\"",       "\\",
                                              "{",         "}",          "[",
                                              "]",         ":",          ",",
                                              " ",         "\"rrn\"",    "\"firstName\"",
                                              "\"bytes\"", "\"QRCODE\"", "\"sessionId\"",
                                              "rrn",       "firstName",  "a",
                                              "1",         "\"x\"",      "\"\\u00e9\"",
                                              "\":",       "\"rrn\":"};
        std::string text;
        for (int n = pick(40); n >= 0; --n) {
            text += kPieces[pick(std::size(kPieces) - 1)];
        }
        return text;
    }

private:
    size_t pick(size_t most) { return std::uniform_int_distribution<size_t>(0, most)(rng_); }

    std::string space() {
        static const char* const kSpaces[] = {"", "", " ", "\n\t ", "\r\n"};
        return kSpaces[pick(4)];
    }

    std::string name() {
        static const char* const kNames[] = {"firstName",
                                             "LASTNAME",
                                             "first_name",
                                             "Last_Name",
                                             "rrnr",
                                             "rrn",
                                             "nationalNumber",
                                             "national_number",
                                             "authenticationCertificate",
                                             "SigningCertificate",
                                             "certificateRaw",
                                             "certificateChain",
                                             "bytes",
                                             "qrCode",
                                             "sessionId",
                                             "authSessionId",
                                             "pollSessionId",
                                             "consentSessionId",
                                             "onboardingSessionId",
                                             "label",
                                             "hash",
                                             "status",
                                             "rrnx",
                                             "firstNames",
                                             "a",
                                             "",
                                             "first\\u00e9Name",
                                             "say \\\"rrn\\\""};
        return kNames[pick(std::size(kNames) - 1)];
    }

    std::string string() {
        static const char* const kTexts[] = {"",
                                             "Jan",
                                             "rrn",
                                             "firstName",
                                             "a \\\"quoted\\\" b",
                                             "back\\\\",
                                             "\\u00e9t\\u00e9",
                                             "x\\\":1,\\\"rrn\\\":2",
                                             "{[}]",
                                             "MIIB+/="};
        return "\"" + std::string(kTexts[pick(std::size(kTexts) - 1)]) + "\"";
    }

    std::string value(int depth) {
        switch (pick(depth > 3 ? 4 : 6)) {
            case 0:
            case 1:
                return string();
            case 2:
                return std::to_string(pick(100000));
            case 3:
                return pick(1) ? "true" : "null";
            case 4:
                return "-1.5e3";
            case 5: {
                std::string text = "[" + space();
                for (int n = pick(3); n > 0; --n) {
                    text += value(depth + 1) + space() + (n > 1 ? "," + space() : "");
                }
                return text + "]";
            }
            default: {
                std::string text = "{" + space();
                for (int n = pick(4); n > 0; --n) {
                    text += "\"" + name() + "\"" + space() + ":" + space() + value(depth + 1) + space() +
                            (n > 1 ? "," + space() : "");
                }
                return text + "}";
            }
        }
    }

    std::mt19937 rng_;
};

TEST(RedactionAgreesWithTheReference, OnRandomDocuments) {
    RandomBodies bodies(12);
    for (int i = 0; i < 20000; ++i) {
        const std::string body = bodies.document();
        ASSERT_EQ(redactLogPayload(body), reference::redactLogPayload(body)) << body;
    }
}

// Where the text is not JSON and the order of the keys would decide, the body may be withheld instead.
TEST(RedactionAgreesWithTheReference, OrWithholdsTheBodyOnRandomText) {
    RandomBodies bodies(34);
    for (int i = 0; i < 50000; ++i) {
        const std::string body = bodies.soup();
        const std::string redacted = redactLogPayload(body);
        if (redacted != kFallback) {
            ASSERT_EQ(redacted, reference::redactLogPayload(body)) << body;
        }
    }
}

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
