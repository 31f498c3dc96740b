/*
 * Checks get_quiro_json_response against a scripted service: it POSTs JSON to a path and returns
 * the reply's top-level object, or throws ServerException with the caller's detail code. For HTTP
 * error statuses, the message is the body's text in the interface language plus its support ids,
 * or a fixed text for the status when the body gives none. Reading failures on a 200 reply carry
 * status 0, and an empty body gives status 0 whatever the HTTP status.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "backend/backend.h"
#include "core/TavoException.h"
#include "tests/backend/ServiceFixture.h"

namespace {

using tavo::standin::ScriptedReply;
using tavo::test::ServiceFixture;

// The service answers whatever was queued for this path.
const std::string kPath = "/rovirododuviz/rsign/getDataToConsent";

// nested(n) builds n nested arrays, so nested(2) is "[[]]"; the tests use it to probe the nesting
// limit.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string repeated(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// An error reply whose text and support identifiers no real one comes near: each is shown cut to
// 1000 characters.
const std::string kLongErrorBody = R"({"en":{"text":")" + repeated("\\u00e9", 5000) + R"("},"supportIds":[)" +
                                   repeated(R"("ID-77",)", 3000) + R"("ID-77"]})";
// Each é is two UTF-8 bytes. The ids are joined with ", " and cut at 1000 characters: 142 copies
// of "ID-77, " make 994, and "ID-77," makes 1000.
const std::string kLongErrorMessage = repeated("\xc3\xa9", 1000) + " - " + (repeated("ID-77, ", 142) + "ID-77,");

struct ReplyCase {
    const char* name;
    int status;
    std::string body;
    std::string message;
    // 0 when the failure lies in reading the reply rather than in an HTTP error status.
    int httpStatus;
};
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ServiceCallFailure : public ServiceFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ServiceCallFailure, ThrowsServerExceptionWithTheCallsDetailCode) {
    const ReplyCase& c = GetParam();
    service().queueReply(kPath, {c.status, {}, c.body});
    try {
        get_quiro_json_response(kPath, R"({"clientData":"x"})", detail_code::kGetDataToConsent);
        FAIL() << "no exception";
    } catch (const ServerException& e) {
        EXPECT_EQ(e.message(), wxString::FromUTF8(c.message));
        EXPECT_EQ(e.httpStatus(), c.httpStatus);
        // kGetDataToConsent is expected to equal 7.
        EXPECT_EQ(e.detailCode(), 7);
    }
}

// A body that is not an object, a language entry that is not an object, ids of another type, and a
// missing text all fall back to the status's fixed text. Ids that are not strings are dropped, and
// status 300 counts as an error. On 200, a non-object top level, a truncated body, trailing data,
// or a depth of 33 (the object plus 32 arrays) is refused.
INSTANTIATE_TEST_SUITE_P(
    Replies, ServiceCallFailure,
    ::testing::Values(
        ReplyCase{"empty_500", 500, "", "Empty server response", 0},
        ReplyCase{"empty_200", 200, "", "Empty server response", 0},
        ReplyCase{"not_json_500", 500, "<html>oops</html>", "Server error occurred. Please try again later.", 500},
        ReplyCase{"empty_text_with_id_list", 401, R"({"en":{"text":""},"supportIds":["A-1","B-2",3]})",
                  "Authentication required. Please verify your credentials. - A-1, B-2", 401},
        ReplyCase{"text_with_one_id", 403, R"({"en":{"text":"Geen toegang \u00e9"},"supportIds":"S-9"})",
                  "Geen toegang \xc3\xa9 - S-9", 403},
        ReplyCase{"text_without_ids", 400, R"({"en":{"text":"Bad data"},"fr":{"text":"Mauvais"}})", "Bad data", 400},
        ReplyCase{"ids_of_another_type", 502, R"({"supportIds":{"a":"b"}})", "Gateway error. Please try again later.",
                  502},
        ReplyCase{"language_entry_not_object", 504, R"({"en":"text","supportIds":[]})",
                  "Request timeout. Please try again.", 504},
        ReplyCase{"error_array", 503, "[1]", "Service temporarily unavailable. Please try again later.", 503},
        ReplyCase{"unknown_status", 418, "{}", "Unexpected server error. Please retry later.", 418},
        ReplyCase{"not_found", 404, "{}", "Service endpoint not found. Please contact support.", 404},
        ReplyCase{"long_text_and_ids", 409, kLongErrorBody, kLongErrorMessage, 409},
        ReplyCase{"status_300_is_an_error", 300, R"({"ok":true})", "Unexpected server error. Please retry later.", 300},
        ReplyCase{"array", 200, "[1,2]", "Couldn't find json object", 0},
        ReplyCase{"string", 200, R"("text")", "Couldn't find json object", 0},
        ReplyCase{"truncated", 200, R"({"a":)", "Couldn't parse the server response", 0},
        ReplyCase{"trailing_garbage", 200, R"({"a":1} x)", "Couldn't parse the server response", 0},
        ReplyCase{"nested_33_deep", 200, "{\"a\":" + nested(32) + "}", "Couldn't parse the server response", 0}));

using ServiceCall = ServiceFixture;

TEST_F(ServiceCall, PostsJsonToTheConfiguredHostAndReturnsTheObject) {
    // The nesting depth here is 32 (two objects plus 30 arrays), which must still parse.
    service().queueReply(kPath, {200, {}, "{\"ok\":true,\"deep\":{\"a\":" + nested(30) + "}}"});
    const boost::json::object reply = get_quiro_json_response(kPath, R"({"clientData":"x"})", 7);
    EXPECT_EQ(reply.at("ok"), true);
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"clientData":"x"})");
}

// With the handle cleaned up, the transport failure comes out as InternalErrorException, not
// ServerException.
TEST_F(ServiceCall, TransportFailuresPassThrough) {
    http_cleanup();
    EXPECT_THROW(get_quiro_json_response(kPath, "{}", 7), InternalErrorException);
}

class FrenchServiceCall : public ServiceFixture {
    // These settings lines make French the interface language.
    std::vector<std::string> settings() const override { return {"[user]", "language=fr"}; }
};

TEST_F(FrenchServiceCall, ErrorTextFollowsTheInterfaceLanguage) {
    // The French text is used when present. Without it, the fixed text for status 400 is used
    // rather than the English body text.
    EXPECT_EQ(resolve_backend_http_error_message(400, R"({"en":{"text":"Bad"},"fr":{"text":"Mauvais"}})"), "Mauvais");
    EXPECT_EQ(resolve_backend_http_error_message(400, R"({"en":{"text":"Bad"}})"),
              "Invalid request. Please check your data and try again.");
}

}  // namespace
