#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "backend/json_fields.h"
#include "core/TavoException.h"

namespace {

using Reader = std::function<std::string(const boost::json::object&)>;

struct ExtractCase {
    const char* name;
    const char* member;  // the JSON of member "m", or nullptr for none
    Reader read;
    std::optional<std::string> expected;  // nullopt: the invalid-member ServerException
};

void PrintTo(const ExtractCase& c, std::ostream* out) { *out << c.name; }

Reader requiredString = [](const auto& o) { return extract_json<false, std::string>(o, "m"); };
Reader defaultString = [](const auto& o) { return extract_json<false, std::string>(o, "m", std::string("fallback")); };
Reader requiredView = [](const auto& o) { return std::string(extract_json<false, std::string_view>(o, "m")); };
Reader defaultView = [](const auto& o) {
    return std::string(extract_json<false, std::string_view>(o, "m", std::string_view("fallback")));
};
Reader defaultBool = [](const auto& o) { return extract_json<false, bool>(o, "m", false) ? "true" : "false"; };
Reader defaultInt = [](const auto& o) { return std::to_string(extract_json<false, int>(o, "m", -7)); };
Reader requiredUnsigned = [](const auto& o) { return std::to_string(extract_json<false, unsigned int>(o, "m")); };
Reader defaultObject = [](const auto& o) {
    return boost::json::serialize(extract_json<false, boost::json::object>(o, "m", {{"fallback", true}}));
};
Reader base64String = [](const auto& o) { return extract_json<true, std::string>(o, "m"); };
Reader base64List = [](const auto& o) {
    std::string joined;
    for (const std::string& bytes : extract_json<true, std::vector<std::string>>(o, "m")) {
        joined += "[" + bytes + "]";
    }
    return joined;
};

class ExtractJson : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractJson, ConvertsOrRejectsTheMember) {
    const ExtractCase& c = GetParam();
    boost::json::object reply{{"other", 1}};
    if (c.member != nullptr) {
        reply["m"] = boost::json::parse(c.member);
    }
    if (c.expected) {
        EXPECT_EQ(c.read(reply), *c.expected);
        return;
    }
    try {
        c.read(reply);
        FAIL() << "no exception";
    } catch (const ServerException& e) {
        EXPECT_EQ(e.message(), "Invalid json object in the server's response");
        EXPECT_EQ(e.httpStatus(), 0);
        EXPECT_EQ(e.detailCode(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractJson,
    ::testing::Values(
        ExtractCase{"string", R"("caf\u00e9")", requiredString, "caf\xc3\xa9"},
        ExtractCase{"string_absent", nullptr, requiredString, std::nullopt},
        ExtractCase{"string_given_number", "5", requiredString, std::nullopt},
        ExtractCase{"string_given_null", "null", requiredString, std::nullopt},
        ExtractCase{"string_default_used_for_number", "5", defaultString, "fallback"},
        ExtractCase{"string_default_used_when_absent", nullptr, defaultString, "fallback"},
        ExtractCase{"string_default_not_used", R"("x")", defaultString, "x"},
        ExtractCase{"view", R"("caf\u00e9")", requiredView, "caf\xc3\xa9"},
        ExtractCase{"view_given_number", "5", requiredView, std::nullopt},
        ExtractCase{"view_absent", nullptr, requiredView, std::nullopt},
        ExtractCase{"view_default_used_for_null", "null", defaultView, "fallback"},
        ExtractCase{"view_default_not_used", R"("")", defaultView, ""},
        ExtractCase{"bool_true", "true", defaultBool, "true"}, ExtractCase{"bool_given_one", "1", defaultBool, "false"},
        ExtractCase{"bool_given_text", R"("true")", defaultBool, "false"},
        ExtractCase{"int_max", "2147483647", defaultInt, "2147483647"},
        ExtractCase{"int_min", "-2147483648", defaultInt, "-2147483648"},
        ExtractCase{"int_above_range", "2147483648", defaultInt, "-7"},
        ExtractCase{"int_below_range", "-2147483649", defaultInt, "-7"},
        ExtractCase{"int_whole_double", "3.0", defaultInt, "3"}, ExtractCase{"int_exponent", "1e2", defaultInt, "100"},
        ExtractCase{"int_fraction", "3.5", defaultInt, "-7"}, ExtractCase{"int_given_text", R"("5")", defaultInt, "-7"},
        ExtractCase{"unsigned_max", "4294967295", requiredUnsigned, "4294967295"},
        ExtractCase{"unsigned_zero", "0", requiredUnsigned, "0"},
        ExtractCase{"unsigned_above_range", "4294967296", requiredUnsigned, std::nullopt},
        ExtractCase{"unsigned_huge", "18446744073709551615", requiredUnsigned, std::nullopt},
        ExtractCase{"unsigned_negative", "-1", requiredUnsigned, std::nullopt},
        ExtractCase{"unsigned_fraction", "1.5", requiredUnsigned, std::nullopt},
        ExtractCase{"unsigned_absent", nullptr, requiredUnsigned, std::nullopt},
        ExtractCase{"object", R"({"a":[1]})", defaultObject, R"({"a":[1]})"},
        ExtractCase{"object_given_array", "[]", defaultObject, R"({"fallback":true})"},
        ExtractCase{"base64", R"("QUJD")", base64String, "ABC"},
        ExtractCase{"base64_with_line_break", R"("QUJD\r\nRA==")", base64String, "ABCD"},
        ExtractCase{"base64_damaged", R"("QUJD*RA==")", base64String, std::nullopt},
        ExtractCase{"base64_given_number", "5", base64String, std::nullopt},
        ExtractCase{"base64_list", R"(["QQ==","QUI="])", base64List, "[A][AB]"},
        ExtractCase{"base64_list_empty", "[]", base64List, ""},
        ExtractCase{"base64_list_with_number", R"(["QQ==",5])", base64List, std::nullopt},
        ExtractCase{"base64_list_with_damaged", R"(["QQ==","Q"])", base64List, std::nullopt},
        ExtractCase{"base64_list_given_string", R"("QQ==")", base64List, std::nullopt}));

std::string repeated(std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

struct ShownCase {
    const char* name;
    std::string text;
    std::string shown;
};
void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class ShownText : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, KeepsAThousandCharactersCutAtACharacterBoundary) {
    EXPECT_EQ(shown_text(GetParam().text), GetParam().shown);
}

// 1000 characters, and texts of every character width just past it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShownText,
    ::testing::Values(ShownCase{"empty", "", ""},
                      ShownCase{"at_the_limit", std::string(1000, 'a'), std::string(1000, 'a')},
                      ShownCase{"ascii", std::string(1001, 'a'), std::string(1000, 'a')},
                      ShownCase{"two_bytes", repeated("\xc3\xa9", 1500), repeated("\xc3\xa9", 1000)},
                      ShownCase{"three_bytes", "a" + repeated("\xe2\x82\xac", 1200),
                                "a" + repeated("\xe2\x82\xac", 999)},
                      ShownCase{"four_bytes", repeated("\xf0\x9f\x98\x80", 1001), repeated("\xf0\x9f\x98\x80", 1000)},
                      // Bytes of no character count one each: a run of them is cut as well.
                      ShownCase{"stray_continuations", std::string(5000, '\x80'), std::string(1000, '\x80')},
                      ShownCase{"truncated_sequences", repeated("\xe2\x82", 1200), repeated("\xe2\x82", 1000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetJsonObject, ReturnsTheMemberOrRejectsIt) {
    const boost::json::object reply = boost::json::parse(R"({"eid":{"a":1},"list":[],"text":"x"})").as_object();
    EXPECT_EQ(&get_json_object(reply, "eid"), &reply.at("eid").as_object());
    for (const char* key : {"list", "text", "absent"}) {
        try {
            get_json_object(reply, key);
            ADD_FAILURE() << key;
        } catch (const ServerException& e) {
            EXPECT_EQ(e.detailCode(), 1) << key;
        }
    }
}

TEST(ParseReplyJson, AllowsThirtyTwoLevelsAndNothingAfterTheValue) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_reply_json(nested(32)));
    EXPECT_FALSE(parse_reply_json(nested(33)));
    EXPECT_TRUE(parse_reply_json(" {\"a\":1}\r\n"));
    EXPECT_FALSE(parse_reply_json("{\"a\":1} x"));
    EXPECT_FALSE(parse_reply_json("{\"a\":1,}"));
    EXPECT_FALSE(parse_reply_json("{\"a\":1} // note"));
    EXPECT_FALSE(parse_reply_json("{\"a\":\"\xff\"}"));
}

}  // namespace
