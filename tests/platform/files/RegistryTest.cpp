#include "platform/files/Registry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/TestHome.h"
#include "tests/support/Watchdog.h"

namespace fs = std::filesystem;

namespace {

const char* const kKey = "SOFTWARE\\TAVO\\Vantu";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { tavo::platform::setLocalMachineRegistryRoot(tavo::test::testHome() / "machine"); }
    fs::path userKeyFile() const {
        return tavo::test::testHome() / "home/.config/tavo-registry/SOFTWARE/TAVO/Vantu.key";
    }
};

TEST_F(RegistryTest, ValuesComeBackWithTheirType) {
    const std::string awkward = "line one\nline=two %41 \xC3\xA9\\";
    ASSERT_FALSE(tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "log_level",
                                                    std::string("DEBUG")));
    ASSERT_FALSE(
        tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "odd name=%", awkward));
    ASSERT_FALSE(
        tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "count", uint32_t{4096}));

    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "log_level"),
              tavo::platform::RegistryValue(std::string("DEBUG")));
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "odd name=%"),
              tavo::platform::RegistryValue(awkward));
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "count"),
              tavo::platform::RegistryValue(uint32_t{4096}));
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "missing"),
              std::nullopt);
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::LocalMachine, kKey, "log_level"),
              std::nullopt);
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, "SOFTWARE\\TAVO\\Other",
                                                "log_level"),
              std::nullopt);
}

TEST_F(RegistryTest, RewriteReplacesOneValueAndKeepsTheFilePrivate) {
    ASSERT_FALSE(
        tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "a", std::string("1")));
    ASSERT_FALSE(
        tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "b", std::string("2")));
    ASSERT_FALSE(tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "a", uint32_t{3}));
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "a"),
              tavo::platform::RegistryValue(uint32_t{3}));
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "b"),
              tavo::platform::RegistryValue(std::string("2")));

    struct stat info {};
    ASSERT_EQ(stat(userKeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(userKeyFile().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(userKeyFile().parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST_F(RegistryTest, DamagedLineLosesOnlyItsOwnValue) {
    fs::create_directories(userKeyFile().parent_path());
    std::ofstream(userKeyFile()) << "s:first=one\ngarbage\nn:bad=12x\ns:broken=%4\ns:last=two\n";
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "first"),
              tavo::platform::RegistryValue(std::string("one")));
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "bad"), std::nullopt);
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "broken"),
              std::nullopt);
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "last"),
              tavo::platform::RegistryValue(std::string("two")));
}

TEST_F(RegistryTest, KeyPathsCannotLeaveTheHive) {
    for (const char* key :
         {"", "\\", "SOFTWARE\\..\\..\\x", "SOFTWARE\\.", "SOFTWARE/TAVO", "SOFTWARE\\\\TAVO", "SOFTWARE\\TAVO\\"}) {
        EXPECT_EQ(
            tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, key, "v", std::string("x")),
            std::errc::invalid_argument)
            << key;
        EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, key, "v"), std::nullopt)
            << key;
    }
}

// A key's file that a user keeps elsewhere through a link stays a link; the new content lands, whole and
// private, in the file it points at, which is created when missing.
class RegistryLinkTest : public RegistryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RegistryLinkTest, WritesThroughALinkedKeyFile) {
    const bool targetExists = GetParam();
    const fs::path elsewhere = tavo::test::testHome() / "synced";
    fs::create_directories(elsewhere);
    fs::create_directories(userKeyFile().parent_path());
    if (targetExists) {
        std::ofstream(elsewhere / "Vantu.key") << "s:kept=yes\n";
    }
    fs::create_symlink(elsewhere / "Vantu.key", userKeyFile());

    ASSERT_FALSE(tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "log_level",
                                                    std::string("DEBUG")));
    EXPECT_TRUE(fs::is_symlink(userKeyFile()));
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "log_level"),
              tavo::platform::RegistryValue(std::string("DEBUG")));
    std::ifstream target(elsewhere / "Vantu.key");
    std::string content((std::istreambuf_iterator<char>(target)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("s:log_level=DEBUG\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("s:kept=yes\n") != std::string::npos, targetExists) << content;
    struct stat info {};
    ASSERT_EQ(stat((elsewhere / "Vantu.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(userKeyFile().parent_path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, RegistryLinkTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ExistingTarget" : "DanglingLink");
                         });

// Reading must not block on a FIFO (the logger reads the level at start-up): what is not a regular file
// holds no values, and the machine's value is used.
TEST_F(RegistryTest, KeyFileThatIsNotARegularFileHoldsNoValues) {
    ASSERT_FALSE(tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::LocalMachine, kKey, "log_level",
                                                    std::string("WARNING")));
    fs::create_directories(userKeyFile().parent_path());
    ASSERT_EQ(mkfifo(userKeyFile().c_str(), 0600), 0);
    std::optional<tavo::platform::RegistryValue> value;
    const bool ended = tavo::test::endsWithin(
        std::chrono::seconds(20),
        [&] {
            for (const auto hive :
                 {tavo::platform::RegistryHive::CurrentUser, tavo::platform::RegistryHive::LocalMachine}) {
                if (!value) {
                    value = tavo::platform::readRegistryValue(hive, kKey, "log_level");
                }
            }
        },
        // Frees a read stuck on the FIFO: a writer that comes and goes gives it an end of file.
        [&] { close(open(userKeyFile().c_str(), O_WRONLY | O_NONBLOCK)); });
    EXPECT_TRUE(ended) << "the read waited on the FIFO";
    EXPECT_EQ(value, tavo::platform::RegistryValue(std::string("WARNING")));

    fs::remove(userKeyFile());
    fs::create_directory(userKeyFile());
    EXPECT_EQ(tavo::platform::readRegistryValue(tavo::platform::RegistryHive::CurrentUser, kKey, "log_level"),
              std::nullopt);
}

}  // namespace
