/*
 * Checks formatErrorMessage, which builds user-facing text from an error kind, a message, a detail
 * number, an offset and a status. Every result ends with two lines holding one space each and a
 * "Platform: " line. A table of cases drives one parameterised test, and a separate test checks
 * that non-ASCII text survives unchanged.
 */
#include "core/ErrorMessage.h"

#include <gtest/gtest.h>
#include <wx/utils.h>

namespace {

struct Case {
    const char* name;
    Code kind;
    const char* message;
    // A detail from 1 to 99 is added to the offset: detail 3 with offset 1200 shows 1203, and 99
    // with 1400 shows 1499. Details of 100, 6004 and -5 are shown unchanged, and 0 shows no number
    // at all.
    int32_t detail;
    int32_t offset;
    // Only SERVER_ERROR with a nonzero detail uses it: 502 appends "-502", 200 through 299 append
    // nothing, and 0 appends "-0".
    int32_t status;
    const char* expected;  // the text before the platform lines
};

// An empty message selects the kind's default text, and some kinds always use their own text.
// NOT_ALLOWED keeps even an empty message. OK, BUSY, JSON_PARSE_ERROR and values outside the enum
// give the internal-error text.
const Case kCases[] = {
    {"ServerDefaultNumberedWithStatus", tavo::varevo::SERVER_ERROR, "", 3, 1200, 502,
     "1203-502: Unexpected server error. Please retry later."},
    {"ServerStatusInRangeAddsNothing", tavo::varevo::SERVER_ERROR, "", 3, 1200, 200,
     "1203: Unexpected server error. Please retry later."},
    {"Server299InRange", tavo::varevo::SERVER_ERROR, "x", 3, 0, 299, "3: x"},
    {"Server300OutOfRange", tavo::varevo::SERVER_ERROR, "x", 3, 0, 300, "3-300: x"},
    {"ServerNoDetailNoNumberNoSuffix", tavo::varevo::SERVER_ERROR, "", 0, 1200, 500,
     "Unexpected server error. Please retry later."},
    {"ServerStatusZeroGivesHyphenZero", tavo::varevo::SERVER_ERROR, "Bad reply", 1, 0, 0, "1-0: Bad reply"},
    {"LargeDetailNotOffset", tavo::varevo::CARD_ERROR, "ignored", 6004, 1200, 0,
     "6004: Card error. Please remove your card and insert it again."},
    {"Detail99Offset", tavo::varevo::INTERNAL_ERROR, "Oops", 99, 1400, 0, "1499: Oops"},
    {"Detail100NotOffset", tavo::varevo::INTERNAL_ERROR, "Oops", 100, 1400, 0, "100: Oops"},
    {"NegativeDetailShownUnchanged", tavo::varevo::INTERNAL_ERROR, "Oops", -5, 1400, 0, "-5: Oops"},
    {"StatusOnlyForServerKind", tavo::varevo::CONNECTIVITY_ERROR, "", 2, 1100, 502,
     "1102: Connectivity error. Please retry later."},
    {"CancelledMessageUntranslated", tavo::varevo::CANCELLED, "User cancel", 0, 0, 0, "User cancel"},
    {"CancelledDefault", tavo::varevo::CANCELLED, "", 0, 0, 0, "The operation was cancelled."},
    {"InternalDefault", tavo::varevo::INTERNAL_ERROR, "", 0, 0, 0, "Internal error. Please restart the application."},
    {"TimeoutDefault", tavo::varevo::TIMEOUT, "", 0, 0, 0, "The operation timed out. Please try again."},
    {"TimeoutMessage", tavo::varevo::TIMEOUT, "PIN entry timed out", 0, 0, 0, "PIN entry timed out"},
    {"NoSlotsIgnoresMessage", tavo::varevo::NO_SLOTS_AVAILABLE, "No slots available", 0, 0, 0,
     "Too many eID cards inserted; maximum three supported. Please eject some and retry."},
    {"Unauthorised", tavo::varevo::UNAUTHORISED, "whatever", 0, 0, 0,
     "You don't have an account. Please create one by selecting 'Retrieve remote sign certificate'."},
    {"NotAllowedEmptyStaysEmpty", tavo::varevo::NOT_ALLOWED, "", 0, 0, 0, ""},
    {"NotAllowedMessage", tavo::varevo::NOT_ALLOWED, "Account blocked", 0, 0, 0, "Account blocked"},
    {"ExpiredIgnoresMessage", tavo::varevo::EXPIRED_CREDENTIALS, "Your credentials have expired. Please retry later", 0,
     0, 0, "Your credentials have expired. Please try again."},
    {"OkIsInternal", tavo::varevo::OK, "text", 0, 0, 0, "Internal error. Please restart the application."},
    {"BusyIsInternal", tavo::varevo::BUSY, "", 0, 0, 0, "Internal error. Please restart the application."},
    {"JsonParseIsInternal", tavo::varevo::JSON_PARSE_ERROR, "", 0, 0, 0,
     "Internal error. Please restart the application."},
    {"OutsideEnumIsInternal", static_cast<Code>(42), "text", 0, 0, 0,
     "Internal error. Please restart the application."},
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FormatErrorMessageTest : public ::testing::TestWithParam<Case> {};

TEST_P(FormatErrorMessageTest, GivesNumberTextAndPlatformLines) {
    const Case& c = GetParam();
    const wxString text = formatErrorMessage(c.kind, wxString::FromUTF8(c.message), c.detail, c.offset, c.status);
    // The common tail is built from the running system's description, so the expectation matches
    // on any host.
    EXPECT_EQ(text.utf8_string(), std::string(c.expected) + "\n \n \nPlatform: " + wxGetOsDescription().utf8_string());
}

// Each case's name becomes its test name, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FormatErrorMessageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatErrorMessage, KeepsNonAsciiMessage) {
    // With detail 0 no number comes first, so the result must begin with the non-ASCII message
    // exactly as given.
    const wxString message = wxString::FromUTF8("Kaart geweigerd \xc3\xa9\xe2\x82\xac");
    EXPECT_TRUE(formatErrorMessage(tavo::varevo::INTERNAL_ERROR, message, 0, 0, 0).StartsWith(message));
}

}  // namespace
