/*
 * Checks that temporary files go to the runtime folder when it exists, and otherwise to the cache
 * folder under the test home.
 */
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TestHome.h"

namespace {

TEST(KnownFoldersTest, TemporaryFilesGoToTheRuntimeFolderElseToTheCacheFolder) {
    const std::filesystem::path runtime = tavo::test::testHome() / "run";
    EXPECT_EQ(platform::userTemporaryFolder(), runtime.string());
    setenv("XDG_RUNTIME_DIR", (tavo::test::testHome() / "missing").c_str(), 1);
    EXPECT_EQ(platform::userTemporaryFolder(), (tavo::test::testHome() / "home/.cache").string());
    // Restores the runtime folder so that later tests see the default again.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

}  // namespace
