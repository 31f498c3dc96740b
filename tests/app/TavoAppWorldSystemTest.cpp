// The program as a person uses it, from a fresh account to its certificate and back, against the whole
// local world.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "standins/signing-service/Signatures.h"
#include "tests/app/TavoAppWorld.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;

namespace {

// The socket of the running pcscd.
constexpr char kPcscdSocket[] = "/run/pcscd/pcscd.comm";

// The holder identities of the certificates in the user's store.
std::vector<std::string> storeHolders() {
    std::vector<std::string> ids;
    for (const std::string& der : TestWorld::storeCertificates()) {
        const auto holder = tavo::standin::holderOf(der);
        ids.push_back(holder ? holder->id : "?");
    }
    return ids;
}

// The files the process has mapped whose paths hold one of the names, one per line.
std::string mappedObjects(pid_t pid, const std::vector<std::string>& names) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        const std::string path = slash == std::string::npos ? "" : line.substr(slash);
        for (const std::string& name : names) {
            if (path.find(name) != std::string::npos) {
                found.insert(path);
            }
        }
    }
    std::string list;
    for (const std::string& path : found) {
        list += path + "\n";
    }
    return list;
}

// The agreement's PDF view needs no web engine (WebKit, JavaScriptCore, GStreamer), so start-up maps none.
TEST_F(TavoAppByCard, StartsWithoutAWebEngine) {
    startProgram();
    EXPECT_NE(mappedObjects(program->pid(), {"libgtk-3"}), "");
    EXPECT_EQ(mappedObjects(program->pid(), {"libwebkit", "libjavascriptcore", "libgst"}), "");
    exitProgram();
}

TEST_F(TavoAppByCard, AFreshAccountGetsItsCertificateOpensTheAccountAndExitWithdrawsIt) {
    world.insertCard();
    startProgram();

    chooseFromMenu(1);
    enterPin(nextDialog(kPinSize));
    onboard([&] { enterPin(nextDialog(kAgreementPinSize)); });
    EXPECT_TRUE(world.serviceWorld().accountActive(TestWorld::kHolderId));

    // The certificate is in the store when the information dialog says so.
    const std::string downloaded = nextDialog(kDownloadedSize);
    EXPECT_EQ(storeHolders(), std::vector<std::string>{TestWorld::kHolderId});
    closeDownloaded(downloaded);

    // The account, with the session still cached: no second sign-in.
    chooseFromMenu(2);
    const std::string account = nextDialog(kStepSize);
    EXPECT_EQ(requestsTo(ServiceWorld::kAuthenticate), 1u);
    EXPECT_EQ(storeHolders(), std::vector<std::string>{TestWorld::kHolderId});
    TrayDisplay::closeWindow(account);
    awaitClosed(account);

    exitProgram();
    EXPECT_TRUE(TestWorld::storeCertificates().empty());
}

// PC/SC that comes up after the program: pcscd does not answer at the socket the program's PC/SC
// client is given until the test links that socket to the running pcscd's.
TEST_F(TavoAppByCard, PcscStartedAfterTheProgramFindsTheCardInsertedWhileTheProgramAsksForIt) {
    const std::filesystem::path socket = testHome() / "pcscd.comm";
    startProgram({"PCSCLITE_CSOCK_NAME=" + socket.string()});
    EXPECT_TRUE(eventually(
        [] { return logText().find("PC/SC context unavailable for passive wait: 0x8010001D.") != std::string::npos; },
        kProgramWait))
        << logText();

    chooseFromMenu(1);
    const std::string insertCard = nextDialog(kInsertCardSize);
    std::filesystem::create_symlink(kPcscdSocket, socket);
    world.insertCard();
    const std::string pin = nextDialog(kPinSize);
    awaitClosed(insertCard);
    TrayDisplay::closeWindow(pin);
    awaitClosed(pin);
    exitProgram();
}

TEST_F(TavoAppByWallet, AFreshAccountGetsItsCertificateAndExitWithdrawsIt) {
    // The wallet app confirms only when the person does.
    world.serviceWorld().setWalletProgress({1'000'000, 0, false, 100, 120});
    startProgram();

    chooseFromMenu(1);
    confirmInApp(nextDialog(kWalletSize, "^Login authentication$"));
    onboard([&] { confirmInApp(nextDialog(kWalletSize, "^Signing$")); });
    const std::string holder = world.serviceWorld().walletHolder().id;
    EXPECT_TRUE(world.serviceWorld().accountActive(holder));

    const std::string downloaded = nextDialog(kDownloadedSize);
    EXPECT_EQ(storeHolders(), std::vector<std::string>{holder});
    closeDownloaded(downloaded);

    exitProgram();
    EXPECT_TRUE(TestWorld::storeCertificates().empty());
}

}  // namespace
