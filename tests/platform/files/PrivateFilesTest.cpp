/*
 * Checks the platform helpers for user-only files and folders, link resolution and renames that do
 * not replace. Each test works under its own test home and judges results by the returned
 * std::errc, where falsy means success, and by permission bits read with stat. New folders are
 * expected at 0700 and files at 0600, and a link as the last path part is refused by the writers.
 * Appends keep log lines whole after a cut-short write. linkTarget follows a chain of links to its
 * end, and renameWithoutReplacing leaves an existing destination alone.
 */
#include "platform/files/PrivateFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestHome.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so expectations compare exact content.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Keeps only the permission bits; a failed stat is recorded as a failure and yields 0 from the
// zeroed struct.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(PrivateFilesTest, CreatesMissingFoldersForTheUserOnlyAndLeavesExistingOnes) {
    const fs::path existing = tavo::test::testHome() / "shared";
    fs::create_directory(existing);
    // Set to exactly 0755 whatever the umask, so the check below shows an existing folder keeps
    // its mode.
    fs::permissions(existing, fs::perms(0755), fs::perm_options::replace);
    // One call creates both missing levels.
    ASSERT_FALSE(tavo::platform::createPrivateFolder((existing / "a/b").string()));
    EXPECT_EQ(modeOf(existing), 0755u);
    EXPECT_EQ(modeOf(existing / "a"), 0700u);
    EXPECT_EQ(modeOf(existing / "a/b"), 0700u);
    // A folder that already exists is accepted on a second call.
    EXPECT_FALSE(tavo::platform::createPrivateFolder((existing / "a/b").string()));
}

TEST(PrivateFilesTest, FolderPathThroughAFileFails) {
    const fs::path file = tavo::test::testHome() / "file";
    std::ofstream(file) << "x";
    // A file where the folder should be, or in the middle of the path, gives not_a_directory.
    EXPECT_EQ(tavo::platform::createPrivateFolder(file.string()), std::errc::not_a_directory);
    EXPECT_EQ(tavo::platform::createPrivateFolder((file / "below").string()), std::errc::not_a_directory);
}

TEST(PrivateFilesTest, AppendCreatesAPrivateFileAndRefusesALink) {
    const fs::path file = tavo::test::testHome() / "log.txt";
    ASSERT_FALSE(tavo::platform::appendToPrivateFile(file.string(), "one\n"));
    ASSERT_FALSE(tavo::platform::appendToPrivateFile(file.string(), "two\n"));
    EXPECT_EQ(readFile(file), "one\ntwo\n");
    EXPECT_EQ(modeOf(file), 0600u);

    const fs::path link = tavo::test::testHome() / "link.txt";
    fs::create_symlink(file, link);
    // The link is refused with too_many_symbolic_link_levels, and the file it points to keeps its
    // two lines.
    EXPECT_EQ(tavo::platform::appendToPrivateFile(link.string(), "three\n"), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(readFile(file), "one\ntwo\n");
}

// A write cut short (a full disk) leaves a line without its end: the next one starts on a line of its own.
TEST(PrivateFilesTest, AppendAfterACutLineStartsOnANewLine) {
    const fs::path file = tavo::test::testHome() / "log.txt";
    // The file's last byte is not a newline, as after an interrupted write.
    std::ofstream(file, std::ios::binary) << "[2026-03-01 21:11:18.363] [DEB";
    // This append first adds a newline to close the cut line. The later "last\n" gets none because
    // the file then ends in a newline.
    ASSERT_FALSE(tavo::platform::appendToPrivateFile(file.string(), "[2026-03-01 21:11:28.678] [DEBUG] next\n"));
    ASSERT_FALSE(tavo::platform::appendToPrivateFile(file.string(), "last\n"));
    EXPECT_EQ(readFile(file), "[2026-03-01 21:11:18.363] [DEB\n[2026-03-01 21:11:28.678] [DEBUG] next\nlast\n");
    // Creating the file writes nothing.
    const fs::path fresh = tavo::test::testHome() / "fresh.txt";
    // An empty append creates an empty file, and the next append adds no leading newline to an
    // empty file.
    ASSERT_FALSE(tavo::platform::appendToPrivateFile(fresh.string(), {}));
    ASSERT_FALSE(tavo::platform::appendToPrivateFile(fresh.string(), "one\n"));
    EXPECT_EQ(readFile(fresh), "one\n");
}

// One linkTarget case; name becomes the generated test name and the label PrintTo shows.
struct LinkCase {
    const char* name;
    // Name in the test folder -> link text; a text beginning with "/" is an absolute path in the test folder.
    std::vector<std::pair<std::string, std::string>> links;
    std::string path;                                        // asked for
    std::string target;                                      // answer, within the test folder
};

// Makes gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LinkTargetTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTargetTest, FollowsTheWholeChain) {
    const fs::path home = tavo::test::testHome();
    fs::create_directories(home / "elsewhere/deeper");
    std::ofstream(home / "elsewhere/deeper/file") << "x";
    std::ofstream(home / "plain") << "x";
    for (const auto& [name, text] : GetParam().links) {
        // Relative link texts are stored as given, so they resolve against the link's own folder.
        fs::create_symlink(text.starts_with('/') ? home.string() + text : text, home / name);
    }
    std::string target;
    // linkTarget stores the resolved path in target.
    ASSERT_FALSE(tavo::platform::linkTarget((home / GetParam().path).string(), target));
    EXPECT_EQ(target, (home / GetParam().target).string());
}

