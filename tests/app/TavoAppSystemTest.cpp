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
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "card/ServicePolicy.h"
#include "core/FileLogger.h"
#include "core/Version.h"
#include "platform/files/DirectoryCertStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TestWorld.h"
#include "tests/support/TrayDisplay.h"
#include "tests/support/UpdateManifest.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;

namespace {

// The start-up update prompt's title.
const std::string kPromptTitle = std::string("^") + kAppName + " " + kAppVersion + "$";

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

    // Presses Return in the process's window with that title until the process ends (a key typed while
    // the window is still being mapped is lost); its wait status.
    static std::optional<int> answerUntilExit(ChildProcess& process, const std::string& title) {
        std::optional<int> status;
        eventually(
            [&] {
                TrayDisplay::keysTo(process.pid(), title, {"Return"});
                status = process.waitForExit(1s);
                return status.has_value();
            },
            kProgramWait);
        return status;
    }

    size_t manifestRequests() {
        const auto requests = world.service().requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.path == ServiceWorld::kUpdateManifest; });
    }

    // A certificate of the program's (under the service's policy) and a foreign one in the user's store.
    void fillStore() {
        store.addCertificate(issued.der());
        store.addCertificate(foreign.der());
    }

    // The program has ended by itself, with status 0, and left only the foreign certificate.
    void expectEndedWithItsCertificateWithdrawn() {
        EXPECT_TRUE(exitedNormally(program->waitForExit(kProgramWait))) << readFile(testHome() / "program.out");
        EXPECT_EQ(store.listCertificates(), std::vector<std::string>{foreign.der()});
        const std::string log = logText();
        EXPECT_NE(log.find("Vantu shutting down"), std::string::npos) << log;
        EXPECT_NE(log.find("FileLogger shutting down"), std::string::npos) << log;
        EXPECT_LT(log.find("Vantu starting up"), log.find("Vantu shutting down"));
    }

    TestWorld world;
    tavo::platform::DirectoryCertStore store{tavo::platform::DirectoryCertStore::currentUserFolder()};
    const TestCert issued = CertBuilder().commonName("Ann Smith").policies({servicePolicyOid(1)}).build();
    const TestCert foreign = CertBuilder().commonName("Someone else").build();
    TrayDisplay tray;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(TavoAppSystemTest, StartsWithItsIconAndASignalEndsItWithEveryCertificateWithdrawn) {
    fillStore();
    writeRegistryString("log_level", "DEBUG");  // every line reaches the file
    startWithIcon();
    EXPECT_TRUE(eventually([] { return occurrences(logText(), "Vantu starting up") == 1; }, kProgramWait));

    // A second start for the same user reports the first one and ends; the first runs on.
    auto second = start("second.out");
    EXPECT_TRUE(eventually([&] { return TrayDisplay::windowCount(second->pid()) > 0; }, kProgramWait))
        << "no single-instance message";
    const auto secondStatus = answerUntilExit(*second, "");
    ASSERT_TRUE(secondStatus.has_value()) << readFile(testHome() / "second.out");
    EXPECT_FALSE(exitedNormally(secondStatus));
    EXPECT_TRUE(program->running());
    EXPECT_EQ(occurrences(logText(), "Vantu starting up"), 1u);

    program->signal(SIGTERM);
    expectEndedWithItsCertificateWithdrawn();
}

// A termination signal during start-up ends the program there: while the update prompt asks, and while
// the update check waits for the site (the exit stops that call: no prompt, nothing opened).
struct StartUpSignal {
    const char* name;
    int number;
    bool duringTheCheck;
};
void PrintTo(const StartUpSignal& c, std::ostream* out) { *out << c.name; }

class TavoAppStartUpSignal : public TavoAppSystemTest, public ::testing::WithParamInterface<StartUpSignal> {};

