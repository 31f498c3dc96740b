/*
 * Tests FileLogger, which writes each message as a timestamped, level-tagged line to a per-day
 * file in the user's state folder. It also echoes each message to a debug-output hook and to
 * standard output. Most tests pass a ManualClock through the constructor so that timestamps, day
 * changes and file ages are fixed, while a few use the shared instance() and the static log().
 * SetUp points the machine registry at the test home and routes debug output into the shared
 * captured string, and TearDown unhooks it. Parameterised suites cover level filtering, size
 * rotation, registry lookup, and the cutting and escaping of long or control-laden messages.
 */
#include "core/FileLogger.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/LogLimit.h"
#include "platform/files/Registry.h"
#include "platform/system/DebugOutput.h"
#include "tests/support/TestHome.h"
#include "tests/support/Watchdog.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The hook may be called from several threads at once, so appends to captured are serialised;
// SetUp empties it for each test.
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

// Splits on '\n' with getline, which drops the terminator. A trailing newline adds no empty
// element, while a last unterminated fragment is still returned.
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
    // The logger reads this through the lambda below on each call, so moving it between calls
    // changes the next timestamp and day.
    std::chrono::system_clock::time_point now;
    FileLogger::Clock function() {
        return [this] { return now; };
    }
};

// mktime reads the fields as local time, and tm_isdst = -1 lets it decide whether daylight saving
// applies, so the result is 12:00 local on that date.
std::chrono::system_clock::time_point localNoon(int year, int month, int day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = 12;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

// Uses the real clock, for a logger running with its default clock, as in the process-exit test.
std::string todayLocal() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

class FileLoggerTest : public ::testing::Test {
protected:
    // The registry redirect keeps level reads and writes inside the test home. The hook is
    // installed before any logging so that nothing the logger reports is missed.
    void SetUp() override {
        tavo::platform::setLocalMachineRegistryRoot(tavo::test::testHome() / "machine-registry");
        tavo::platform::setDebugOutputHook(captureDebugOutput);
        captured.clear();
    }
    void TearDown() override { tavo::platform::setDebugOutputHook(nullptr); }

    fs::path logFolder() const { return tavo::test::testHome() / "home/.local/state/Veldria Identity Card/log"; }
    fs::path dayFile(const char* date) const { return logFolder() / (std::string("Vantu_") + date + ".log"); }

    // Every logger built from clock.function() starts at local noon on the date whose day file the
    // tests read back.
    ManualClock clock{localNoon(2026, 3, 1)};
};

// Nothing is initialised, yet the static log still writes the prefixed line to both echoes; no log
// folder is created.
TEST_F(FileLoggerTest, MessageBeforeInitializeReachesDebugOutputAndStdoutOnly) {
    ::testing::internal::CaptureStdout();
    FileLogger::log("early message", LogLevel::ERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Vantu] early message\n");
    EXPECT_EQ(captured, "[Vantu] early message\n");
    EXPECT_FALSE(fs::exists(logFolder()));
}

// A second initialize succeeds without writing again, so the file holds only the two start lines.
// With nothing in the registry, the level is ERROR.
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

TEST_F(FileLoggerTest, LineHoldsLocalTimeToTheMillisecondLevelAndMessage) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    // Moves the clock 9.042 s past noon, which the line shows as 12:00:09.042, with the
    // milliseconds as three digits.
    clock.now += 9s + 42ms;
    logger.logToFile("card inserted: \xC3\xA9", LogLevel::ERROR);
    const auto written = lines(dayFile("2026-03-01"));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2], "[2026-03-01 12:00:09.042] [ERROR] card inserted: \xC3\xA9");
}

struct LevelCase {
    LogLevel configured;
    LogLevel message;
    bool reachesFile;
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << logLevelName(c.configured) << " keeps " << logLevelName(c.message) << ": " << c.reachesFile;
}

