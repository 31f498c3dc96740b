/*
 * Checks the onboarding overview dialog. A parameterised suite shows it modally and ends it in
 * each of three ways, expecting the end code that way gives. A plain test checks its title,
 * heading text and font size, step texts and the variant of each button. Controls are found
 * through the fixed ids declared below, so those must match the ids the dialog gives its heading
 * and buttons.
 */
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <string>

#include "tests/support/GuiTest.h"
#include "tests/ui/flows/FlowDialogTesting.h"
#include "ui/flows/OnboardingOverviewDialog.h"

namespace {

using tavo::test::clickControl;
using tavo::test::closeByCloseBox;
using tavo::test::controlById;
using tavo::test::showModalAndDrive;

// Ids of the dialog's heading label and its two buttons; controlById looks them up by these
// numbers.
constexpr int kOverviewTitle = 7100;
constexpr int kCreate = 7101;
constexpr int kCancel = 7102;

class OnboardingOverviewDialogEnding : public ::testing::TestWithParam<tavo::test::EndingCase> {};

// Each EndingCase's end function drives the shown dialog, and the code showModalAndDrive returns
// must equal the case's result: Create gives wxID_OK, while Cancel and the close box both give
// wxID_CANCEL.
TEST_P(OnboardingOverviewDialogEnding, EndsWithItsCode) {
    OnboardingOverviewDialog dialog(0);
    EXPECT_EQ(showModalAndDrive(dialog, GetParam().end), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OnboardingOverviewDialogEnding,
    ::testing::Values(tavo::test::EndingCase{"Create", [](wxDialog& d) { clickControl(d, kCreate); }, wxID_OK},
                      tavo::test::EndingCase{"Cancel", [](wxDialog& d) { clickControl(d, kCancel); }, wxID_CANCEL},
                      tavo::test::EndingCase{"CloseBox", [](wxDialog& d) { closeByCloseBox(d); }, wxID_CANCEL}),
    tavo::test::endingName);

TEST(OnboardingOverviewDialog, ExplainsTheThreeSteps) {
    OnboardingOverviewDialog dialog(0);
    EXPECT_EQ(dialog.GetTitle(), "Tavo App");
    EXPECT_EQ(dynamic_cast<wxStaticText&>(controlById(dialog, kOverviewTitle)).GetLabel(),
              "Create your signing certificate");
    // The heading is checked at 24 points, larger than the body texts.
    EXPECT_EQ(controlById(dialog, kOverviewTitle).GetFont().GetPointSize(), 24);
    // The description wraps into one label per line; each step description is one label that the
    // toolkit wraps.
    EXPECT_TRUE(tavo::test::startsAnyText(dialog, "Before you can start signing documents,"));
    // The full first sentence must not start any single label, which shows the description was
    // split over several labels.
    EXPECT_FALSE(tavo::test::startsAnyText(dialog, "Before you can start signing documents, we first need to create your signing "
                                       "certificate, to enable you to use our service."));
    for (const char* title : {"Agree with the general terms and conditions", "Confirm your personal info",
                              "Sign the user agreement"}) {
        EXPECT_TRUE(tavo::test::startsAnyText(dialog, title)) << title;
    }
    EXPECT_TRUE(tavo::test::startsAnyText(dialog, "Read and accept the general terms and conditions of Nerasto"));
    // Cancel is the secondary button and Create the primary one; the cast throws std::bad_cast if
    // either id is not a my_wxButton.
    EXPECT_EQ(dynamic_cast<my_wxButton&>(controlById(dialog, kCancel)).GetVariant(), ButtonVariant::Secondary);
    EXPECT_EQ(dynamic_cast<my_wxButton&>(controlById(dialog, kCreate)).GetVariant(), ButtonVariant::Primary);
}

}  // namespace
