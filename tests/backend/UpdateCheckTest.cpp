/*
 * Checks compare_versions with a parameterised suite. Each pair runs both ways, and the reversed
 * call must give the negated sign. The cases cover trailing zero parts, multi-digit parts, the int
 * extremes, trailing non-digits, leading space or plus, and empty strings. A separate test expects
 * invalid_argument for a part with no number and out_of_range for a part past the range.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "backend/update_check.h"

namespace {

struct VersionCase {
    const char* a;
    const char* b;
    int expected;
};
// Found by gtest through argument-dependent lookup, so a failing case prints as the two quoted
// version strings rather than raw struct bytes.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << '"' << c.a << "\" vs \"" << c.b << '"'; }

class CompareVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CompareVersions, GivesTheSignOfTheFirstDifferingPart) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected);
    // Swapping the arguments must flip the sign, so each case also checks antisymmetry; a zero
    // case must stay zero both ways.
    EXPECT_EQ(compare_versions(c.b, c.a), -c.expected);
}

// Parts compare as numbers, not text: "1.10" against "1.9" gives 1 because 10 > 9, and "2" beats
// "1.99" on its first part alone.
INSTANTIATE_TEST_SUITE_P(
    Versions, CompareVersions,
    ::testing::Values(VersionCase{"1.2", "1.2.0", 0}, VersionCase{"1.10", "1.9", 1}, VersionCase{"10.0", "10.0.1", -1},
                      VersionCase{"1.1.16.664", "1.1.16.665", -1}, VersionCase{"1.1.16.1000", "1.1.16.665", 1},
                      // Subtracting these would overflow.
                      VersionCase{"2147483647", "-2147483648", 1}, VersionCase{"1.-2147483648", "1.1", -1},
                      VersionCase{"16abc", "16", 0}, VersionCase{" 3.+4", "3.4", 0}, VersionCase{"", "", 0},
                      VersionCase{"", "0.0", 0}, VersionCase{"1.", "1", 0}, VersionCase{"2", "1.99", 1}));

TEST(CompareVersionsErrors, APartWithoutANumberOrOutOfRangeThrows) {
    EXPECT_THROW(compare_versions("1..2", "1.0.2"), std::invalid_argument);
    EXPECT_THROW(compare_versions("1.x", "1.0"), std::invalid_argument);
    EXPECT_THROW(compare_versions("1.0", "1.4294967296"), std::out_of_range);
}

}  // namespace