class FileLoggerLevelTest : public FileLoggerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(FileLoggerLevelTest, MessageReachesTheFileWhenWithinTheLevel) {
    const LevelCase& c = GetParam();
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    logger.applyLogLevel(c.configured);
    logger.logToFile("probe", c.message);
    const std::string file = readFile(dayFile("2026-03-01"));
    // Looks for the whole "[LEVEL] probe" line ending, so a message written under another level
    // tag does not count.
    EXPECT_EQ(file.find(std::string("[") + logLevelName(c.message) + "] probe\n") != std::string::npos, c.reachesFile);
    // The logger's own line is written whatever the level.
    EXPECT_THAT(file, HasSubstr(std::string("[DEBUG] Log level changed to: ") + logLevelName(c.configured) + "\n"));
}

// Configured ERROR keeps only ERROR, WARNING keeps ERROR and WARNING, and DEBUG keeps all three. A
// message passes when its level ranks at or above the configured one, in the order DEBUG, WARNING,
// ERROR.
INSTANTIATE_TEST_SUITE_P(Levels, FileLoggerLevelTest,
                         ::testing::Values(LevelCase{LogLevel::ERROR, LogLevel::ERROR, true},
                                           LevelCase{LogLevel::ERROR, LogLevel::WARNING, false},
                                           LevelCase{LogLevel::ERROR, LogLevel::DEBUG, false},
                                           LevelCase{LogLevel::WARNING, LogLevel::ERROR, true},
                                           LevelCase{LogLevel::WARNING, LogLevel::WARNING, true},
                                           LevelCase{LogLevel::WARNING, LogLevel::DEBUG, false},
                                           LevelCase{LogLevel::DEBUG, LogLevel::ERROR, true},
                                           LevelCase{LogLevel::DEBUG, LogLevel::WARNING, true},
                                           LevelCase{LogLevel::DEBUG, LogLevel::DEBUG, true}));

TEST_F(FileLoggerTest, FilteredMessageStillReachesDebugOutputAndStdout) {
    ASSERT_TRUE(FileLogger::instance().initialize());
    ::testing::internal::CaptureStdout();
    FileLogger::log("only a warning", LogLevel::WARNING);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Vantu] only a warning\n");
    EXPECT_THAT(captured, HasSubstr("[Vantu] only a warning\n"));
    // At the level read at start, the warning is left out of the file, while both echoes above
    // still carry it.
    EXPECT_THAT(readFile(FileLogger::instance().getLogFilePath()), Not(HasSubstr("only a warning")));
}

// "[2026-03-01 12:00:00.000] [ERROR] " + message + "\n"
constexpr size_t kLinePrefix = 34;

struct RotationCase {
    int extraBytes;  // above a total of exactly 1 MiB, the line included
    bool cutLine;    // the file ends within a line, so a line end goes before the new one
    // Whether the write pushes the file past 1 MiB, so that the day file moves to the copy and
    // restarts with only the new line.
    bool rotates;
};

void PrintTo(const RotationCase& c, std::ostream* out) {
    *out << "1 MiB + " << c.extraBytes << (c.cutLine ? " after a cut line" : "");
}

class FileLoggerRotationTest : public FileLoggerTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(FileLoggerRotationTest, RotatesOnlyPastOneMebibyteReplacingTheOlderCopy) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    const fs::path current = dayFile("2026-03-01");
    const fs::path copy = logFolder() / "Vantu_2026-03-01.1.log";
    std::ofstream(copy) << "older copy\n";
    const std::string message(200, 'm');
    // A 200-byte message makes a line of 34 + 200 + 1 = 235 bytes, including its newline.
    const size_t lineLength = kLinePrefix + message.size() + 1;
    // The number of bytes to append so that the current size, the filler and the line add up to 1
    // MiB plus extraBytes. With extraBytes 0 the file reaches exactly 1,048,576 bytes after the
    // write.
    const size_t filler = 1048576 - lineLength + GetParam().extraBytes - fs::file_size(current);
    // With cutLine the filler ends without a newline, so the logger writes one first, adding a
    // byte. extraBytes -1 then lands on exactly 1 MiB and stays, while 0 reaches 1 MiB + 1 and
    // rotates.
    std::ofstream(current, std::ios::app) << std::string(filler - 1, 'f') << (GetParam().cutLine ? 'f' : '\n');
    const std::string before = readFile(current);

    logger.logToFile(message, LogLevel::ERROR);

    if (GetParam().rotates) {
        // On rotation the copy is the file as it stood before this write. The fresh day file holds
        // only the new line, with no separating newline.
        EXPECT_EQ(readFile(copy), before);
        EXPECT_EQ(fs::file_size(current), lineLength);
    } else {
        EXPECT_EQ(readFile(copy), "older copy\n");
        // Both non-rotating cases end at exactly 1 MiB, showing that rotation needs the size to
        // exceed the limit.
        EXPECT_EQ(fs::file_size(current), 1048576u);
    }
}

