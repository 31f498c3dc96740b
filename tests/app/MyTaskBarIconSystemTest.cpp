// The program's icon on a desktop whose notification area speaks the StatusNotifierItem protocol: a
// private session bus with a watcher of the test's own, which reads and drives the item as a host does.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/FileLogger.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/StatusNotifierWatcher.h"
#include "tests/support/TestWorld.h"
#include "tests/support/TrayDisplay.h"

using namespace tavo::test;
using namespace std::chrono_literals;

namespace {

// Whether the process has a shared library of that name prefix mapped.
bool mapsLibrary(pid_t pid, const std::string& prefix) {
    return readFile("/proc/" + std::to_string(pid) + "/maps").find("/" + prefix) != std::string::npos;
}

// The item's libraries, which only the StatusNotifierItem form needs.
const char* const kItemLibraries[] = {"libayatana-appindicator3.so", "libdbusmenu-glib.so", "libdbusmenu-gtk3.so"};

const std::string kMenuWithWarnings =
    "Get certificate Account Settings - Language[Nederlands Fran\xc3\xa7"
    "ais Deutsch English*] - "
    "Log Level[Errors only Warnings & Errors* Debug (all messages) - Open log folder] - About - Restart";

// The bus, the tray host and the world are there before the program starts; the watcher only where a
// test makes one.
class MyTaskBarIconSystemTest : public ::testing::Test {
protected:
    MyTaskBarIconSystemTest() { writeRegistryString("log_level", "WARNING"); }

    void startProgram() {
        program = std::make_unique<ChildProcess>(std::vector<std::string>{TAVO_APP_BINARY},
                                                 (testHome() / "program.out").string());
    }

    // Starts the program and waits for its item and the item's menu.
    StatusNotifierWatcher::Item startAsItem() {
        startProgram();
        std::optional<StatusNotifierWatcher::Item> item = watcher->waitForItem(kProgramWait);
        if (!item) {
            ADD_FAILURE() << "no item registered\n" << readFile(testHome() / "program.out");
            return {};
        }
        EXPECT_TRUE(eventually([&] { return !watcher->menu(*item).empty(); }, kProgramWait)) << "no menu exported";
        return *item;
    }

    std::string menuOf(const StatusNotifierWatcher::Item& item) { return describe(watcher->menu(item)); }

    int entryId(const StatusNotifierWatcher::Item& item, const std::vector<std::string>& labels) {
        const std::vector<ExportedMenuEntry> menu = watcher->menu(item);
        const ExportedMenuEntry* entry = findEntry(menu, labels);
        return entry != nullptr ? entry->id : -1;
    }

