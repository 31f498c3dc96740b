// A person who ends one of the flows' dialogs with Escape or with the close box (one of the two a
// dialog: both come to the same close request): the dialogs beneath it still answer, and once they are
// closed too the icon's menu opens and a new certificate request shows its first dialog.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/app/TavoAppWorld.h"

using namespace tavo::test;

namespace {

constexpr char kChoiceSize[] = "960x760";
constexpr char kSettingsSize[] = "920x760";
constexpr char kDeactivateSize[] = "760x500";
constexpr char kWalletTitle[] = "^Login authentication$";
constexpr Spot kChoiceSettings{66, 723};  // the choice's "Settings"
constexpr Spot kDeactivate{677, 34};      // the account's "Deactivate account"

class TavoAppStopDialog;

struct DialogCase {
    const char* name;
    const char* method;  // the settings' sign-in method
    bool cardInserted;
    bool accountActive;
    // Opens the dialog from the icon's menu; returns its window.
    std::string (TavoAppStopDialog::*open)();
    Stop how;
    // The size and title of the dialog a new certificate request shows first.
    const char* firstSize;
    const char* firstTitle = kDialogTitle;
};
void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class TavoAppStopDialog : public TavoAppWorldSystemTest, public ::testing::WithParamInterface<DialogCase> {
public:
    TavoAppStopDialog() : TavoAppWorldSystemTest(GetParam().method) {}

    std::string choice() {
        chooseFromMenu(1);
        return nextDialog(kChoiceSize);
    }
    std::string settings() {
        const std::string beneath = choice();
        under.push_back(beneath);
        click(beneath, kChoiceSettings);
        return nextDialog(kSettingsSize, ".");
    }
    std::string insertCard() {
        chooseFromMenu(1);
        return nextDialog(kInsertCardSize);
    }
    std::string loginPin() {
        chooseFromMenu(1);
        return nextDialog(kPinSize);
    }
    std::string wallet() {
        chooseFromMenu(1);
        return nextDialog(kWalletSize, kWalletTitle);
    }
    std::string agreementPin() {
        enterPin(loginPin());
        const std::string agreement = onboardTo(OnboardingStep::Agreement);
        under.push_back(agreement);
        click(agreement, kSignUp);
        return nextDialog(kAgreementPinSize);
    }
    std::string downloaded() {
        enterPin(loginPin());
        return nextDialog(kDownloadedSize);
    }
    std::string account() {
        chooseFromMenu(2);
        enterPin(nextDialog(kPinSize));
        return nextDialog(kStepSize);
    }
    std::string deactivation() {
        const std::string beneath = account();
        under.push_back(beneath);
        click(beneath, kDeactivate);
        return nextDialog(kDeactivateSize);
    }

protected:
    // The dialogs beneath the one to stop, outermost first.
    std::vector<std::string> under;
};

TEST_P(TavoAppStopDialog, LeavesTheMenuStartingANewRequest) {
    const DialogCase& c = GetParam();
    if (c.cardInserted) {
        world.insertCard();
    }
    world.serviceWorld().setAccountActive(TestWorld::kHolderId, c.accountActive);
    world.serviceWorld().setWalletProgress({1'000'000, 0, false, 100, 120});  // no confirmation by itself
    startProgram();
    const std::string dialog = (this->*c.open)();
    stopDialog(dialog, c.how);
    awaitClosed(dialog);
    for (auto beneath = under.rbegin(); beneath != under.rend(); ++beneath) {
        stopDialog(*beneath, Stop::Escape);
        awaitClosed(*beneath);
    }

    chooseFromMenu(1);
    const std::string first = nextDialog(c.firstSize, c.firstTitle);
    stopDialog(first, Stop::Escape);
    awaitClosed(first);
    exitProgram();
}

using T = TavoAppStopDialog;
INSTANTIATE_TEST_SUITE_P(
    Flows, TavoAppStopDialog,
    ::testing::Values(
        DialogCase{"EscapeAtTheChoice", "ask", true, false, &T::choice, Stop::Escape, kChoiceSize},
        DialogCase{"CloseBoxOfTheSettings", "ask", true, false, &T::settings, Stop::CloseBox, kChoiceSize},
        DialogCase{"EscapeAtInsertCard", "eid", false, false, &T::insertCard, Stop::Escape, kInsertCardSize},
        DialogCase{"CloseBoxOfThePin", "eid", true, false, &T::loginPin, Stop::CloseBox, kPinSize},
        DialogCase{"EscapeAtTheWallet", "wallet", false, false, &T::wallet, Stop::Escape, kWalletSize, kWalletTitle},
        DialogCase{"CloseBoxOfTheAgreementPin", "eid", true, false, &T::agreementPin, Stop::CloseBox, kPinSize},
        DialogCase{"EscapeAtTheDownloaded", "eid", true, true, &T::downloaded, Stop::Escape, kDownloadedSize},
        DialogCase{"CloseBoxOfTheAccount", "eid", true, true, &T::account, Stop::CloseBox, kDownloadedSize},
        DialogCase{"EscapeAtTheDeactivation", "eid", true, true, &T::deactivation, Stop::Escape, kDownloadedSize}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