// A plain or missing path is its own target. An absolute link resolves to its text. elsewhere/up
// points to deeper/file, resolved from elsewhere to elsewhere/deeper/file, and link reaches that
// through up. A dangling link still yields the path it names.
INSTANTIATE_TEST_SUITE_P(
    Chains, LinkTargetTest,
    ::testing::Values(LinkCase{"PlainFile", {}, "plain", "plain"}, LinkCase{"MissingFile", {}, "missing", "missing"},
                      LinkCase{"AbsoluteLink", {{"link", "/elsewhere/deeper/file"}}, "link", "elsewhere/deeper/file"},
                      LinkCase{"RelativeLinkFromItsFolder",
                               {{"elsewhere/up", "deeper/file"}, {"link", "elsewhere/up"}},
                               "link",
                               "elsewhere/deeper/file"},
                      LinkCase{"DanglingLink", {{"link", "elsewhere/new.ini"}}, "link", "elsewhere/new.ini"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(PrivateFilesTest, LinkLoopHasNoTarget) {
    const fs::path home = tavo::test::testHome();
    fs::create_symlink("b", home / "a");
    fs::create_symlink("a", home / "b");
    std::string target;
    // The two links point at each other, so the chain has no end and the error replaces a target.
    EXPECT_EQ(tavo::platform::linkTarget((home / "a").string(), target), std::errc::too_many_symbolic_link_levels);
}

TEST(PrivateFilesTest, RenameWithoutReplacingKeepsWhatIsThere) {
    const fs::path home = tavo::test::testHome();
    std::ofstream(home / "big") << "big";
    std::ofstream(home / "earlier") << "earlier";
    // The destination exists, so the call fails with file_exists and neither file changes.
    EXPECT_EQ(tavo::platform::renameWithoutReplacing((home / "big").string(), (home / "earlier").string()),
              std::errc::file_exists);
    EXPECT_EQ(readFile(home / "big"), "big");
    EXPECT_EQ(readFile(home / "earlier"), "earlier");
    // To a free name the file moves, and its old name is gone.
    ASSERT_FALSE(tavo::platform::renameWithoutReplacing((home / "big").string(), (home / "aside").string()));
    EXPECT_EQ(readFile(home / "aside"), "big");
    EXPECT_FALSE(fs::exists(home / "big"));
}

TEST(PrivateFilesTest, ReplaceSwapsTheWholeContent) {
    const fs::path file = tavo::test::testHome() / "value";
    // The second, shorter content must leave no tail of the first.
    ASSERT_FALSE(tavo::platform::replacePrivateFile(file.string(), "first, longer content"));
    ASSERT_FALSE(tavo::platform::replacePrivateFile(file.string(), "second"));
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
    // Missing parent folders are not created for a replacement.
    EXPECT_EQ(tavo::platform::replacePrivateFile((tavo::test::testHome() / "missing/value").string(), "x"),
              std::errc::no_such_file_or_directory);
}

TEST(PrivateFilesTest, TemporaryFilesGetNewPrivateNamesInAPrivateFolder) {
    const fs::path folder = tavo::test::testHome() / "tmp/tavo";
    std::string first;
    std::string second;
    ASSERT_FALSE(
        tavo::platform::writePrivateTemporaryFile(folder.string(), "UserAgreement-", ".pdf", "%PDF one", first));
    ASSERT_FALSE(
        tavo::platform::writePrivateTemporaryFile(folder.string(), "UserAgreement-", ".pdf", "%PDF two", second));
    EXPECT_NE(first, second);
    for (const auto& [path, content] : {std::pair{first, "%PDF one"}, std::pair{second, "%PDF two"}}) {
        EXPECT_EQ(fs::path(path).parent_path(), folder);
        const std::string name = fs::path(path).filename().string();
        EXPECT_TRUE(name.starts_with("UserAgreement-") && name.ends_with(".pdf")) << name;
        // 14 prefix characters + 6 random + 4 suffix = 24, the length of the placeholder name.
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
    ASSERT_FALSE(tavo::platform::writePrivateTemporaryFile(open.string(), "a-", ".pdf", "x", path));
    EXPECT_EQ(modeOf(open), 0700u);

    const fs::path linked = tavo::test::testHome() / "linked";
    fs::create_directory_symlink(open, linked);
    std::string refused;
    // A folder opened without following links is no folder.
    EXPECT_EQ(tavo::platform::writePrivateTemporaryFile(linked.string(), "a-", ".pdf", "x", refused),
              std::errc::not_a_directory);
    // A refused call leaves the output path empty.
    EXPECT_TRUE(refused.empty());
    // The open folder holds only the first call's file, so nothing was written through the linked
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(open), fs::directory_iterator()), 1);
}

}  // namespace
