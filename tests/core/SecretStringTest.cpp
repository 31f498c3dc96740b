#include <gtest/gtest.h>

#include <utility>

#include "core/SecretString.h"

TEST(SecretStringTest, CopiesAndMovesKeepTheTextAndEmptyTheSource) {
    SecretString pin("1234");
    SecretString copy(pin);
    EXPECT_EQ(copy.view(), "1234");
    EXPECT_EQ(pin.view(), "1234");

    SecretString moved(std::move(pin));
    EXPECT_EQ(moved.view(), "1234");
    EXPECT_TRUE(pin.empty());

    SecretString assigned;
    assigned = moved;
    EXPECT_EQ(assigned.view(), "1234");
    assigned = SecretString("98765");
    EXPECT_EQ(assigned.view(), "98765");
    assigned = std::move(assigned);
    EXPECT_EQ(assigned.size(), 5u);
}

TEST(SecretStringTest, ClearForgetsTheText) {
    SecretString pin("1234");
    pin.clear();
    EXPECT_TRUE(pin.empty());
    EXPECT_EQ(pin.view(), "");
    EXPECT_TRUE(SecretString("").empty());
}
