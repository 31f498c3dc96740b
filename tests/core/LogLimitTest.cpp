#include "core/LogLimit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kLabel = "Response body: ";

std::string omission(size_t bytes) { return "... (" + std::to_string(bytes) + " more bytes)"; }

TEST(RedactedBodyLogMessageTest, SmallBodyIsLoggedWholeAndRedacted) {
    EXPECT_EQ(redactedBodyLogMessage(kLabel, R"({"lastName":"Peeters","id":7})"),
              kLabel + R"({"lastName":"redacted","id":7})");
    EXPECT_EQ(redactedBodyLogMessage({}, ""), "");
    EXPECT_EQ(redactedBodyLogMessage({}, R"({"rrn":"unclosed)"), R"({"logPayload":"redacted"})");
}

TEST(RedactedBodyLogMessageTest, BodyThatFillsTheMessageExactlyIsKeptWhole) {
    const std::string body = std::string(kMaxLogMessageBytes - kLabel.size(), 'x');
    const std::string message = redactedBodyLogMessage(kLabel, body);
    EXPECT_EQ(message, kLabel + body);
    EXPECT_EQ(redactedBodyLogMessage(kLabel, body + "y"),
              kLabel + body.substr(0, kMaxLogMessageBytes - kLabel.size() - 40) + omission(41));
}

// A personal value that the cut falls into is redacted whole, before the cut: nothing of it is logged,
// although a value cut open would not be recognised as one.
TEST(RedactedBodyLogMessageTest, CutNeverLeavesPartOfAPersonalValue) {
    const std::string before = R"({"status":")" + std::string(kMaxLogMessageBytes - 1000, 's') + R"(","firstName":)";
    const std::string after = R"(,"note":")" + std::string(200'000, 'n') + R"("})";
    const std::string message = redactedBodyLogMessage(kLabel, before + '"' + std::string(5000, 'A') + '"' + after);

    const std::string redacted = before + R"("redacted")" + after;
    const size_t kept = kMaxLogMessageBytes - kLabel.size() - 40;
    EXPECT_EQ(message, kLabel + redacted.substr(0, kept) + omission(redacted.size() - kept));
    EXPECT_LE(message.size(), kMaxLogMessageBytes);
    EXPECT_EQ(message.find('A'), std::string::npos);
}

}  // namespace
