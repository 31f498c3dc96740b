// The program itself, started as its users start it, on a display of its own with a tray host: its icon,
// its single instance, its menu through real clicks, and its shut-down.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "card/ServicePolicy.h"
#include "core/FileLogger.h"
#include "platform/DirectoryCertStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TestWorld.h"
#include "tests/support/TrayDisplay.h"

using namespace tavo::test;
using namespace std::chrono_literals;

namespace {

class TavoAppSystemTest : public ::testing::Test {
protected:
    std::unique_ptr<ChildProcess> start(const std::string& output) {
        return std::make_unique<ChildProcess>(std::vector<std::string>{TAVO_APP_BINARY},
                                              (testHome() / output).string());
    }

    // Starts the program and waits for its icon.
    void startWithIcon() {
        program = start("program.out");
        ASSERT_TRUE(tray.waitForIcon()) << readFile(testHome() / "program.out");
    }

    TestWorld world;
    TrayDisplay tray;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(TavoAppSystemTest, StartsWithItsIconAndASignalEndsItWithEveryCertificateWithdrawn) {
    ::platform::DirectoryCertStore store(::platform::DirectoryCertStore::currentUserFolder());
    const TestCert issued = CertBuilder().commonName("Ann Smith").policies({servicePolicyOid(1)}).build();
    const TestCert foreign = CertBuilder().commonName("Someone else").build();
    store.addCertificate(issued.der());
    store.addCertificate(foreign.der());

    writeRegistryString("log_level", "DEBUG");  // every line reaches the file
    startWithIcon();
    EXPECT_TRUE(eventually([] { return occurrences(logText(), "Vantu starting up") == 1; }));

    // A second start for the same user reports the first one and ends; the first runs on.
    auto second = start("second.out");
    EXPECT_TRUE(eventually([&] { return TrayDisplay::windowCount(second->pid()) > 0; }))
        << "no single-instance message";
    TrayDisplay::keysTo(second->pid(), "", {"Return"});
    const auto secondStatus = second->waitForExit(10s);
    ASSERT_TRUE(secondStatus.has_value());
    EXPECT_FALSE(exitedNormally(secondStatus));
    EXPECT_TRUE(program->running());
    EXPECT_EQ(occurrences(logText(), "Vantu starting up"), 1u);

    program->signal(SIGTERM);
    EXPECT_TRUE(exitedNormally(program->waitForExit(20s))) << readFile(testHome() / "program.out");
    EXPECT_EQ(store.listCertificates(), std::vector<std::string>{foreign.der()});
    const std::string log = logText();
    EXPECT_NE(log.find("Vantu shutting down"), std::string::npos) << log;
    EXPECT_NE(log.find("FileLogger shutting down"), std::string::npos) << log;
    EXPECT_LT(log.find("Vantu starting up"), log.find("Vantu shutting down"));
}

TEST_F(TavoAppSystemTest, ALoggerThatCannotWriteLeavesTheProgramRunning) {
    // The log folder's parent is a file: no log folder can be made.
    const std::filesystem::path state = std::getenv("XDG_STATE_HOME");
    std::filesystem::create_directories(state);
    std::ofstream(state / "Veldria Identity Card") << "not a folder";
    startWithIcon();
    EXPECT_TRUE(eventually(
        [] { return readFile(testHome() / "program.out").find("FileLogger initialization failed") != std::string::npos; }));
    // The toolkit reports it in a box; the program goes on behind it and still ends on a signal.
    EXPECT_TRUE(eventually([&] { return TrayDisplay::hasWindow(program->pid(), "Error"); }));
    TrayDisplay::keysTo(program->pid(), "Error", {"Return"});
    program->signal(SIGTERM);
    EXPECT_TRUE(exitedNormally(program->waitForExit(20s)));
}

TEST_F(TavoAppSystemTest, RestartFromTheMenuEndsTheProgramAlsoBehindAModalBox) {
    startWithIcon();
    // Log Level > Warnings & Errors: its confirmation box stays open.
    ASSERT_TRUE(tray.openMenu(program->pid()));
    TrayDisplay::keys({"Down", "Down", "Down", "Down", "Down", "Right", "Down", "Return"});
    ASSERT_TRUE(eventually([&] { return TrayDisplay::hasWindow(program->pid(), "Logging Configuration"); }));
    // Restart while it is open: the box ends, then the program.
    ASSERT_TRUE(tray.openMenu(program->pid()));
    TrayDisplay::keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(exitedNormally(program->waitForExit(20s))) << readFile(testHome() / "program.out");
    EXPECT_NE(logText().find("FileLogger shutting down"), std::string::npos);
    EXPECT_EQ(readRegistryString("log_level", ""), "WARNING");
}

TEST_F(TavoAppSystemTest, ChoosingTheLanguageInUseAsksAndRestarts) {
    startWithIcon();
    ASSERT_TRUE(tray.openMenu(program->pid()));
    // Language > English, the checked item.
    TrayDisplay::keys({"Down", "Down", "Down", "Down", "Right", "End", "Return"});
    ASSERT_TRUE(eventually([&] { return TrayDisplay::hasWindow(program->pid(), "^Language$"); }))
        << "no confirmation";
    TrayDisplay::keysTo(program->pid(), "^Language$", {"Return"});
    EXPECT_TRUE(exitedNormally(program->waitForExit(20s)));
    const std::string settings =
        readFile(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "dovavuzuvuz_settings.ini");
    EXPECT_NE(settings.find("language=en"), std::string::npos) << settings;
}

TEST_F(TavoAppSystemTest, OneLeftClickIsOneCertificateRequestAndADoubleClickToo) {
    // Each request ends at once with the service's error, which the log records once per request; a third
    // failure is queued so that a request too many would be counted too.
    for (int i = 0; i < 3; ++i) {
        world.failService(tavo::standin::ServiceWorld::kGetMeans, 500);
    }
    startWithIcon();
    const std::string marker = "1202-0: Empty server response";
    tray.clickIcon(1);
    ASSERT_TRUE(eventually([&] { return occurrences(logText(), marker) == 1; })) << logText();
    std::this_thread::sleep_for(1s);  // clicks closer together than half a second are one click
    tray.clickIcon(1, 2);
    ASSERT_TRUE(eventually([&] { return occurrences(logText(), marker) >= 2; }));
    std::this_thread::sleep_for(1s);  // time for a second request of the double click, if one were made
    EXPECT_EQ(occurrences(logText(), marker), 2u);
    program->signal(SIGTERM);
    EXPECT_TRUE(exitedNormally(program->waitForExit(20s)));
}

}  // namespace