    PrivateSessionBus bus;
    std::unique_ptr<StatusNotifierWatcher> watcher;
    TrayDisplay tray;
    TestWorld world;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(MyTaskBarIconSystemTest, WithAWatcherTheIconIsAnItemWithTheMenuItsStatesAndItsCommands) {
    watcher = std::make_unique<StatusNotifierWatcher>();
    const StatusNotifierWatcher::Item item = startAsItem();
    ASSERT_FALSE(item.service.empty());

    EXPECT_TRUE(eventually([&] { return menuOf(item) == kMenuWithWarnings; }, kProgramWait)) << menuOf(item);
    const std::vector<ExportedMenuEntry> menu = watcher->menu(item);
    for (const ExportedMenuEntry* submenu : {findEntry(menu, {"Language"}), findEntry(menu, {"Log Level"})}) {
        ASSERT_NE(submenu, nullptr);
        for (const ExportedMenuEntry& entry : submenu->children) {
            EXPECT_TRUE(entry.radio || entry.separator || entry.label == "Open log folder") << entry.label;
        }
    }
    EXPECT_EQ(watcher->property(item, "Title"), "Tavo App");
    EXPECT_EQ(watcher->property(item, "Status"), "Active");
    const std::filesystem::path picture = std::filesystem::path(watcher->property(item, "IconThemePath")) /
                                          (watcher->property(item, "IconName") + ".png");
    EXPECT_EQ(readFile(picture).substr(0, 4), "\x89PNG") << picture;
    EXPECT_NE(logText().find("Notification area icon: StatusNotifierItem"), std::string::npos) << logText();
    EXPECT_FALSE(tray.icon().has_value()) << "the tray icon shown as well";
    for (const char* library : kItemLibraries) {
        EXPECT_TRUE(mapsLibrary(program->pid(), library)) << library;
    }

    // Log Level > Debug: the level is set and kept, confirmed in a box, and the menu shows it.
    ASSERT_TRUE(watcher->click(item, entryId(item, {"Log Level", "Debug (all messages)"}))) << menuOf(item);
    EXPECT_TRUE(eventually([] { return readRegistryString("log_level", "") == "DEBUG"; }, kProgramWait));
    ASSERT_TRUE(
        eventually([&] { return TrayDisplay::hasWindow(program->pid(), "Logging Configuration"); }, kProgramWait));
    TrayDisplay::keysTo(program->pid(), "Logging Configuration", {"Return"});
    EXPECT_TRUE(
        eventually([&] { return menuOf(item).find("Debug (all messages)*") != std::string::npos; }, kProgramWait))
        << menuOf(item);

    // Language > Deutsch, then cancelled: nothing written, and English is still the checked one.
    ASSERT_TRUE(watcher->click(item, entryId(item, {"Language", "Deutsch"}))) << menuOf(item);
    ASSERT_TRUE(eventually([&] { return TrayDisplay::hasWindow(program->pid(), "^Language$"); }, kProgramWait));
    TrayDisplay::keysTo(program->pid(), "^Language$", {"Escape"});
    EXPECT_TRUE(eventually([&] { return !TrayDisplay::hasWindow(program->pid(), "^Language$"); }, kProgramWait));
    EXPECT_TRUE(eventually(
        [&] {
            return menuOf(item).find(
                       "Language[Nederlands Fran\xc3\xa7"
                       "ais Deutsch English*]") != std::string::npos;
        },
        kProgramWait))
        << menuOf(item);
    EXPECT_EQ(readFile(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "dovavuzuvuz_settings.ini")
                  .find("language=de"),
              std::string::npos);

    program->signal(SIGTERM);
    EXPECT_TRUE(exitedNormally(program->waitForExit(kProgramWait))) << readFile(testHome() / "program.out");
}

TEST_F(MyTaskBarIconSystemTest, TheItemsActivateActionRequestsTheCertificateAndRestartEndsTheProgram) {
    watcher = std::make_unique<StatusNotifierWatcher>();
    const StatusNotifierWatcher::Item item = startAsItem();
    ASSERT_FALSE(item.service.empty());

    // The request ends at once with the service's error, which the log records once per request; a second
    // failure is queued so that a request too many would be counted too.
    world.failService(tavo::standin::ServiceWorld::kGetMeans, 500);
    world.failService(tavo::standin::ServiceWorld::kGetMeans, 500);
    const std::string marker = "1202-0: Empty server response";
    ASSERT_TRUE(watcher->secondaryActivate(item));
    EXPECT_TRUE(eventually([&] { return occurrences(logText(), marker) == 1; }, kProgramWait)) << logText();

    ASSERT_TRUE(watcher->click(item, entryId(item, {"Restart"}))) << menuOf(item);
    EXPECT_TRUE(exitedNormally(program->waitForExit(kProgramWait))) << readFile(testHome() / "program.out");
    EXPECT_EQ(occurrences(logText(), marker), 1u);
    EXPECT_NE(logText().find("FileLogger shutting down"), std::string::npos);
}

TEST_F(MyTaskBarIconSystemTest, WithoutAWatcherTheIconIsTheTrayIcon) {
    startProgram();
    ASSERT_TRUE(tray.waitForIcon()) << readFile(testHome() / "program.out");
    EXPECT_TRUE(eventually(
        [] {
            return logText().find("Notification area icon: XEmbed tray icon (no StatusNotifierWatcher") !=
                   std::string::npos;
        },
        kProgramWait))
        << logText();
    EXPECT_NE(logText().find("an X11 tray is present"), std::string::npos);
    for (const char* library : kItemLibraries) {
        EXPECT_FALSE(mapsLibrary(program->pid(), library)) << library << " loaded for the tray icon";
    }
    program->signal(SIGTERM);
    EXPECT_TRUE(exitedNormally(program->waitForExit(kProgramWait)));
}

}  // namespace