// A file of exactly 1 MiB after the write is kept; one byte more rotates it, whether that byte
// comes from the line or from the newline added after a cut line.
INSTANTIATE_TEST_SUITE_P(Sizes, FileLoggerRotationTest,
                         ::testing::Values(RotationCase{0, false, false}, RotationCase{1, false, true},
                                           RotationCase{-1, true, false}, RotationCase{0, true, true}));

// A FIFO in the day file's place: the lines are lost, but no thread that logs waits for a reader.
TEST_F(FileLoggerTest, FifoInPlaceOfTheDayFileBlocksNoOne) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    const fs::path current = dayFile("2026-03-01");
    fs::remove(current);
    // Swaps the regular day file for a FIFO after initialisation, so later writes find a pipe
    // under the file's name.
    ASSERT_EQ(mkfifo(current.c_str(), 0600), 0);
    // Longer than a pipe holds: a service's error body.
    const std::string body(256 * 1024, 'b');
    // Passes only if both logging calls return within 20 seconds.
    const bool ended = tavo::test::endsWithin(
        20s,
        [&] {
            logger.logToFile(body, LogLevel::ERROR);
            logger.logToFile("next", LogLevel::ERROR);
        },
        [&] {
            // Frees a writer stuck on the pipe: read what it wrote until it is done.
            const int reader = open(current.c_str(), O_RDONLY | O_NONBLOCK);
            char buffer[65536];
            // A non-blocking read returns -1 while a writer is open but idle, and 0 once none is
            // left, so the loop drains until every writer has closed.
            while (reader >= 0 && read(reader, buffer, sizeof buffer) != 0) {
            }
            close(reader);
        });
    EXPECT_TRUE(ended) << "a line written to the FIFO blocked";
    EXPECT_EQ(fs::status(current).type(), fs::file_type::fifo);
}

// Sets the modification time to age before the given time, converted to the file clock, so ages
// are measured against the test's clock rather than the real one.
void setAge(const fs::path& path, std::chrono::system_clock::time_point now, std::chrono::seconds age) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
}

// Start-up cleanup removes a file only when all of these hold: its name has the fixed prefix and
// ends in lower-case ".log", it is a regular file, and it was modified more than seven days before
// the logger's clock.
TEST_F(FileLoggerTest, StartRemovesOnlyLoggerFilesOlderThanSevenDays) {
    fs::create_directories(logFolder());
    const auto week = std::chrono::seconds(7 * 24 * 3600);
    const std::vector<std::pair<std::string, std::chrono::seconds>> files = {{"Vantu_2026-02-20.log", week + 60s},
                                                                             {"Vantu_2026-02-20.1.log", week + 60s},
                                                                             {"Vantu_2026-02-23.log", week - 60s},
                                                                             {"Vantu_2026-02-19.LOG", week + 60s},
                                                                             {"other.log", week + 60s},
                                                                             {"Vantu_notes.txt", week + 60s}};
    for (const auto& [name, age] : files) {
        std::ofstream(logFolder() / name) << "x";
        setAge(logFolder() / name, clock.now, age);
    }
    fs::create_directory(logFolder() / "Vantu_folder.log");
    setAge(logFolder() / "Vantu_folder.log", clock.now, week + 60s);

    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(logFolder())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // Both old files, the day file and its ".1" copy, are gone; everything else remains beside the
    // new day file.
    EXPECT_THAT(left, ElementsAre("Vantu_2026-02-19.LOG", "Vantu_2026-02-23.log", "Vantu_2026-03-01.log",
                                  "Vantu_folder.log", "Vantu_notes.txt", "other.log"));
}

