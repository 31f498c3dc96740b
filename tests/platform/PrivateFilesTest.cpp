/*
 * Checks the platform helpers that make user-only folders and files. Each test works under the
 * per-test home from testHome, calls one helper, and checks the returned error code and the
 * permission bits read back through stat. A falsy result means success: the tests ASSERT_FALSE on
 * it and compare failures with std::errc values. New folders are expected at 0700 and files at
 * 0600, and links are refused rather than written through.
 */
#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/TestHome.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so content checks compare exact bytes with no newline
// translation.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Returns only the permission bits, so a regular file at 0600 compares equal to 0600u. A failed
// stat is recorded as a test failure and returns 0 from the zeroed struct.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(PrivateFilesTest, CreatesMissingFoldersForTheUserOnlyAndLeavesExistingOnes) {
    const fs::path existing = tavo::test::testHome() / "shared";
    fs::create_directory(existing);
    // Replace sets exactly 0755 whatever the umask, so the check below proves the helper did not
    // tighten a folder that already existed.
    fs::permissions(existing, fs::perms(0755), fs::perm_options::replace);
    // Both missing levels, a and a/b, are created by one call.
    ASSERT_FALSE(platform::createPrivateFolder((existing / "a/b").string()));
    EXPECT_EQ(modeOf(existing), 0755u);
    EXPECT_EQ(modeOf(existing / "a"), 0700u);
    EXPECT_EQ(modeOf(existing / "a/b"), 0700u);
    // Calling again on a folder that now exists also succeeds.
    EXPECT_FALSE(platform::createPrivateFolder((existing / "a/b").string()));
}

TEST(PrivateFilesTest, FolderPathThroughAFileFails) {
    const fs::path file = tavo::test::testHome() / "file";
    std::ofstream(file) << "x";
    // The file itself and a path below it both give not_a_directory, and nothing is created.
    EXPECT_EQ(platform::createPrivateFolder(file.string()), std::errc::not_a_directory);
    EXPECT_EQ(platform::createPrivateFolder((file / "below").string()), std::errc::not_a_directory);
}

TEST(PrivateFilesTest, AppendCreatesAPrivateFileAndRefusesALink) {
    const fs::path file = tavo::test::testHome() / "log.txt";
    // The first call creates the file and the second appends to it.
    ASSERT_FALSE(platform::appendToPrivateFile(file.string(), "one\n"));
    ASSERT_FALSE(platform::appendToPrivateFile(file.string(), "two\n"));
    EXPECT_EQ(readFile(file), "one\ntwo\n");
    EXPECT_EQ(modeOf(file), 0600u);

    const fs::path link = tavo::test::testHome() / "link.txt";
    fs::create_symlink(file, link);
    // A link as the last path part is refused with too_many_symbolic_link_levels instead of being
    // written through, so the target keeps its content.
    EXPECT_EQ(platform::appendToPrivateFile(link.string(), "three\n"), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(readFile(file), "one\ntwo\n");
}

TEST(PrivateFilesTest, ReplaceSwapsTheWholeContent) {
    const fs::path file = tavo::test::testHome() / "value";
    ASSERT_FALSE(platform::replacePrivateFile(file.string(), "first, longer content"));
    // The shorter second content leaves no tail of the longer first, so the file is replaced whole
    // rather than overwritten in place.
    ASSERT_FALSE(platform::replacePrivateFile(file.string(), "second"));
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
    // Missing parent folders are not created for a replacement.
    EXPECT_EQ(platform::replacePrivateFile((tavo::test::testHome() / "missing/value").string(), "x"),
              std::errc::no_such_file_or_directory);
}

TEST(PrivateFilesTest, TemporaryFilesGetNewPrivateNamesInAPrivateFolder) {
    const fs::path folder = tavo::test::testHome() / "tmp/tavo";
    std::string first;
    std::string second;
    // The tmp/tavo folder does not exist beforehand; the helper creates it and stores the chosen
    // path in the last argument.
    ASSERT_FALSE(platform::writePrivateTemporaryFile(folder.string(), "UserAgreement-", ".pdf", "%PDF one", first));
    ASSERT_FALSE(platform::writePrivateTemporaryFile(folder.string(), "UserAgreement-", ".pdf", "%PDF two", second));
    EXPECT_NE(first, second);
    for (const auto& [path, content] : {std::pair{first, "%PDF one"}, std::pair{second, "%PDF two"}}) {
        EXPECT_EQ(fs::path(path).parent_path(), folder);
        const std::string name = fs::path(path).filename().string();
        EXPECT_TRUE(name.starts_with("UserAgreement-") && name.ends_with(".pdf")) << name;
        // The random part has the length of six placeholder characters: 14 prefix + 6 + 4 suffix =
        // 24 characters.
        EXPECT_EQ(name.size(), std::string("UserAgreement-XXXXXX.pdf").size()) << name;
        EXPECT_EQ(readFile(path), content);
        EXPECT_EQ(modeOf(path), 0600u);
    }
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(PrivateFilesTest, TemporaryFilesCloseAnOpenFolderAndRefuseALinkedOne) {
    const fs::path open = tavo::test::testHome() / "open";
    fs::create_directory(open);
    // The folder starts open to everyone, and the helper is expected to narrow it to 0700.
    fs::permissions(open, fs::perms(0777), fs::perm_options::replace);
    std::string path;
    ASSERT_FALSE(platform::writePrivateTemporaryFile(open.string(), "a-", ".pdf", "x", path));
    EXPECT_EQ(modeOf(open), 0700u);

    const fs::path linked = tavo::test::testHome() / "linked";
    fs::create_directory_symlink(open, linked);
    std::string refused;
    // A folder opened without following links is no folder.
    EXPECT_EQ(platform::writePrivateTemporaryFile(linked.string(), "a-", ".pdf", "x", refused),
              std::errc::not_a_directory);
    // On failure the output path is left empty.
    EXPECT_TRUE(refused.empty());
    // Only the file from the first call is in the folder, so the refused call wrote nothing
    // through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(open), fs::directory_iterator()), 1);
}

}  // namespace
