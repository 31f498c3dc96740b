/*
 * Checks FolderWatch, which waits up to a limit for entries in one folder to change. waitForChange
 * returns true on a change and consumes its pending events, so a zero-length wait straight
 * afterwards reports none. A change made between two waits is still reported by the next one. When
 * the folder cannot be watched, from the start or after it is removed, watching turns false and
 * each wait returns true after FolderWatch::kUnwatchedPause.
 */
#include "platform/files/FolderWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/TestHome.h"

namespace {

using namespace std::chrono_literals;
using tavo::platform::FolderWatch;
using Clock = std::chrono::steady_clock;

class FolderWatchTest : public ::testing::Test {
protected:
    // The folder exists before any FolderWatch is made on it.
    FolderWatchTest() { std::filesystem::create_directories(folder); }

    void write(const std::string& name) { std::ofstream(folder / name) << "entry"; }

    const std::filesystem::path folder = tavo::test::testHome() / "watched";
};

struct ChangeCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
};

TEST_F(FolderWatchTest, EachKindOfEntryChangeEndsTheWaitAtOnce) {
    std::ofstream(folder / "present") << "entry";
    std::ofstream(tavo::test::testHome() / "outside") << "entry";
    // The cases run in order: the second moves outside in as moved, and the third renames that
    // moved entry.
    const ChangeCase cases[] = {
        {"written", [](const auto& f) { std::ofstream(f / "new") << "entry"; }},
        {"renamed into it", [](const auto& f) { std::filesystem::rename(f.parent_path() / "outside", f / "moved"); }},
        {"renamed within it", [](const auto& f) { std::filesystem::rename(f / "moved", f / "renamed"); }},
        {"removed", [](const auto& f) { std::filesystem::remove(f / "present"); }},
    };
    FolderWatch watch(folder.string());
    ASSERT_TRUE(watch.watching());
    for (const ChangeCase& c : cases) {
        // Made before the wait: a change between two waits is not lost.
        c.change(folder);
        const auto start = Clock::now();
        EXPECT_TRUE(watch.waitForChange(60s)) << c.name;
        // A bound far below the 60 s limit shows the wait ended on the change, not on the limit.
        EXPECT_LT(Clock::now() - start, 30s) << c.name;
        EXPECT_FALSE(watch.waitForChange(0ms)) << c.name << ": its events were all consumed";
    }
}

TEST_F(FolderWatchTest, AChangeDuringTheWaitEndsIt) {
    FolderWatch watch(folder.string());
    // The write happens after the wait has started, so the change arrives during it.
    std::thread writer([this] {
        std::this_thread::sleep_for(20ms);
        write("late");
    });
    const auto start = Clock::now();
    EXPECT_TRUE(watch.waitForChange(60s));
    EXPECT_LT(Clock::now() - start, 30s);
    writer.join();
}

TEST_F(FolderWatchTest, AQuietFolderWaitsTheWholeLimit) {
    write("before");  // made before the watch: not a change it reports
    FolderWatch watch(folder.string());
    const auto start = Clock::now();
    EXPECT_FALSE(watch.waitForChange(150ms));
    // With no change the wait lasts at least the full limit.
    EXPECT_GE(Clock::now() - start, 150ms);
}

TEST_F(FolderWatchTest, AFolderThatCannotBeWatchedReportsAChangeAfterEachPause) {
    FolderWatch watch((folder / "missing").string());
    EXPECT_FALSE(watch.watching());
    const auto start = Clock::now();
    EXPECT_TRUE(watch.waitForChange(60s));
    // Even without a watch, the wait pauses at least kUnwatchedPause before reporting a change, so
    // callers do not spin.
    EXPECT_GE(Clock::now() - start, FolderWatch::kUnwatchedPause);
    EXPECT_LT(Clock::now() - start, 30s);
}

TEST_F(FolderWatchTest, TheFolderRemovedTurnsTheWatchIntoPauses) {
    FolderWatch watch(folder.string());
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(watch.waitForChange(60s));
    // The first wait reports the removal itself; afterwards the watch stops watching, and later
    // waits end after the pause.
    EXPECT_FALSE(watch.watching());
    EXPECT_TRUE(watch.waitForChange(60s));
}

}  // namespace
