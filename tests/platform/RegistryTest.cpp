/*
 * Checks registry-style values kept in files. CurrentUser keys map to a .key file under the home's
 * .config folder, and SetUp points LocalMachine at a machine folder inside the test home. Values
 * keep their type, string or uint32_t, through a write and a read, and a missing value, hive or
 * key reads as std::nullopt. The tests also cover rewriting one value, damaged lines in a
 * hand-written file, and key paths that would escape the hive.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestHome.h"

namespace fs = std::filesystem;

namespace {

// Backslash-separated key path; as userKeyFile shows, each part before the last becomes a folder
// and the last part becomes the file name.
const char* const kKey = "SOFTWARE\\TAVO\\Vantu";

class RegistryTest : public ::testing::Test {
protected:
    // Runs before each test, so LocalMachine lookups stay inside this test's home.
    void SetUp() override { platform::setLocalMachineRegistryRoot(tavo::test::testHome() / "machine"); }
    fs::path userKeyFile() const {
        // On-disk location of kKey in the CurrentUser hive: separators become folders, and the
        // last part gets the .key suffix.
        return tavo::test::testHome() / "home/.config/tavo-registry/SOFTWARE/TAVO/Vantu.key";
    }
};

TEST_F(RegistryTest, ValuesComeBackWithTheirType) {
    // Holds a newline, an equals sign, a percent sequence, non-ASCII bytes and a trailing
    // backslash, all of which a line-based file must escape to read back intact.
    const std::string awkward = "line one\nline=two %41 \xC3\xA9\\";
    ASSERT_FALSE(
        platform::writeRegistryValue(platform::RegistryHive::CurrentUser, kKey, "log_level", std::string("DEBUG")));
    // The name also holds = and %, so names are escaped as well as values.
    ASSERT_FALSE(platform::writeRegistryValue(platform::RegistryHive::CurrentUser, kKey, "odd name=%", awkward));
    ASSERT_FALSE(platform::writeRegistryValue(platform::RegistryHive::CurrentUser, kKey, "count", uint32_t{4096}));

    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "log_level"),
              platform::RegistryValue(std::string("DEBUG")));
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "odd name=%"),
              platform::RegistryValue(awkward));
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "count"),
              platform::RegistryValue(uint32_t{4096}));
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "missing"), std::nullopt);
    // The same key in the other hive is separate and holds nothing.
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::LocalMachine, kKey, "log_level"), std::nullopt);
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, "SOFTWARE\\TAVO\\Other", "log_level"),
              std::nullopt);
}

TEST_F(RegistryTest, RewriteReplacesOneValueAndKeepsTheFilePrivate) {
    ASSERT_FALSE(platform::writeRegistryValue(platform::RegistryHive::CurrentUser, kKey, "a", std::string("1")));
    ASSERT_FALSE(platform::writeRegistryValue(platform::RegistryHive::CurrentUser, kKey, "b", std::string("2")));
    // Rewriting a with another type replaces it, while b is kept as it was.
    ASSERT_FALSE(platform::writeRegistryValue(platform::RegistryHive::CurrentUser, kKey, "a", uint32_t{3}));
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "a"),
              platform::RegistryValue(uint32_t{3}));
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "b"),
              platform::RegistryValue(std::string("2")));

    struct stat info {};
    ASSERT_EQ(stat(userKeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(userKeyFile().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Counts the entries in the key folder. Only the key file may remain, so any temporary file
    // used for the rewrite must be gone.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(userKeyFile().parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST_F(RegistryTest, DamagedLineLosesOnlyItsOwnValue) {
    fs::create_directories(userKeyFile().parent_path());
    // Lines take the form type:name=value, with s for strings and n for numbers. The garbage line
    // has no form, 12x is not a whole number, and %4 is a cut-short escape; each bad line loses
    // only its own value.
    std::ofstream(userKeyFile()) << "s:first=one\ngarbage\nn:bad=12x\ns:broken=%4\ns:last=two\n";
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "first"),
              platform::RegistryValue(std::string("one")));
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "bad"), std::nullopt);
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "broken"), std::nullopt);
    EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, kKey, "last"),
              platform::RegistryValue(std::string("two")));
}

TEST_F(RegistryTest, KeyPathsCannotLeaveTheHive) {
    // The keys are empty, a bare separator, containing . or .. parts, using a forward slash, with
    // an empty part from a doubled separator, or ending in a separator. Each is refused on write
    // with invalid_argument and reads as missing.
    for (const char* key :
         {"", "\\", "SOFTWARE\\..\\..\\x", "SOFTWARE\\.", "SOFTWARE/TAVO", "SOFTWARE\\\\TAVO", "SOFTWARE\\TAVO\\"}) {
        EXPECT_EQ(platform::writeRegistryValue(platform::RegistryHive::CurrentUser, key, "v", std::string("x")),
                  std::errc::invalid_argument)
            << key;
        EXPECT_EQ(platform::readRegistryValue(platform::RegistryHive::CurrentUser, key, "v"), std::nullopt) << key;
    }
}

}  // namespace
