#include "core/FileLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "tests/support/TestHome.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::mutex capturedMutex;
std::string captured;

void captureDebugOutput(std::string_view text) {
    std::lock_guard lock(capturedMutex);
    captured += text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> result;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// The message part of a file line: what follows "[date time] [LEVEL] ".
std::string levelAndMessage(const std::string& line) { return line.substr(line.find("] [") + 2); }

// A clock the test moves by hand; starts at a fixed local noon.
struct ManualClock {
    std::chrono::system_clock::time_point now;
    FileLogger::Clock function() {
        return [this] { return now; };
    }
};

std::chrono::system_clock::time_point localNoon(int year, int month, int day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = 12;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

class FileLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLocalMachineRegistryRoot(tavo::test::testHome() / "machine-registry");
        platform::setDebugOutputHook(captureDebugOutput);
        captured.clear();
    }
    void TearDown() override { platform::setDebugOutputHook(nullptr); }

    fs::path logFolder() const { return tavo::test::testHome() / "home/.local/state/Veldria Identity Card/log"; }
    fs::path dayFile(const char* date) const { return logFolder() / (std::string("Vantu_") + date + ".log"); }

    ManualClock clock{localNoon(2026, 3, 1)};
};

TEST_F(FileLoggerTest, MessageBeforeInitializeReachesDebugOutputAndStdoutOnly) {
    ::testing::internal::CaptureStdout();
    FileLogger::log("early message", LogLevel::ERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Vantu] early message\n");
    EXPECT_EQ(captured, "[Vantu] early message\n");
    EXPECT_FALSE(fs::exists(logFolder()));
}

TEST_F(FileLoggerTest, InitializeWritesItsTwoLinesOnce) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    ASSERT_TRUE(logger.initialize());
    EXPECT_EQ(logger.getLogFilePath(), dayFile("2026-03-01").string());
    const auto written = lines(dayFile("2026-03-01"));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(levelAndMessage(written[0]), "[DEBUG] Log level loaded from registry: ERROR");
    EXPECT_EQ(levelAndMessage(written[1]),
              "[DEBUG] FileLogger initialized successfully. Log file: " + dayFile("2026-03-01").string());
    EXPECT_EQ(logger.getLogLevel(), LogLevel::ERROR);
}

}  // namespace