TEST_F(FileLoggerTest, ChangeOfDaySwitchesFileAndClearsOutOldOnes) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    const fs::path ageing = logFolder() / "Vantu_2026-02-22.log";
    std::ofstream(ageing) << "x";
    // Six days and 23 hours old, so young enough to survive the start-up cleanup.
    setAge(ageing, clock.now, std::chrono::hours(24 * 7 - 1));
    logger.logToFile("before midnight", LogLevel::ERROR);
    EXPECT_TRUE(fs::exists(ageing));

    // A day later the file is seven days and 23 hours old. The first write on the new day opens a
    // new file and runs the cleanup again.
    clock.now += 24h;
    logger.logToFile("next day", LogLevel::ERROR);

    EXPECT_FALSE(fs::exists(ageing));
    EXPECT_EQ(logger.getLogFilePath(), dayFile("2026-03-02").string());
    EXPECT_THAT(readFile(dayFile("2026-03-01")), HasSubstr("before midnight"));
    // The new day's file holds only the message, without the start lines that initialize wrote to
    // the first day's file.
    EXPECT_THAT(lines(dayFile("2026-03-02")), ElementsAre("[2026-03-02 12:00:00.000] [ERROR] next day"));
}

struct RegistryCase {
    const char* name;
    std::optional<tavo::platform::RegistryValue> user;
    std::optional<tavo::platform::RegistryValue> machine;
    LogLevel expected;
};

void PrintTo(const RegistryCase& c, std::ostream* out) { *out << c.name; }

class FileLoggerRegistryTest : public FileLoggerTest, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(FileLoggerRegistryTest, LevelComesFromTheUserElseTheMachine) {
    const RegistryCase& c = GetParam();
    if (c.user) {
        // Each write must return false before the test goes on.
        ASSERT_FALSE(tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::CurrentUser,
                                                        "SOFTWARE\\TAVO\\Vantu", "log_level", *c.user));
    }
    if (c.machine) {
        ASSERT_FALSE(tavo::platform::writeRegistryValue(tavo::platform::RegistryHive::LocalMachine,
                                                        "SOFTWARE\\TAVO\\Vantu", "log_level", *c.machine));
    }
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    EXPECT_EQ(logger.getLogLevel(), c.expected);
    EXPECT_THAT(lines(dayFile("2026-03-01")).at(0),
                testing::EndsWith(std::string("Log level loaded from registry: ") + logLevelName(c.expected)));
}

using Value = tavo::platform::RegistryValue;
// A user value counts only when it is an upper-case level name. A number there lets the machine
// value decide, but a string naming no level, even in lower case, gives ERROR without consulting
// the machine.
INSTANTIATE_TEST_SUITE_P(
    Hives, FileLoggerRegistryTest,
    ::testing::Values(RegistryCase{"Neither", std::nullopt, std::nullopt, LogLevel::ERROR},
                      RegistryCase{"UserOnly", Value{"DEBUG"}, std::nullopt, LogLevel::DEBUG},
                      RegistryCase{"MachineOnly", std::nullopt, Value{"WARNING"}, LogLevel::WARNING},
                      RegistryCase{"BothUserWins", Value{"WARNING"}, Value{"DEBUG"}, LogLevel::WARNING},
                      RegistryCase{"UserNumberIgnored", Value{2u}, Value{"DEBUG"}, LogLevel::DEBUG},
                      RegistryCase{"NumberOnly", Value{2u}, std::nullopt, LogLevel::ERROR},
                      RegistryCase{"LowerCaseName", Value{"debug"}, Value{"DEBUG"}, LogLevel::ERROR},
                      RegistryCase{"UnknownName", Value{"VERBOSE"}, std::nullopt, LogLevel::ERROR}),
    [](const ::testing::TestParamInfo<RegistryCase>& info) { return std::string(info.param.name); });

TEST_F(FileLoggerTest, SetLogLevelKeepsTheLevelForTheNextStart) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    // Writes two DEBUG lines, one for the change and one for the save, and stores the level where
    // a later logger's initialize reads it.
    logger.setLogLevel(LogLevel::WARNING);
    const auto written = lines(dayFile("2026-03-01"));
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(levelAndMessage(written[2]), "[DEBUG] Log level changed to: WARNING");
    EXPECT_EQ(levelAndMessage(written[3]), "[DEBUG] Log level successfully saved to registry: WARNING");

    FileLogger nextStart(clock.function());
    ASSERT_TRUE(nextStart.initialize());
    EXPECT_EQ(nextStart.getLogLevel(), LogLevel::WARNING);
}

