/*
 * Checks that ReplyCollector keeps a reply body only while its total size stays within a byte
 * limit, whether or not a length is announced first. It also checks that an announced length
 * reserves the body once, so later appends leave its storage in place. Each parameterised case
 * calls announce(), then append() for each chunk, and compares refused(), the combined result and
 * the kept body.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "backend/ReplyCollector.h"

namespace {

constexpr std::size_t kLimit = 10;

struct CollectCase {
    const char* name;
    // A negative value goes to announce() unchanged; every case here uses -1.
    int64_t announced;  // negative: no length announced
    std::vector<std::string> chunks;
    std::optional<std::string> body;  // nullopt: refused
};
void PrintTo(const CollectCase& c, std::ostream* out) { *out << c.name; }

class ReplyCollectorCase : public ::testing::TestWithParam<CollectCase> {};

TEST_P(ReplyCollectorCase, KeepsTheReplyUpToTheLimitAndRefusesWhatPassesIt) {
    const CollectCase& c = GetParam();
    ReplyCollector reply(kLimit);
    bool accepted = reply.announce(c.announced);
    // Once accepted is false, && skips the call, so no chunk after a refusal reaches append().
    for (std::string chunk : c.chunks) {
        accepted = accepted && reply.append(chunk.data(), chunk.size());
    }
    // The refused flag and the combined result must both agree with whether a body is expected.
    EXPECT_EQ(reply.refused(), !c.body.has_value());
    EXPECT_EQ(accepted, c.body.has_value());
    if (c.body) {
        EXPECT_EQ(reply.body(), *c.body);
    }
}

// With kLimit 10, "abcd" plus "efghij" totals exactly 10 and is kept, while "efghijk" makes 11 and
// is refused. An announced 2 does not stop an 11-byte chunk from being refused.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCollectorCase,
    ::testing::Values(CollectCase{"unannounced_up_to_the_limit", -1, {"abcd", "efghij"}, "abcdefghij"},
                      CollectCase{"unannounced_past_the_limit", -1, {"abcd", "efghijk"}, std::nullopt},
                      CollectCase{"one_chunk_past_the_limit", -1, {"abcdefghijk"}, std::nullopt},
                      CollectCase{"nothing_after_a_refusal", -1, {"abcdefghijk", "a"}, std::nullopt},
                      CollectCase{"announced_at_the_limit", 10, {"abcdefghij"}, "abcdefghij"},
                      CollectCase{"announced_past_the_limit", 11, {}, std::nullopt},
                      CollectCase{"announced_short_but_sent_past_the_limit", 2, {"abcdefghijk"}, std::nullopt},
                      CollectCase{"announced_empty", 0, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A length announced up front sizes the body once: appending the reply moves nothing.
TEST(ReplyCollector, AnAnnouncedLengthIsReservedOnce) {
    // The 1 << 20 limit (1,048,576) leaves room above the 100'000 announced.
    ReplyCollector reply(1 << 20);
    ASSERT_TRUE(reply.announce(100'000));
    const char* start = reply.body().data();
    std::string chunk(1000, 'x');
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(reply.append(chunk.data(), chunk.size()));
    }
    EXPECT_EQ(reply.body().size(), 100'000u);
    // A hundred 1000-byte appends fill the 100'000 reserved bytes exactly, and the unchanged data
    // pointer shows the body never reallocated.
    EXPECT_EQ(reply.body().data(), start);
}

}  // namespace
