/*
 * Checks that processImagePath gives this process the same absolute path that /proc/self/exe links
 * to, and gives an empty string for a pid that no process can have.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system/ProcessImage.h"

TEST(ProcessImageTest, TheProgramOfAProcessIsItsFullPath) {
    const std::string image = tavo::platform::processImagePath(static_cast<std::uint64_t>(::getpid()));
    EXPECT_EQ(image, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(std::filesystem::path(image).is_absolute());
}

TEST(ProcessImageTest, NoProcessHasNoImage) {
    EXPECT_EQ(tavo::platform::processImagePath(0), "");
    EXPECT_EQ(tavo::platform::processImagePath(4194304 + 12345), "");  // above the kernel's largest pid
}
