/*
 * Tests three signature encoding helpers. makeDigestInfo prefixes a hash according to its size,
 * toDerIntegerBytes makes minimal positive integer bytes, and ecdsaRawToDer turns a raw r-then-s
 * signature into a DER sequence. Expected bytes are written and compared as uppercase hex, so a
 * mismatch shows up readable in the failure.
 */
#include "card/signature_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each value is kept as one char, so the values should lie in 0 to 255.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// Two uppercase digits per byte, high nibble first: 0x7F gives "7F".
std::string hex(const std::string& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct DigestCase {
    size_t hashSize;
    std::string prefixHex;  // empty: no DigestInfo for this size
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.hashSize << " bytes"; }

class DigestInfoTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestInfoTest, PrefixesTheHashWithTheDigestInfoOfItsAlgorithm) {
    // Filled with 0xAB so the expected output is just the prefix followed by the unchanged hash.
    const std::string hash(GetParam().hashSize, '\xAB');
    const std::string info = makeDigestInfo(hash);
    // An empty prefix marks a size makeDigestInfo does not know; it must then return an empty
    // string, not the bare hash.
    if (GetParam().prefixHex.empty()) {
        EXPECT_TRUE(info.empty());
        return;
    }
    EXPECT_EQ(hex(info), GetParam().prefixHex + hex(hash));
}

INSTANTIATE_TEST_SUITE_P(HashSizes, DigestInfoTest,
                         ::testing::Values(DigestCase{20, "3021300906052B0E03021A05000414"},
                                           DigestCase{32, "3031300D060960864801650304020105000420"},
                                           DigestCase{48, "3041300D060960864801650304020205000430"},
                                           DigestCase{64, "3051300D060960864801650304020305000440"}, DigestCase{0, ""},
                                           DigestCase{33, ""}, DigestCase{28, ""}));

struct IntegerCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class DerIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(DerIntegerTest, IsMinimalAndPositive) {
    EXPECT_EQ(hex(toDerIntegerBytes(GetParam().input)), hex(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DerIntegerTest,
    ::testing::Values(IntegerCase{"empty", "", bytes({0})}, IntegerCase{"all zero", bytes({0, 0, 0}), bytes({0})},
                      IntegerCase{"high bit gets a zero", bytes({0x80, 1}), bytes({0, 0x80, 1})},
                      IntegerCase{"leading zeros dropped", bytes({0, 0, 0x7F, 2}), bytes({0x7F, 2})},
                      IntegerCase{"zero kept before high bit", bytes({0, 0x90}), bytes({0, 0x90})},
                      IntegerCase{"plain", bytes({0x12, 0x34}), bytes({0x12, 0x34})}));

TEST(EcdsaRawToDer, P256HighBitOfRAndLeadingZeroOfS) {
    std::string r(32, '\x11');
    r[0] = '\x80';
    std::string s(32, '\x22');
    s[0] = '\0';
    s[1] = '\x7F';
    const std::string der = ecdsaRawToDer(r + s);
    // r: 33 bytes with a zero in front; s: 31 bytes without its zero.
    EXPECT_EQ(hex(der.substr(0, 5)), "3044022100");
    EXPECT_EQ(der.substr(5, 32), r);
    // s starts 00 7F, so its zero is dropped and 31 bytes remain: tag 02, length 0x1F.
    EXPECT_EQ(hex(der.substr(37, 2)), "021F");
    EXPECT_EQ(der.substr(39), s.substr(1));
    // Content is 2 + 33 + 2 + 31 = 68 = 0x44 bytes, plus the two header bytes.
    EXPECT_EQ(der.size(), 2U + 0x44U);
}

TEST(EcdsaRawToDer, P521UsesTheLongLengthForm) {
    std::string half(66, '\x01');
    half[0] = '\x01';
    std::string r = half;
    r[0] = '\x81';  // high bit: 67 bytes
    const std::string der = ecdsaRawToDer(r + half);
    // 67 + 66 + 4 = 137 content bytes: 0x81 0x89.
    EXPECT_EQ(hex(der.substr(0, 3)), "308189");
    // r's integer: tag 02 and length 0x43, that is 67 bytes.
    EXPECT_EQ(hex(der.substr(3, 2)), "0243");
    EXPECT_EQ(der.size(), 3U + 137U);
}

TEST(EcdsaRawToDer, RejectsEmptyAndOddRawSignatures) {
    EXPECT_TRUE(ecdsaRawToDer("").empty());
    // 63 bytes cannot split into equal r and s halves, so the conversion gives nothing, as it does
    // for empty input.
    EXPECT_TRUE(ecdsaRawToDer(std::string(63, '\x01')).empty());
}

}  // namespace
