// The program as a person uses it, against the whole local world: its menu through real clicks on the
// tray icon, its dialogs by mouse clicks and typed PINs, the eID card in a vpcd reader, the stand-in
// service and the stand-in virtual reader publishing into the certificate store. A step that does not
// happen ends the test at once (an exception) with what the program wrote.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "standins/signing-service/Signatures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TestWorld.h"
#include "tests/support/TrayDisplay.h"

using namespace tavo::test;
using namespace std::chrono_literals;
using tavo::standin::ServiceWorld;

namespace {

constexpr char kDialogTitle[] = "^Tavo App$";

// Where the dialogs' controls are, in dialog coordinates: the layout follows from each dialog's code,
// the theme and the fonts of the test environment (Adwaita, DejaVu).
struct Spot {
    int x;
    int y;
};
constexpr Spot kCreateCertificate{230, 589};  // the overview's "Create signing certificate"
constexpr Spot kTermsConsent{124, 511};       // the terms' check box
constexpr Spot kTermsConfirm{218, 579};       // and their "Confirm & continue"
constexpr Spot kIdentityConsent{124, 421};    // the identity's check box
constexpr Spot kIdentityConfirm{218, 491};    // and its "Confirm & continue"
constexpr Spot kSignUp{647, 659};             // the agreement's "Sign up for a subscription"
constexpr Spot kDone{719, 460};               // the downloaded certificate's "Done"

// The dialogs' sizes, which tell them apart.
constexpr char kPinSize[] = "800x500";
constexpr char kOverviewSize[] = "800x720";
constexpr char kStepSize[] = "800x700";  // the three onboarding steps and the account
constexpr char kAgreementPinSize[] = "700x450";
constexpr char kDownloadedSize[] = "800x500";
constexpr char kWalletSize[] = "900x520";  // the wallet's QR code
constexpr char kInsertCardSize[] = "561x393";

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

class TavoAppWorldSystemTest : public ::testing::Test {
protected:
    explicit TavoAppWorldSystemTest(const char* method)
        : world({"[user]", std::string("authentication_method=") + method}) {}

    // environment: further "NAME=value" entries for the program.
    void startProgram(std::vector<std::string> environment = {}) {
        program = std::make_unique<ChildProcess>(std::vector<std::string>{TAVO_APP_BINARY},
                                                 (testHome() / "program.out").string(), -1, std::move(environment));
        if (!tray.waitForIcon()) {
            throw std::runtime_error("no icon\n" + output());
        }
    }

    std::string output() const { return readFile(testHome() / "program.out"); }

    // Chooses the menu's entry: 1 "Get certificate", 2 "Account", ... (separators not counted).
    void chooseFromMenu(int entry) {
        if (!tray.openMenu(program->pid())) {
            throw std::runtime_error("no menu\n" + output());
        }
        std::vector<std::string> keys(entry, "Down");
        keys.push_back("Return");
        TrayDisplay::keys(keys);
    }

    // Waits for a window of the program with that title and size that was not shown before (the tray
    // icon and its tool tip have the program's title too) and returns it.
    std::string nextDialog(const std::string& size, const std::string& title = kDialogTitle) {
        std::string found;
        const bool shown = eventually(
            [&] {
                for (const std::string& id : TrayDisplay::windows(program->pid(), title)) {
                    if (!seen.count(id) && TrayDisplay::size(id) == size) {
                        seen.insert(id);
                        found = id;
                        return true;
                    }
                }
                return false;
            },
            kProgramWait);
        if (!shown) {
            throw std::runtime_error("no new dialog " + title + " of " + size + "; shown: " + shownWindows() + "\n" +
                                     output());
        }
        return found;
    }

    std::string shownWindows() const {
        std::string list;
        for (const std::string& id : TrayDisplay::windows(program->pid(), "")) {
            list += id + " " + TrayDisplay::size(id) + ", ";
        }
        return list;
    }

    static void click(const std::string& window, Spot spot) { TrayDisplay::click(window, spot.x, spot.y); }

    void awaitClosed(const std::string& window) {
        const bool gone = eventually(
            [&] {
                const auto shown = TrayDisplay::windows(program->pid(), "");
                return std::find(shown.begin(), shown.end(), window) == shown.end();
            },
            kProgramWait);
        if (!gone) {
            throw std::runtime_error("the dialog " + window + " stays open\n" + output());
        }
    }

    size_t requestsTo(const std::string& path) {
        const auto requests = world.service().requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
    }

    // Types the PIN into a PIN dialog, which must then close.
    void enterPin(const std::string& window) {
        TrayDisplay::keysToWindow(window, {"1", "2", "3", "4", "Return"});
        awaitClosed(window);
    }

    // Onboarding of a fresh account: overview, terms, identity confirmation, then the agreement's step,
    // signed by `sign` once its button is pressed.
    void onboard(const std::function<void()>& sign) {
        const std::string overview = nextDialog(kOverviewSize);
        click(overview, kCreateCertificate);
        awaitClosed(overview);
        const std::string terms = nextDialog(kStepSize);
        click(terms, kTermsConsent);
        click(terms, kTermsConfirm);
        awaitClosed(terms);
        const std::string identity = nextDialog(kStepSize);
        click(identity, kIdentityConsent);
        click(identity, kIdentityConfirm);
        awaitClosed(identity);
        const std::string agreement = nextDialog(kStepSize);
        click(agreement, kSignUp);
        sign();
        awaitClosed(agreement);
    }

    // The person confirms in the wallet app what the QR code's dialog shows, once the dialog polls (its
    // poll session exists); the dialog then ends by itself.
    void confirmInApp(const std::string& dialog) {
        const size_t polls = requestsTo(ServiceWorld::kWalletPoll);
        if (!eventually([&] { return requestsTo(ServiceWorld::kWalletPoll) > polls; }, kProgramWait)) {
            throw std::runtime_error("the wallet dialog does not poll\n" + output());
        }
        world.serviceWorld().confirmWallet();
        awaitClosed(dialog);
    }

    // The information dialog of the downloaded certificate: ended with its button.
    void closeDownloaded(const std::string& window) {
        click(window, kDone);
        awaitClosed(window);
    }

    void exitProgram() {
        chooseFromMenu(7);  // Restart: ends the program
        EXPECT_TRUE(exitedNormally(program->waitForExit(kProgramWait))) << output();
    }

    TestWorld world;
    TrayDisplay tray;
    std::unique_ptr<ChildProcess> program;
    std::set<std::string> seen;
};

class TavoAppByCard : public TavoAppWorldSystemTest {
protected:
    TavoAppByCard() : TavoAppWorldSystemTest("eid") {}
};

class TavoAppByWallet : public TavoAppWorldSystemTest {
protected:
    TavoAppByWallet() : TavoAppWorldSystemTest("wallet") {}
};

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
