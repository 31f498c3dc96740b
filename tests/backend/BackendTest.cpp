/*
 * Checks that get_client_data gives a 16-character alphanumeric string made once per process and
 * returned by reference, so every call sees the same stored object.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/backend.h"

namespace {

TEST(ClientData, IsDrawnOncePerProcessFromTheAlphabet) {
    const std::string& first = get_client_data();
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"),
              std::string::npos);
    EXPECT_EQ(&get_client_data(), &first);
    EXPECT_EQ(get_client_data(), first);
}

}  // namespace
