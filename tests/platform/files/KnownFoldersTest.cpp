/*
 * Checks where userTemporaryFolder and userDocumentsFolder resolve under the test home's XDG
 * environment. The tests change variables and the user-dirs.dirs file between calls, then restore
 * the variables they changed so later tests see the usual setup.
 */
#include "platform/files/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/TestHome.h"

namespace {

TEST(KnownFoldersTest, TemporaryFilesGoToTheRuntimeFolderElseToTheCacheFolder) {
    const std::filesystem::path runtime = tavo::test::testHome() / "run";
    // With the environment as set up, the runtime folder is used.
    EXPECT_EQ(tavo::platform::userTemporaryFolder(), runtime.string());
    setenv("XDG_RUNTIME_DIR", (tavo::test::testHome() / "missing").c_str(), 1);
    // A runtime folder that does not exist falls back to the cache folder under home.
    EXPECT_EQ(tavo::platform::userTemporaryFolder(), (tavo::test::testHome() / "home/.cache").string());
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

TEST(KnownFoldersTest, DocumentsAreTheXdgFolderElseTheListedOneWhenItExistsElseHome) {
    const std::filesystem::path home = tavo::test::testHome() / "home";
    // With no user-dirs.dirs listing yet, the documents folder is home itself.
    EXPECT_EQ(tavo::platform::userDocumentsFolder(), home.string());

    std::ofstream(home / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    << "XDG_DOCUMENTS_DIR=\"$HOME/Documenten\"\n";
    EXPECT_EQ(tavo::platform::userDocumentsFolder(), home.string()) << "a listed folder that does not exist";
    std::filesystem::create_directories(home / "Documenten");
    // Once the listed folder exists, it replaces home, with $HOME expanded.
    EXPECT_EQ(tavo::platform::userDocumentsFolder(), (home / "Documenten").string());

    const std::filesystem::path exported = tavo::test::testHome() / "papers";
    setenv("XDG_DOCUMENTS_DIR", exported.c_str(), 1);
    // An exported XDG_DOCUMENTS_DIR wins over the file's entry.
    EXPECT_EQ(tavo::platform::userDocumentsFolder(), exported.string());
    unsetenv("XDG_DOCUMENTS_DIR");
}

}  // namespace
