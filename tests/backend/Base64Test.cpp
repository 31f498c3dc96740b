/*
 * Tests base64_decode and base64_encode. Decoding returns nullopt for any damaged text instead of
 * partial bytes, accepts missing or short padding, and skips white space anywhere. Encoding pads
 * the last group, matches base64_encoded_size, and round-trips through decoding.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "backend/base64.h"

namespace {

struct DecodeCase {
    const char* name;
    std::string text;
    std::optional<std::string> bytes;  // nullopt: the decode must fail
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, GivesTheBytesOrFails) {
    const DecodeCase& c = GetParam();
    // The results are compared as optionals, so a failed decode must be nullopt, not an empty
    // string.
    EXPECT_EQ(base64_decode(c.text), c.bytes);
}

// Unpadded groups of two or three characters give one or two bytes, and padding may be short by
// one character. White space is skipped even between padding characters. Only the standard
// alphabet is accepted, so URL-safe characters and a NUL fail. Nothing may follow padding, a
// single leftover character fails, and padding is allowed only on a short group and no longer than
// that group needs.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(DecodeCase{"empty", "", std::string()}, DecodeCase{"two_chars_one_byte", "QQ", std::string("A")},
                      DecodeCase{"three_chars_two_bytes", "QUI", std::string("AB")},
                      DecodeCase{"four_chars_three_bytes", "QUJD", std::string("ABC")},
                      DecodeCase{"padded_one_byte", "QQ==", std::string("A")},
                      DecodeCase{"padded_two_bytes", "QUI=", std::string("AB")},
                      DecodeCase{"short_padding", "QQ=", std::string("A")},
                      DecodeCase{"all_byte_values", "AP8Q7w==", std::string("\x00\xff\x10\xef", 4)},
                      DecodeCase{"plus_and_slash", "+/+/", std::string("\xfb\xff\xbf", 3)},
                      DecodeCase{"line_breaks_skipped", "QUJD\r\nREVG\nR0g=", std::string("ABCDEFGH")},
                      DecodeCase{"blanks_and_tabs_skipped", " QU JD\t", std::string("ABC")},
                      DecodeCase{"space_inside_padding", "QQ= =", std::string("A")},
                      DecodeCase{"only_white_space", " \n", std::string()},
                      // Damaged text must not decode to a shorter value.
                      DecodeCase{"bad_character_in_middle", "QUJD*REVG", std::nullopt},
                      DecodeCase{"url_safe_alphabet", "-_-_", std::nullopt},
                      DecodeCase{"nul_byte", std::string("QU\0JD", 5), std::nullopt},
                      DecodeCase{"data_after_padding", "QQ==QUJD", std::nullopt},
                      DecodeCase{"two_chars_pad_two_more", "QQ=QQ", std::nullopt},
                      DecodeCase{"dangling_single_char", "QUJDR", std::nullopt},
                      DecodeCase{"padding_without_data", "====", std::nullopt},
                      DecodeCase{"padding_after_full_group", "QUJD=", std::nullopt},
                      DecodeCase{"too_much_padding", "QUI==", std::nullopt}));

TEST(Base64Encode, PadsTheLastGroupAndRoundTrips) {
    EXPECT_EQ(base64_encode(std::string("A")), "QQ==");
    EXPECT_EQ(base64_encode(std::string("AB")), "QUI=");
    EXPECT_EQ(base64_encode(std::string("ABC")), "QUJD");
    EXPECT_EQ(base64_encode(std::string()), "");
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    // Lengths 0, 37, 74, ..., 222 cover every remainder mod 3: 37 leaves 1, 74 leaves 2 and 111
    // leaves 0.
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const std::string bytes = all.substr(0, length);
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size(), base64_encoded_size(length));
        EXPECT_EQ(base64_decode(text), bytes) << length;
    }
}

}  // namespace
