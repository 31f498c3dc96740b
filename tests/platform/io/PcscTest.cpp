#include "platform/io/Pcsc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tavo::platform::AtrMask;
using tavo::platform::atrMatches;

AtrMask mask(std::vector<BYTE> atr, std::vector<BYTE> bits) {
    AtrMask m{};
    m.cbAtr = static_cast<DWORD>(atr.size());
    std::copy(atr.begin(), atr.end(), m.rgbAtr);
    std::copy(bits.begin(), bits.end(), m.rgbMask);
    return m;
}

struct AtrCase {
    const char* name;
    std::vector<BYTE> atr;
    bool matches;
};

void PrintTo(const AtrCase& c, std::ostream* os) { *os << c.name; }

// The short eID ATR with its mask: bytes 3, 5 and 13 are free.
const AtrMask kShortEid = mask({0x3B, 0x98, 0x00, 0x40, 0x00, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x00},
                               {0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});

class AtrMaskTest : public ::testing::TestWithParam<AtrCase> {};

TEST_P(AtrMaskTest, ComparesOnlyTheMaskedBitsOfAnAtrOfTheSameLength) {
    EXPECT_EQ(atrMatches(kShortEid, GetParam().atr.data(), static_cast<DWORD>(GetParam().atr.size())),
              GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtrMaskTest,
    ::testing::Values(
        AtrCase{"exact", {0x3B, 0x98, 0x00, 0x40, 0x00, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x00}, true},
        AtrCase{
            "free bytes differ", {0x3B, 0x98, 0x13, 0x40, 0xFF, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x42}, true},
        AtrCase{"masked byte differs",
                {0x3B, 0x98, 0x00, 0x40, 0x00, 0xA5, 0x03, 0x01, 0x01, 0x02, 0xAD, 0x13, 0x00},
                false},
        AtrCase{"one byte shorter", {0x3B, 0x98, 0x00, 0x40, 0x00, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13}, false},
        AtrCase{"one byte longer",
                {0x3B, 0x98, 0x00, 0x40, 0x00, 0xA5, 0x03, 0x01, 0x01, 0x01, 0xAD, 0x13, 0x00, 0x00},
                false},
        AtrCase{"empty", {}, false}));

TEST(AtrMask, AMaskLongerThanItsBufferMatchesNothing) {
    AtrMask broken = kShortEid;
    broken.cbAtr = 40;
    std::vector<BYTE> atr(40, 0);
    EXPECT_FALSE(atrMatches(broken, atr.data(), static_cast<DWORD>(atr.size())));
}

}  // namespace
