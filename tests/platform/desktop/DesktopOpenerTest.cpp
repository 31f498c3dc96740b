/*
 * Checks openWithDesktop, which hands a URL or path to the desktop handler found on PATH.
 * RecordingOpener captures the arguments the handler received, so a test calls openWithDesktop and
 * then waits for the recorded calls. Other tests point PATH at folders with no handler, a broken
 * one, or a script that records its environment, and restore PATH afterwards. The target must
 * arrive as one unaltered argument, no child may be left for the caller to reap, and a handler
 * that cannot be found or run makes the call return false.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/desktop/DesktopOpener.h"
#include "platform/system/MessageLanguage.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TestHome.h"

namespace {

using tavo::platform::openWithDesktop;
using tavo::test::RecordingOpener;
using tavo::test::testHome;

TEST(DesktopOpener, HandsTheTargetOverAsOneArgumentThatNoShellSees) {
    RecordingOpener opener;
    const std::string marker = (testHome() / "injected").string();
    // Spaces, quotes, ; and $( ) would run the touch commands if a shell parsed the target, so the
    // marker file exists only if one did.
    const std::string hostile = "https://x.example/a b?q='1'&r=\"2\"; touch " + marker + " $(touch " + marker + ")";
    ASSERT_TRUE(openWithDesktop(hostile));
    ASSERT_TRUE(openWithDesktop("/home/user/log folder"));
    // The handler runs after openWithDesktop returns, so the test waits until both calls are
    // recorded.
    const auto calls = opener.waitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], hostile);
    EXPECT_EQ(calls[1], "/home/user/log folder");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(DesktopOpener, LeavesNoChildToReap) {
    RecordingOpener opener;
    ASSERT_TRUE(openWithDesktop("https://x.example/"));
    opener.waitForCalls(1);
    // waitpid(-1, ..., WNOHANG) fails with ECHILD only when this process has no children at all,
    // so openWithDesktop must leave none behind.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(DesktopOpener, FailsWithoutAHandlerOnThePath) {
    const std::string previous = std::getenv("PATH");
    const std::filesystem::path empty = testHome() / "empty-bin";
    std::filesystem::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
    const bool opened = openWithDesktop("https://x.example/");
    // PATH is restored before the expectation, so a failure does not leave later tests with the
    // empty folder.
    setenv("PATH", previous.c_str(), 1);
    EXPECT_FALSE(opened);
}

TEST(DesktopOpener, FailsWhenTheHandlerCannotBeExecuted) {
    const std::string previous = std::getenv("PATH");
    const std::filesystem::path bin = testHome() / "broken-bin";
    std::filesystem::create_directories(bin);
    // Executable bit but no interpreter line and not a binary: the exec itself fails.
    {
        std::FILE* f = std::fopen((bin / "xdg-open").c_str(), "w");
        std::fputs(
            "\x7f"
            "ELF garbage",
            f);
        std::fclose(f);
    }
    // owner_all gives the owner read, write and execute, so the file is found as a handler but
    // cannot run.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    setenv("PATH", bin.c_str(), 1);
    const bool opened = openWithDesktop("https://x.example/");
    setenv("PATH", previous.c_str(), 1);
    EXPECT_FALSE(opened);
}

// The program's interface language is its own: the desktop's handler starts with the user's.
TEST(DesktopOpener, TheHandlerGetsTheUsersLanguageNotTheInterfaces) {
    const std::string previous = std::getenv("PATH");
    const std::filesystem::path bin = testHome() / "language-bin";
    const std::filesystem::path record = testHome() / "handler-language";
    std::filesystem::create_directories(bin);
    // The script writes LANGUAGE to a .new file and renames it, so the record appears only when
    // complete and the polling below never reads half a value.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$LANGUAGE\" > '" << record.string() << ".new'\nmv '"
                                    << record.string() << ".new' '" << record.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);

    setenv("LANGUAGE", "fr:en", 1);
    // setMessageLanguage changes this process's LANGUAGE, as the next line shows, yet the handler
    // must see the earlier fr:en.
    tavo::platform::setMessageLanguage("nl");
    EXPECT_STREQ(std::getenv("LANGUAGE"), "nl");
    // Prepends the script folder, so the script is found before any real handler.
    setenv("PATH", (bin.string() + ":" + previous).c_str(), 1);
    const bool opened = openWithDesktop("https://x.example/");
    setenv("PATH", previous.c_str(), 1);
    ASSERT_TRUE(opened);
    // Polls for up to 500 × 20 ms, about ten seconds, because the handler finishes after
    // openWithDesktop returns.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::stringstream got;
    got << std::ifstream(record).rdbuf();
    EXPECT_EQ(got.str(), "fr:en");
}

}  // namespace