TEST_F(FileLoggerTest, UnsavedLevelStaysInForceWithAWarning) {
    // Something other than a folder where the user's registry should be.
    std::ofstream(tavo::test::testHome() / "home/.config/tavo-registry") << "not a folder";
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    // The save fails, yet the level is in force. The file's last line is a WARNING naming the
    // level, and the debug output carries the registry failure.
    logger.setLogLevel(LogLevel::DEBUG);
    EXPECT_EQ(logger.getLogLevel(), LogLevel::DEBUG);
    EXPECT_EQ(levelAndMessage(lines(dayFile("2026-03-01")).back()),
              "[WARNING] Failed to save log level to registry. Settings will not persist across restarts. Level: "
              "DEBUG");
    EXPECT_THAT(captured, HasSubstr("Failed to create/open registry key: SOFTWARE\\TAVO\\Vantu Error code: "));
}

TEST_F(FileLoggerTest, ShutdownWritesItsLineOnceAndStopsTheFile) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    // A second shutdown writes nothing more, and logToFile after shutdown leaves the file
    // unchanged.
    logger.shutdown();
    logger.shutdown();
    logger.logToFile("too late", LogLevel::ERROR);
    const auto written = lines(dayFile("2026-03-01"));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(levelAndMessage(written[2]), "[DEBUG] FileLogger shutting down");
}

