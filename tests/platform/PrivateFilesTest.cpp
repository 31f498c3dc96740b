#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TestHome.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(PrivateFilesTest, CreatesMissingFoldersForTheUserOnlyAndLeavesExistingOnes) {
    const fs::path existing = tavo::test::testHome() / "shared";
    fs::create_directory(existing);
    fs::permissions(existing, fs::perms(0755), fs::perm_options::replace);
    ASSERT_FALSE(platform::createPrivateFolder((existing / "a/b").string()));
    EXPECT_EQ(modeOf(existing), 0755u);
    EXPECT_EQ(modeOf(existing / "a"), 0700u);
    EXPECT_EQ(modeOf(existing / "a/b"), 0700u);
    EXPECT_FALSE(platform::createPrivateFolder((existing / "a/b").string()));
}

TEST(PrivateFilesTest, FolderPathThroughAFileFails) {
    const fs::path file = tavo::test::testHome() / "file";
    std::ofstream(file) << "x";
    EXPECT_EQ(platform::createPrivateFolder(file.string()), std::errc::not_a_directory);
    EXPECT_EQ(platform::createPrivateFolder((file / "below").string()), std::errc::not_a_directory);
}

TEST(PrivateFilesTest, AppendCreatesAPrivateFileAndRefusesALink) {
    const fs::path file = tavo::test::testHome() / "log.txt";
    ASSERT_FALSE(platform::appendToPrivateFile(file.string(), "one\n"));
    ASSERT_FALSE(platform::appendToPrivateFile(file.string(), "two\n"));
    EXPECT_EQ(readFile(file), "one\ntwo\n");
    EXPECT_EQ(modeOf(file), 0600u);

    const fs::path link = tavo::test::testHome() / "link.txt";
    fs::create_symlink(file, link);
    EXPECT_EQ(platform::appendToPrivateFile(link.string(), "three\n"), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(readFile(file), "one\ntwo\n");
}

TEST(PrivateFilesTest, ReplaceSwapsTheWholeContent) {
    const fs::path file = tavo::test::testHome() / "value";
    ASSERT_FALSE(platform::replacePrivateFile(file.string(), "first, longer content"));
    ASSERT_FALSE(platform::replacePrivateFile(file.string(), "second"));
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(platform::replacePrivateFile((tavo::test::testHome() / "missing/value").string(), "x"),
              std::errc::no_such_file_or_directory);
}

}  // namespace
