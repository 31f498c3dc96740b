// A person who stops the onboarding at one of its dialogs, with Escape or with the close box: the
// request ends as cancelled, and afterwards the icon's menu opens and a new request shows its first
// dialog.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/app/TavoAppWorld.h"

using namespace tavo::test;

namespace {

struct StopCase {
    const char* name;
    OnboardingStep step;
    Stop how;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class TavoAppStopOnboarding : public TavoAppWorldSystemTest, public ::testing::WithParamInterface<StopCase> {
protected:
    TavoAppStopOnboarding() : TavoAppWorldSystemTest("eid") {}
};

TEST_P(TavoAppStopOnboarding, EndsTheRequestAndTheMenuStartsANewOne) {
    const StopCase& c = GetParam();
    world.insertCard();
    startProgram();
    chooseFromMenu(1);
    enterPin(nextDialog(kPinSize));
    const std::string dialog = onboardTo(c.step);
    stopDialog(dialog, c.how);
    awaitClosed(dialog);
    EXPECT_FALSE(world.serviceWorld().accountActive(TestWorld::kHolderId));

    // The onboarding forgot the person's session: the new request signs in again.
    chooseFromMenu(1);
    const std::string again = nextDialog(kPinSize);
    stopDialog(again, Stop::Escape);
    awaitClosed(again);
    exitProgram();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TavoAppStopOnboarding,
                         ::testing::Values(StopCase{"EscapeAtTheOverview", OnboardingStep::Overview, Stop::Escape},
                                           StopCase{"EscapeAtTheTerms", OnboardingStep::Terms, Stop::Escape},
                                           StopCase{"CloseBoxOfTheTerms", OnboardingStep::Terms, Stop::CloseBox},
                                           StopCase{"EscapeAtTheIdentity", OnboardingStep::Identity, Stop::Escape},
                                           StopCase{"EscapeAtTheAgreement", OnboardingStep::Agreement, Stop::Escape},
                                           StopCase{"CloseBoxOfTheAgreement", OnboardingStep::Agreement,
                                                    Stop::CloseBox}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
