// The program as a person uses it, against the whole local world: its menu through real clicks on the
// tray icon, its dialogs by mouse clicks, keys and typed PINs, the eID card in a vpcd reader, the
// stand-in service and the stand-in virtual reader publishing into the certificate store. A step that
// does not happen ends the test at once (an exception) with what the program wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TestWorld.h"
#include "tests/support/TrayDisplay.h"

namespace tavo::test {

inline constexpr char kDialogTitle[] = "^Tavo App$";

// Where the dialogs' controls are, in dialog coordinates: the layout follows from each dialog's code,
// the theme and the fonts of the test environment (Adwaita, DejaVu).
struct Spot {
    int x;
    int y;
};
inline constexpr Spot kCreateCertificate{230, 589};  // the overview's "Create signing certificate"
inline constexpr Spot kTermsConsent{124, 511};       // the terms' check box
inline constexpr Spot kTermsConfirm{218, 579};       // and their "Confirm & continue"
inline constexpr Spot kIdentityConsent{124, 421};    // the identity's check box
inline constexpr Spot kIdentityConfirm{218, 491};    // and its "Confirm & continue"
inline constexpr Spot kSignUp{647, 659};             // the agreement's "Sign up for a subscription"
inline constexpr Spot kDone{719, 460};               // the downloaded certificate's "Done"

// The dialogs' sizes, which tell them apart.
inline constexpr char kPinSize[] = "800x500";
inline constexpr char kOverviewSize[] = "800x720";
inline constexpr char kStepSize[] = "800x700";  // the three onboarding steps and the account
inline constexpr char kAgreementPinSize[] = "700x450";
inline constexpr char kDownloadedSize[] = "800x500";
inline constexpr char kWalletSize[] = "900x520";  // the wallet's QR code
inline constexpr char kInsertCardSize[] = "561x393";

// The onboarding's dialogs in their order; the last three are its numbered steps.
enum class OnboardingStep { Overview, Terms, Identity, Agreement };

// How a person ends a dialog without its buttons.
enum class Stop { Escape, CloseBox };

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

    // Ends the dialog with Escape, or asks it to close as a window manager's close box does.
    static void stopDialog(const std::string& window, Stop how) {
        if (how == Stop::Escape) {
            TrayDisplay::keysToWindow(window, {"Escape"});
        } else {
            TrayDisplay::closeWindow(window);
        }
    }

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

    // Goes through the onboarding dialogs of a fresh account before the given one and returns its window.
    std::string onboardTo(OnboardingStep step) {
        const std::string overview = nextDialog(kOverviewSize);
        if (step == OnboardingStep::Overview) {
            return overview;
        }
        click(overview, kCreateCertificate);
        awaitClosed(overview);
        const std::string terms = nextDialog(kStepSize);
        if (step == OnboardingStep::Terms) {
            return terms;
        }
        click(terms, kTermsConsent);
        click(terms, kTermsConfirm);
        awaitClosed(terms);
        const std::string identity = nextDialog(kStepSize);
        if (step == OnboardingStep::Identity) {
            return identity;
        }
        click(identity, kIdentityConsent);
        click(identity, kIdentityConfirm);
        awaitClosed(identity);
        return nextDialog(kStepSize);
    }

    // The whole onboarding, the agreement signed by `sign` once its button is pressed.
    void onboard(const std::function<void()>& sign) {
        const std::string agreement = onboardTo(OnboardingStep::Agreement);
        click(agreement, kSignUp);
        sign();
        awaitClosed(agreement);
    }

    // The person confirms in the wallet app what the QR code's dialog shows, once the dialog polls (its
    // poll session exists); the dialog then ends by itself.
    void confirmInApp(const std::string& dialog) {
        const size_t polls = requestsTo(standin::ServiceWorld::kWalletPoll);
        if (!eventually([&] { return requestsTo(standin::ServiceWorld::kWalletPoll) > polls; }, kProgramWait)) {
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

}  // namespace tavo::test