TEST_P(TavoAppStartUpSignal, EndsTheProgramWithItsCertificatesWithdrawn) {
    const StartUpSignal& c = GetParam();
    fillStore();
    writeRegistryString("log_level", "DEBUG");
    const std::string manifest = updateManifestAsking(1);
    if (c.duringTheCheck) {
        world.service().queueReply(ServiceWorld::kUpdateManifest, {200, {}, manifest, 3s});
    } else {
        world.serviceWorld().setUpdateManifest(manifest);
    }
    program = start("program.out");
    const bool reached = eventually(
        [&] {
            if (c.duringTheCheck) {
                return manifestRequests() > 0;
            }
            return TrayDisplay::hasWindow(program->pid(), kPromptTitle);
        },
        kProgramWait);
    ASSERT_TRUE(reached) << readFile(testHome() / "program.out");
    program->signal(c.number);
    expectEndedWithItsCertificateWithdrawn();
    if (c.duringTheCheck) {
        EXPECT_NE(logText().find("Launch update check stopped for the exit"), std::string::npos) << logText();
        EXPECT_EQ(logText().find("opened web page"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TavoAppStartUpSignal,
                         ::testing::Values(StartUpSignal{"TermAtThePrompt", SIGTERM, false},
                                           StartUpSignal{"InterruptAtThePrompt", SIGINT, false},
                                           StartUpSignal{"HangUpAtThePrompt", SIGHUP, false},
                                           StartUpSignal{"TermDuringTheCheck", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TavoAppSystemTest, ALoggerThatCannotWriteLeavesTheProgramRunning) {
    // The log folder's parent is a file: no log folder can be made.
    const std::filesystem::path state = std::getenv("XDG_STATE_HOME");
    std::filesystem::create_directories(state);
    std::ofstream(state / "Veldria Identity Card") << "not a folder";
    startWithIcon();
    EXPECT_TRUE(eventually(
        [] { return readFile(testHome() / "program.out").find("FileLogger initialization failed") != std::string::npos; },
        kProgramWait));
    // The toolkit reports it in a box; the program goes on behind it and still ends on a signal.
    EXPECT_TRUE(eventually([&] { return TrayDisplay::hasWindow(program->pid(), "Error"); }, kProgramWait));
    TrayDisplay::keysTo(program->pid(), "Error", {"Return"});
    program->signal(SIGTERM);
    EXPECT_TRUE(exitedNormally(program->waitForExit(kProgramWait))) << readFile(testHome() / "program.out");
}

TEST_F(TavoAppSystemTest, RestartFromTheMenuEndsTheProgramAlsoBehindAModalBox) {
    startWithIcon();
    // Log Level > Warnings & Errors: its confirmation box stays open.
    ASSERT_TRUE(tray.openMenu(program->pid()));
    TrayDisplay::keys({"Down", "Down", "Down", "Down", "Down", "Right", "Down", "Return"});
    ASSERT_TRUE(
        eventually([&] { return TrayDisplay::hasWindow(program->pid(), "Logging Configuration"); }, kProgramWait));
    // Restart while it is open: the box ends, then the program.
    ASSERT_TRUE(tray.openMenu(program->pid()));
    TrayDisplay::keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(exitedNormally(program->waitForExit(kProgramWait))) << readFile(testHome() / "program.out");
    EXPECT_NE(logText().find("FileLogger shutting down"), std::string::npos);
    EXPECT_EQ(readRegistryString("log_level", ""), "WARNING");
}

TEST_F(TavoAppSystemTest, ChoosingTheLanguageInUseAsksAndRestarts) {
    startWithIcon();
    ASSERT_TRUE(tray.openMenu(program->pid()));
    // Language > English, the checked item.
    TrayDisplay::keys({"Down", "Down", "Down", "Down", "Right", "End", "Return"});
    ASSERT_TRUE(eventually([&] { return TrayDisplay::hasWindow(program->pid(), "^Language$"); }, kProgramWait))
        << "no confirmation";
    EXPECT_TRUE(exitedNormally(answerUntilExit(*program, "^Language$")));
    const std::string settings =
        readFile(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "dovavuzuvuz_settings.ini");
    EXPECT_NE(settings.find("language=en"), std::string::npos) << settings;
}

TEST_F(TavoAppSystemTest, OneLeftClickIsOneCertificateRequestAndADoubleClickToo) {
    // Each request ends with the service's error, which the log records once per request with its
    // request's code: the certificate's and, last, the account's. The double click's request waits for
    // its answer longer than a double click lasts, so the program comes to the second press long after
    // the first, as it does on a busy machine or with a slow service.
    world.failService(ServiceWorld::kGetMeans, 500);
    world.service().queueReply(ServiceWorld::kGetMeans, {500, {}, {}, 1s});
    for (int i = 0; i < 2; ++i) {
        world.failService(ServiceWorld::kGetMeans, 500);
    }
    startWithIcon();
    const std::string certificateFailure = "1202-0: Empty server response";
    tray.clickIcon(1);
    ASSERT_TRUE(eventually([&] { return occurrences(logText(), certificateFailure) == 1; }, kProgramWait))
        << logText();
    std::this_thread::sleep_for(1s);  // longer than the desktop's double-click time: the next press is a new click
    tray.clickIcon(1, 2);
    ASSERT_TRUE(eventually([&] { return occurrences(logText(), certificateFailure) >= 2; }, kProgramWait));
    // The account request comes after the double click's, and after a second one if it had made one.
    ASSERT_TRUE(tray.openMenu(program->pid()));
    TrayDisplay::keys({"Down", "Down", "Return"});
    ASSERT_TRUE(eventually([&] { return logText().find("1402-0: Empty server response") != std::string::npos; },
                           kProgramWait))
        << logText();
    EXPECT_EQ(occurrences(logText(), certificateFailure), 2u);
    program->signal(SIGTERM);
    EXPECT_TRUE(exitedNormally(program->waitForExit(kProgramWait)));
}

}  // namespace
