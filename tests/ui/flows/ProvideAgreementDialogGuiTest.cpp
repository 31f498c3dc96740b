#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/stattext.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/GuiTest.h"
#include "tests/support/RecordingOpener.h"
#include "tests/ui/flows/FlowDialogTesting.h"
#include "ui/flows/ProvideAgreementDialog.h"
#include "ui/flows/ServiceWebPages.h"

namespace {

using tavo::test::clickControl;
using tavo::test::closeByCloseBox;
using tavo::test::controlById;
using tavo::test::isChecked;
using tavo::test::sendMouse;
using tavo::test::setCheckBox;
using tavo::test::showModalAndDrive;

constexpr int kTermsTitle = 7200;
constexpr int kTermsStepHeading = 7201;
constexpr int kStop = 7202;
constexpr int kConsentBox = 7203;
constexpr int kConsentLabel = 7204;
constexpr int kConfirm = 7205;

const wxColour kBlack(0, 0, 0);
const wxColour kGrey(128, 128, 128);

class TermsEnding : public ::testing::TestWithParam<tavo::test::EndingCase> {};

TEST_P(TermsEnding, EndsWithItsCode) {
    ProvideAgreementDialog dialog(0);
    EXPECT_EQ(showModalAndDrive(dialog, GetParam().end), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TermsEnding,
    ::testing::Values(tavo::test::EndingCase{"ConfirmWhileTicked",
                                 [](wxDialog& d) {
                                     setCheckBox(d, kConsentBox, true);
                                     clickControl(d, kConfirm);
                                 },
                                 wxID_OK},
                      tavo::test::EndingCase{"StopActivation", [](wxDialog& d) { sendMouse(controlById(d, kStop), wxEVT_LEFT_UP); },
                                 wxID_CANCEL},
                      tavo::test::EndingCase{"CloseBox", [](wxDialog& d) { closeByCloseBox(d); }, wxID_CANCEL}),
    tavo::test::endingName);

TEST(ProvideAgreementDialog, ConfirmIsOnlyPossibleWithConsent) {
    ProvideAgreementDialog dialog(0);
    auto& label = controlById(dialog, kConsentLabel);
    auto& confirm = controlById(dialog, kConfirm);
    EXPECT_FALSE(isChecked(dialog, kConsentBox));
    EXPECT_FALSE(confirm.IsEnabled());
    EXPECT_EQ(label.GetForegroundColour(), kGrey);

    setCheckBox(dialog, kConsentBox, true);
    EXPECT_TRUE(confirm.IsEnabled());
    EXPECT_EQ(label.GetForegroundColour(), kBlack);
    setCheckBox(dialog, kConsentBox, false);
    EXPECT_FALSE(confirm.IsEnabled());
    EXPECT_EQ(label.GetForegroundColour(), kGrey);

    // Pressing the label toggles the box at once; twice leaves it as it was.
    sendMouse(label, wxEVT_LEFT_DOWN);
    EXPECT_TRUE(isChecked(dialog, kConsentBox));
    EXPECT_TRUE(confirm.IsEnabled());
    EXPECT_EQ(label.GetForegroundColour(), kBlack);
    sendMouse(label, wxEVT_LEFT_DOWN);
    EXPECT_FALSE(isChecked(dialog, kConsentBox));
    EXPECT_FALSE(confirm.IsEnabled());
    EXPECT_EQ(label.GetForegroundColour(), kGrey);
    // A release does nothing.
    sendMouse(label, wxEVT_LEFT_UP);
    EXPECT_FALSE(isChecked(dialog, kConsentBox));
}

TEST(ProvideAgreementDialog, ConfirmWithoutConsentKeepsTheDialogOpen) {
    ProvideAgreementDialog dialog(0);
    bool stillOpen = false;
    const int result = showModalAndDrive(dialog, [&stillOpen](wxDialog& d) {
        clickControl(d, kConfirm);
        stillOpen = d.IsModal();
        clickControl(d, kConfirm);
        sendMouse(controlById(d, kStop), wxEVT_LEFT_UP);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST(ProvideAgreementDialog, HeaderNamesTheFirstStep) {
    ProvideAgreementDialog dialog(0);
    EXPECT_EQ(dynamic_cast<wxStaticText&>(controlById(dialog, kTermsTitle)).GetLabel(),
              "Create your signing certificate");
    EXPECT_EQ(controlById(dialog, kStop).GetLabel(), "Stop activation");
    // The heading is wrapped, never cut, between the content's margins.
    auto& heading = dynamic_cast<wxStaticText&>(controlById(dialog, kTermsStepHeading));
    wxString headingText = heading.GetLabel();
    headingText.Replace("\n", " ");
    EXPECT_EQ(headingText, "Step 1. Agree with the general terms and conditions");
    EXPECT_LE(heading.GetBestSize().x, dialog.GetClientSize().x - 2 * dialog.FromDIP(96));
    // "&" is shown as it is written.
    wxString consent = dynamic_cast<wxStaticText&>(controlById(dialog, kConsentLabel)).GetLabelText();
    consent.Replace("\n", " ");
    EXPECT_EQ(consent, "I have read and agree with the privacy notice and terms & conditions.");
    EXPECT_TRUE(tavo::test::startsAnyText(dialog, "Step 1 of 3: General terms and conditions"));
    // Intro and question wrap into line labels; the consent label is one label.
    EXPECT_TRUE(tavo::test::startsAnyText(dialog, "In order to consult and use your personal information"));
    EXPECT_FALSE(tavo::test::startsAnyText(dialog, "In order to consult and use your personal information for creating a signing "
                                       "certificate, the Signing service needs your consent"));
    EXPECT_TRUE(tavo::test::startsAnyText(dialog, "Do you give the Signing service permission"));
}

TEST(ProvideAgreementDialog, LinksOpenTheServicePagesThroughTheDesktopOpener) {
    tavo::test::RecordingOpener opener;
    ProvideAgreementDialog dialog(0);
    const auto links = tavo::test::windowsIn<wxGenericHyperlinkCtrl>(dialog);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->GetLabel(), "privacy notice");
    EXPECT_EQ(links[0]->GetURL(), kPrivacyStatementUrl);
    EXPECT_EQ(links[1]->GetLabel(), "terms & conditions");
    EXPECT_EQ(links[1]->GetURL(), kUserConditionsUrl);
    EXPECT_TRUE(wxString(kPrivacyStatementUrl).StartsWith("https://"));
    EXPECT_TRUE(wxString(kUserConditionsUrl).StartsWith("https://"));
    // One at a time: the opener does not wait for the browser it starts.
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i]->GetNormalColour(), wxColour(15, 108, 189));
        wxHyperlinkEvent event(links[i], links[i]->GetId(), links[i]->GetURL());
        links[i]->ProcessWindowEvent(event);
        ASSERT_EQ(opener.waitForCalls(i + 1).size(), i + 1);
    }
    EXPECT_EQ(opener.calls(), (std::vector<std::string>{kPrivacyStatementUrl, kUserConditionsUrl}));
    // The text around each link stays plain.
    EXPECT_TRUE(tavo::test::startsAnyText(dialog, "Read the"));
}

}  // namespace
