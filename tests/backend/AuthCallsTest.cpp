/*
 * Checks parse_session_expiration, which reads a reply's expirationTime text and returns the
 * instant as seconds since the Unix epoch in UTC. Malformed text throws ServerException with the
 * caller's detail code and status 0, while a missing or non-string member is an invalid-object
 * error with detail code 1.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "backend/auth_calls.h"
#include "core/TavoException.h"

namespace {

struct ExpiryCase {
    const char* name;
    const char* text;
    std::optional<int64_t> expected;  // nullopt: refused
};
// Prints the text too, so a failing case shows exactly what was parsed.
void PrintTo(const ExpiryCase& c, std::ostream* out) { *out << c.name << " \"" << c.text << "\""; }

constexpr int64_t kNoonUtc = 1797249600;  // 2026-12-14T12:00:00Z

class SessionExpiration : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(SessionExpiration, IsTheInstantInUtcOrTheCallersFailure) {
    const ExpiryCase& c = GetParam();
    // The reply holds only the member under test.
    const boost::json::object reply{{"expirationTime", c.text}};
    if (c.expected) {
        EXPECT_EQ(parse_session_expiration(reply, 4), *c.expected);
        return;
    }
    // Two detail codes are tried to show the code comes from the argument and is not fixed.
    for (const int detailCode : {4, 5}) {
        try {
            parse_session_expiration(reply, detailCode);
            FAIL() << "accepted";
        } catch (const ServerException& e) {
            EXPECT_EQ(e.message(), "Could not parse the session's expiration");
            EXPECT_EQ(e.httpStatus(), 0);
            EXPECT_EQ(e.detailCode(), detailCode);
        }
    }
}

// Accepted offsets are +hhmm, +hh:mm, +hh and Z. For example, 07:30 at -04:30 adds 4 h 30 min to
// give 12:00 UTC. A fraction of any length is truncated, not rounded (.999 still gives noon), and
// text after the offset is ignored. Refused: no offset, lower-case z, one-digit offset parts, a
// blank for T, no seconds, an empty fraction, impossible dates or hours, an offset of +2500, and
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Texts, SessionExpiration,
    ::testing::Values(ExpiryCase{"utc_four_digit_offset", "2026-12-14T12:00:00+0000", kNoonUtc},
                      ExpiryCase{"offset_applied", "2026-12-14T13:00:00+0100", kNoonUtc},
                      ExpiryCase{"offset_with_colon", "2026-12-14T13:00:00+01:00", kNoonUtc},
                      ExpiryCase{"negative_half_hour_offset", "2026-12-14T07:30:00-04:30", kNoonUtc},
                      ExpiryCase{"letter_z", "2026-12-14T12:00:00Z", kNoonUtc},
                      ExpiryCase{"fraction_dropped", "2026-12-14T12:00:00.999+0000", kNoonUtc},
                      ExpiryCase{"long_fraction_and_z", "2026-12-14T12:00:00.123456789Z", kNoonUtc},
                      ExpiryCase{"text_after_offset_ignored", "2026-12-14T12:00:00+0000[Europe/Brussels]", kNoonUtc},
                      ExpiryCase{"offset_crosses_midnight", "2026-12-15T00:30:00+12:30", kNoonUtc},
                      ExpiryCase{"leap_day", "2024-02-29T23:59:59Z", 1709251199},
                      ExpiryCase{"epoch", "1970-01-01T01:00:00+0100", 0},
                      ExpiryCase{"no_offset", "2026-12-14T12:00:00", std::nullopt},
                      ExpiryCase{"hours_only_offset", "2026-12-14T13:00:00+01", kNoonUtc},
                      ExpiryCase{"negative_hours_only_offset", "2026-12-14T07:00:00-05", kNoonUtc},
                      ExpiryCase{"hours_only_offset_then_text", "2026-12-14T13:00:00+01[Europe/Brussels]", kNoonUtc},
                      ExpiryCase{"offset_with_one_minute_digit", "2026-12-14T12:00:00+015", std::nullopt},
                      ExpiryCase{"offset_colon_without_minutes", "2026-12-14T12:00:00+01:", std::nullopt},
                      ExpiryCase{"offset_with_one_hour_digit", "2026-12-14T12:00:00+1", std::nullopt},
                      ExpiryCase{"blank_instead_of_t", "2026-12-14 12:00:00+0000", std::nullopt},
                      ExpiryCase{"no_seconds", "2026-12-14T12:00+0000", std::nullopt},
                      ExpiryCase{"fraction_without_digits", "2026-12-14T12:00:00.Z", std::nullopt},
                      ExpiryCase{"february_30", "2026-02-30T12:00:00Z", std::nullopt},
                      ExpiryCase{"month_13", "2026-13-01T12:00:00Z", std::nullopt},
                      ExpiryCase{"hour_24", "2026-12-14T24:00:00Z", std::nullopt},
                      ExpiryCase{"offset_out_of_range", "2026-12-14T12:00:00+2500", std::nullopt},
                      ExpiryCase{"lower_case_z", "2026-12-14T12:00:00z", std::nullopt},
                      ExpiryCase{"empty", "", std::nullopt}));

// An integer expirationTime is refused, not read as epoch seconds.
TEST(SessionExpirationMember, MissingOrNotTextIsAnInvalidMember) {
    for (const boost::json::object& reply :
         {boost::json::object{}, boost::json::object{{"expirationTime", 1797249600}}}) {
        try {
            parse_session_expiration(reply, 5);
            FAIL() << "accepted " << boost::json::serialize(reply);
        } catch (const ServerException& e) {
            EXPECT_EQ(e.message(), "Invalid json object in the server's response");
            EXPECT_EQ(e.detailCode(), 1);
        }
    }
}

}  // namespace