TEST_F(FileLoggerTest, ProcessExitWritesTheShutdownLineAndLaterMessagesAreSafe) {
    // The child's exit also removes the test home, so its log goes to a folder of its own.
    std::string state = (fs::temp_directory_path() / "tavo-exit-XXXXXX").string();
    ASSERT_NE(mkdtemp(state.data()), nullptr);
    // The logger builds its folder under XDG_STATE_HOME, as the path read below shows.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    // EXPECT_EXIT runs the block in a child process and requires exit code 0, so a crash in the
    // late destructor fails the test.
    EXPECT_EXIT(
        {
            // Made before the logger, so destroyed after its exit step; it still logs.
            static struct LateLogger {
                ~LateLogger() { FileLogger::log("from a late destructor", LogLevel::ERROR); }
            } late;
            FileLogger::instance().initialize();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The child used the real clock, so its file is named after today's local date.
    const auto written = lines(fs::path(state) / "Veldria Identity Card/log" / ("Vantu_" + todayLocal() + ".log"));
    fs::remove_all(state);
    ASSERT_FALSE(written.empty());
    // The shutdown line is last, so the late destructor's message was not added to the file.
    EXPECT_EQ(levelAndMessage(written.back()), "[DEBUG] FileLogger shutting down");
}

TEST_F(FileLoggerTest, LinesOfManyThreadsNeverInterleave) {
    FileLogger logger;
    ASSERT_TRUE(logger.initialize());
    logger.applyLogLevel(LogLevel::DEBUG);
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, t] {
            // Each thread writes lines of its own letter and length; for example, thread 3 writes
            // 220 'd' characters.
            const std::string body(100 + 40 * t, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                logger.logToFile(body, LogLevel::DEBUG);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<int> counts(kThreads, 0);
    for (const std::string& line : lines(logger.getLogFilePath())) {
        const std::string message = line.substr(line.find("] [DEBUG] ") + 10);
        const int t = message[0] - 'a';
        // Only an intact line of the right letter and exact length counts, so a torn or merged
        // line leaves some thread short of 300.
        if (t >= 0 && t < kThreads && message == std::string(100 + 40 * t, message[0])) {
            ++counts[t];
        }
    }
    EXPECT_EQ(counts, std::vector<int>(kThreads, kLines));
}

TEST_F(FileLoggerTest, FolderThatCannotBeCreatedFailsInitialisation) {
    // Creates the log folder's grandparent and puts a regular file where its parent belongs, so
    // the folder cannot be created.
    fs::create_directories(logFolder().parent_path().parent_path());
    std::ofstream(logFolder().parent_path()) << "a file where the folder belongs";
    FileLogger logger(clock.function());
    // initialize returns false, and both the folder failure and the file failure reach the debug
    // output.
    EXPECT_FALSE(logger.initialize());
    EXPECT_THAT(captured, HasSubstr("[Vantu] Filesystem error creating directory: "));
    EXPECT_THAT(captured, HasSubstr("[Vantu] Failed to open log file: "));
    logger.logToFile("lost", LogLevel::ERROR);
    // With no file open, logToFile does not fall back to the debug output.
    EXPECT_THAT(captured, Not(HasSubstr("lost")));
}

TEST_F(FileLoggerTest, NoHomeMeansNoLogFolder) {
    // With neither variable set, the logger has no base folder and initialize fails.
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
    FileLogger logger(clock.function());
    EXPECT_FALSE(logger.initialize());
    EXPECT_THAT(captured, HasSubstr("[Vantu] Failed to get ProgramData directory for logging\n"));
}

TEST_F(FileLoggerTest, FolderAndFilesAreTheUsersOnlyAndLinksAreNotFollowed) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    struct stat info {};
    ASSERT_EQ(stat(logFolder().c_str(), &info), 0);
    // Only the owner may read, write or enter the folder, and only the owner may read and write
    // the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(dayFile("2026-03-01").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const fs::path target = tavo::test::testHome() / "elsewhere";
    std::ofstream(target) << "";
    // A symlink to another file takes the next day's name before that day's first write, and the
    // logger must not write through it.
    clock.now += 24h;
    fs::create_symlink(target, dayFile("2026-03-02"));
    logger.logToFile("must not land elsewhere", LogLevel::ERROR);
    EXPECT_EQ(fs::file_size(target), 0u);
}

// The file may grow by only a few bytes more while it lives, as on a full file system; writes past
// that fail (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Saves the limits so they can be restored; only the soft limit is lowered, and the hard
        // limit stays.
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is restored before the handler, so no write can exceed the lowered limit while
        // the default SIGXFSZ action, which ends the process, is back.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(FileLoggerTest, LineAfterAFullFileSystemStartsOnALineOfItsOwn) {
    FileLogger logger(clock.function());
    ASSERT_TRUE(logger.initialize());
    {
        // Allows 30 more bytes. The first line is cut after 30 bytes, its timestamp and part of
        // its level, and the second line is lost entirely.
        const FileSizeLimit full(fs::file_size(dayFile("2026-03-01")) + 30);
        logger.logToFile("=== HTTP Request ===", LogLevel::ERROR);
        logger.logToFile("lost while the disk is full", LogLevel::ERROR);
    }
    clock.now += 10s;
    // Once the limit is lifted, this line starts on a line of its own, because the file ended
    // mid-line.
    logger.logToFile("=== HTTP Response ===", LogLevel::ERROR);
    const auto written = lines(dayFile("2026-03-01"));
    ASSERT_EQ(written.size(), 4u) << readFile(dayFile("2026-03-01"));
    EXPECT_EQ(written[2], "[2026-03-01 12:00:00.000] [ERR");  // cut at the limit
    EXPECT_EQ(written[3], "[2026-03-01 12:00:10.000] [ERROR] === HTTP Response ===");
}

TEST_F(FileLoggerTest, LongMessageKeepsItsBeginningWithinTheLimit) {
    ASSERT_TRUE(FileLogger::instance().initialize());
    // A two-byte character straddles the cut, which moves before it.
    std::string message(kMaxLogMessageBytes - 41, 'a');
    message += "\xC3\xA9";
    message += std::string(100'000, 'b');
    captured.clear();
    ::testing::internal::CaptureStdout();
    FileLogger::log(message, LogLevel::ERROR);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    const std::string kept = std::string(kMaxLogMessageBytes - 41, 'a') + "... (" +
                             std::to_string(message.size() - (kMaxLogMessageBytes - 41)) + " more bytes)";
    EXPECT_LE(kept.size(), kMaxLogMessageBytes);
    EXPECT_EQ(printed, "[Vantu] " + kept + "\n");
    EXPECT_EQ(captured, "[Vantu] " + kept + "\n");
    const auto written = lines(FileLogger::instance().getLogFilePath());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(levelAndMessage(written.back()), "[ERROR] " + kept);

    // A message of the limit itself is kept whole.
    captured.clear();
    FileLogger::log(std::string(kMaxLogMessageBytes, 'c'), LogLevel::ERROR);
    EXPECT_EQ(captured, "[Vantu] " + std::string(kMaxLogMessageBytes, 'c') + "\n");
}

// Where the cut at byte 65,496 of the escaped text falls inside an escape or a UTF-8 character, the
// line ends before it: never "\x0... (N more bytes)".
struct CutCase {
    const char* name;
    std::string unit;    // raw bytes standing at the cut, repeated after it
    size_t escapedSize;  // its size as written
    size_t offset;       // how far into its written form the cut falls
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class FileLoggerCutTest : public FileLoggerTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FileLoggerCutTest, CutFallsBeforeAnEscapeOrCharacter) {
    ASSERT_TRUE(FileLogger::instance().initialize());
    const CutCase& c = GetParam();
    const size_t cut = kMaxLogMessageBytes - 40;
    // The a's end offset bytes before the cut, so the cut falls that far into the first unit's
    // written form.
    std::string message(cut - c.offset, 'a');
    for (int i = 0; i < 1000; ++i) {
        message += c.unit;
    }
    // The suffix counts written bytes left out, here 1000 escaped units. For "\x01" at offset 1,
    // the kept text ends one byte early and the suffix reports 4000 more bytes.
    const size_t escaped = cut - c.offset + 1000 * c.escapedSize;
    const std::string kept =
        std::string(cut - c.offset, 'a') + "... (" + std::to_string(escaped - (cut - c.offset)) + " more bytes)";
    captured.clear();
    ::testing::internal::CaptureStdout();
    FileLogger::log(message, LogLevel::ERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Vantu] " + kept + "\n");
    EXPECT_EQ(captured, "[Vantu] " + kept + "\n");
    const auto written = lines(FileLogger::instance().getLogFilePath());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(levelAndMessage(written.back()), "[ERROR] " + kept);
}

// The units are a low control byte written as a 4-byte "\xHH", a line end or NUL written in two
// bytes, and a two-byte C1 control written as two such escapes (8 bytes). UTF-8 characters of
// three and four bytes are written as they are.
INSTANTIATE_TEST_SUITE_P(
    Cuts, FileLoggerCutTest,
    ::testing::Values(CutCase{"BeforeAnEscape", "\x01", 4, 0}, CutCase{"AfterItsBackslash", "\x01", 4, 1},
                      CutCase{"AfterItsX", "\x01", 4, 2}, CutCase{"BeforeItsLastDigit", "\x01", 4, 3},
                      CutCase{"InsideALineBreak", "\n", 2, 1}, CutCase{"InsideANul", std::string(1, '\0'), 2, 1},
                      CutCase{"InsideAnEscapedC1Control", "\xC2\x85", 8, 2},
                      CutCase{"BetweenTheEscapesOfAC1Control", "\xC2\x85", 8, 4},
                      CutCase{"InsideTheSecondEscapeOfAC1Control", "\xC2\x9F", 8, 7},
                      CutCase{"AfterALeadByte", "\xE2\x82\xAC", 3, 1}, CutCase{"BeforeALastByte", "\xE2\x82\xAC", 3, 2},
                      CutCase{"BeforeAFourByteCharacter", "\xF0\x9F\x98\x80", 4, 0}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

struct EscapeCase {
    // raw is the text logged; shown is how it appears in the file and in both echoes.
    std::string raw;
    std::string shown;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.shown; }

class FileLoggerEscapeTest : public FileLoggerTest, public ::testing::WithParamInterface<EscapeCase> {};

// A text from outside (a service's reason) stays on its message's line in the file, the debugger output
// and standard output: it can neither end the line nor put a NUL into the file.
TEST_P(FileLoggerEscapeTest, ControlCharactersAreWrittenEscapedOnOneLine) {
    ASSERT_TRUE(FileLogger::instance().initialize());
    // A forged line prefix follows the control text, so an unescaped line end would make it look
    // like a separate logger line.
    const std::string message = "Refused: " + GetParam().raw + "[2026-01-01 00:00:00.000] [ERROR] forged";
    const std::string shown = "Refused: " + GetParam().shown + "[2026-01-01 00:00:00.000] [ERROR] forged";
    captured.clear();
    ::testing::internal::CaptureStdout();
    FileLogger::log(message, LogLevel::ERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Vantu] " + shown + "\n");
    EXPECT_EQ(captured, "[Vantu] " + shown + "\n");
    const std::string file = readFile(FileLogger::instance().getLogFilePath());
    EXPECT_EQ(file.find('\0'), std::string::npos);
    const auto written = lines(FileLogger::instance().getLogFilePath());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(levelAndMessage(written.back()), "[ERROR] " + shown);

    // The logger's own reports and the file half on its own escape the same.
    captured.clear();
    logToDebugOutput(message);
    EXPECT_EQ(captured, "[Vantu] " + shown + "\n");
    FileLogger::instance().logToFile(message, LogLevel::ERROR);
    EXPECT_EQ(levelAndMessage(lines(FileLogger::instance().getLogFilePath()).back()), "[ERROR] " + shown);
}

// Line ends, tab and NUL get short escapes. Other bytes below 0x20, DEL and two-byte C1 controls
// get an upper-case "\xHH" per byte. Other non-ASCII characters, an existing backslash and a lone
// lead byte pass unchanged.
INSTANTIATE_TEST_SUITE_P(Characters, FileLoggerEscapeTest,
                         ::testing::Values(EscapeCase{"\n", "\\n"}, EscapeCase{"\r\n", "\\r\\n"},
                                           EscapeCase{std::string(1, '\0'), "\\0"}, EscapeCase{"\t", "\\t"},
                                           EscapeCase{"\x1B[2K", "\\x1B[2K"}, EscapeCase{"\x01\x1F", "\\x01\\x1F"},
                                           EscapeCase{"\x7F", "\\x7F"}, EscapeCase{"\xC2\x85", "\\xC2\\x85"},
                                           EscapeCase{"\xC2\x9F", "\\xC2\\x9F"},
                                           // Not control characters: written as they are.
                                           EscapeCase{"caf\xC3\xA9\xC2\xA0", "caf\xC3\xA9\xC2\xA0"},
                                           EscapeCase{"\\n ", "\\n "}, EscapeCase{"\xC2", "\xC2"}));

// A message of control characters, four times its length when escaped, stays within the limit.
TEST_F(FileLoggerTest, EscapesCountTowardsTheMessageLimit) {
    ASSERT_TRUE(FileLogger::instance().initialize());
    captured.clear();
    ::testing::internal::CaptureStdout();
    // Each byte escapes to four, so the message grows fourfold and must be cut.
    FileLogger::log(std::string(kMaxLogMessageBytes, '\x01'), LogLevel::ERROR);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("[Vantu] \\x01\\x01", 0), 0u) << printed.substr(0, 100);
    // The whole printed line, prefix and newline included, stays within the limit plus that frame.
    EXPECT_LE(printed.size(), std::string("[Vantu] \n").size() + kMaxLogMessageBytes);
    EXPECT_EQ(printed, captured);
}

// formatHexCode gives "0x" and eight upper-case hex digits for signed and unsigned arguments
// alike; a negative value shows as its 32-bit two's complement.
TEST(FormatHexCodeTest, EightUpperCaseDigits) {
    EXPECT_EQ(formatHexCode(0xA0u), "0x000000A0");
    EXPECT_EQ(formatHexCode(0xA0), "0x000000A0");
    EXPECT_EQ(formatHexCode(int32_t{-1}), "0xFFFFFFFF");
    EXPECT_EQ(formatHexCode(uint32_t{0}), "0x00000000");
    EXPECT_EQ(formatHexCode(0x8010000CUL), "0x8010000C");  // a PC/SC code held in a 64-bit LONG
    EXPECT_EQ(formatHexCode(static_cast<long>(-2146435060)), "0x8010000C");
}

}  // namespace
