#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/GuiTest.h"
#include "tests/support/RecordingOpener.h"
#include "tests/ui/flows/FlowDialogTesting.h"
#include "ui/common/FocusRingFrame.h"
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

// Where window lies in ancestor's client area.
wxPoint positionIn(const wxWindow& window, const wxWindow& ancestor) {
    wxPoint at;
    for (const wxWindow* w = &window; w != &ancestor; w = w->GetParent()) {
        at += w->GetPosition();
    }
    return at;
}

class ProvideAgreementDialogEnding : public ::testing::TestWithParam<tavo::test::EndingCase> {};

TEST_P(ProvideAgreementDialogEnding, EndsWithItsCode) {
    ProvideAgreementDialog dialog(0);
    EXPECT_EQ(showModalAndDrive(dialog, GetParam().end), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProvideAgreementDialogEnding,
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

// The dialog shown and laid out with its fonts: a label takes the size of the font it was given only
// once it is shown.
void showLaidOut(wxDialog& dialog) {
    dialog.Show();
    const auto words = tavo::test::windowsIn<wxStaticText>(dialog);
    ASSERT_TRUE(tavo::test::runEventsUntil([&] {
        return std::all_of(words.begin(), words.end(), [](wxStaticText* word) {
            return word->GetSize().x >= word->GetTextExtent(word->GetLabel()).x;
        });
    }));
}

// The link lines stand as the sentence would in plain text, and the rows as the card's layout puts
// them: the focus ring takes no room.
TEST(ProvideAgreementDialog, LinksStandInTheirSentenceAsPlainTextAndTheRowsKeepTheirDistance) {
    ProvideAgreementDialog dialog(0);
    showLaidOut(dialog);
    const auto links = tavo::test::windowsIn<wxGenericHyperlinkCtrl>(dialog);
    const auto pictures = tavo::test::windowsIn<wxStaticBitmap>(dialog);
    ASSERT_EQ(links.size(), 2u);
    ASSERT_EQ(pictures.size(), 2u);
    const wxWindow& card = *pictures[0]->GetParent();

    std::vector<int> rowTops;
    std::vector<int> rowBottoms;
    for (size_t i = 0; i < links.size(); ++i) {
        const wxWindowList& pieces = links[i]->GetParent()->GetChildren();
        ASSERT_EQ(pieces.size(), 3u);  // "Read the ", the link, "."
        const wxWindow& first = *pieces.front();
        // Each piece starts where the text before it ends and is as wide as its own text (a label rounds
        // up to the next pixel): no gap before the link's words or before the full stop.
        wxString before;
        int textHeight = 0;
        for (const wxWindow* piece : pieces) {
            const wxSize text = piece->GetTextExtent(piece->GetLabel());
            EXPECT_NEAR(piece->GetPosition().x - first.GetPosition().x, first.GetTextExtent(before).x, 1)
                << "at \"" << piece->GetLabel() << "\"";
            EXPECT_NEAR(piece->GetSize().x, text.x, 1) << piece->GetLabel();
            EXPECT_EQ(positionIn(*piece, card).y, positionIn(first, card).y) << piece->GetLabel();
            before += piece->GetLabel();
            textHeight = std::max(textHeight, text.y);
        }
        // A row is as tall as its picture or its text, whichever is taller; the text stands at its top
        // and the picture in its middle.
        const int pictureHeight = pictures[i]->GetSize().y;
        const int rowHeight = std::max(pictureHeight, textHeight);
        const int rowTop = positionIn(first, card).y;
        EXPECT_EQ(positionIn(*pictures[i], card).y - rowTop, (rowHeight - pictureHeight) / 2);
        rowTops.push_back(rowTop);
        rowBottoms.push_back(rowTop + rowHeight);
    }
    wxWindow* cardHeading = nullptr;
    wxWindow* cardRule = nullptr;
    for (wxWindow* child : card.GetChildren()) {
        if (child->GetLabel() == "Read and agree") {
            cardHeading = child;
        } else if (child->GetSize().y == dialog.FromDIP(1)) {
            cardRule = child;
        }
    }
    ASSERT_NE(cardHeading, nullptr);
    ASSERT_NE(cardRule, nullptr);
    EXPECT_EQ(rowTops[0] - (cardHeading->GetPosition().y + cardHeading->GetSize().y), dialog.FromDIP(20));
    EXPECT_EQ(rowTops[1] - rowBottoms[0], dialog.FromDIP(15));
    EXPECT_EQ(cardRule->GetPosition().y - rowBottoms[1], dialog.FromDIP(15));
}

// The focus ring of each control that the terms dialog rings, as its frame draws it: around the
// control while it has the focus, in the control's colour, a pixel clear of every word of the line (the
// full stop after a link inside the ring), and gone when the focus leaves.
TEST(ProvideAgreementDialog, TheFocusRingRunsAroundTheLinksAndTheBoxClearOfEveryGlyph) {
    ProvideAgreementDialog dialog(0);
    showLaidOut(dialog);
    std::vector<wxWindow*> ringed;
    for (wxGenericHyperlinkCtrl* link : tavo::test::windowsIn<wxGenericHyperlinkCtrl>(dialog)) {
        ringed.push_back(link);
    }
    ringed.push_back(&controlById(dialog, kConsentBox));
    ASSERT_EQ(ringed.size(), 3u);
    for (wxWindow* control : ringed) {
        auto* frame = dynamic_cast<FocusRingFrame*>(control->GetParent());
        ASSERT_NE(frame, nullptr) << control->GetLabel();
        const auto drawn = [frame] {
            wxBitmap bitmap(frame->GetSize());
            {
                wxMemoryDC dc(bitmap);
                frame->Draw(dc);
            }
            return bitmap.ConvertToImage();
        };
        const wxColour colour = control->GetForegroundColour();
        const auto ringAt = [&colour](const wxImage& image, int x, int y) {
            return x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight() &&
                   std::abs(image.GetRed(x, y) - colour.Red()) < 40 &&
                   std::abs(image.GetGreen(x, y) - colour.Green()) < 40 &&
                   std::abs(image.GetBlue(x, y) - colour.Blue()) < 40;
        };
        const wxRect rect = control->GetRect();
        const int reach = std::max(frame->GetSize().x, frame->GetSize().y);
        // On each side, at the middle, somewhere beyond the control's edge.
        const auto sidesWithRing = [&](const wxImage& image) {
            const wxPoint middle(rect.x + rect.width / 2, rect.y + rect.height / 2);
            const wxPoint beyond[] = {{rect.GetLeft() - 1, middle.y}, {rect.GetRight() + 1, middle.y},
                                      {middle.x, rect.GetTop() - 1}, {middle.x, rect.GetBottom() + 1}};
            const wxPoint outwards[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            int sides = 0;
            for (int side = 0; side < 4; ++side) {
                for (int d = 0; d < reach; ++d) {
                    if (ringAt(image, beyond[side].x + d * outwards[side].x, beyond[side].y + d * outwards[side].y)) {
                        ++sides;
                        break;
                    }
                }
            }
            return sides;
        };
        // Within a pixel of a word's window (less its blanks at either end); not at the window's
        // corners, where no glyph stands and the ring's rounding passes close.
        const auto ringTouchesAWord = [&](const wxImage& image) {
            for (wxWindow* word : frame->GetChildren()) {
                wxRect near = word->GetRect();
                const wxString label = word->GetLabel();
                const size_t first = label.find_first_not_of(' ');
                if (dynamic_cast<wxStaticText*>(word) != nullptr && first != wxString::npos) {
                    const int leading = first == 0 ? 0 : word->GetTextExtent(label.Left(first)).x;
                    const size_t trailingCount = label.length() - 1 - label.find_last_not_of(' ');
                    const int trailing = trailingCount == 0 ? 0 : word->GetTextExtent(label.Right(trailingCount)).x;
                    near.x += leading;
                    near.width -= leading + trailing;
                }
                near.Inflate(1);
                for (int y = near.GetTop(); y <= near.GetBottom(); ++y) {
                    for (int x = near.GetLeft(); x <= near.GetRight(); ++x) {
                        const bool corner = (x < near.GetLeft() + 2 || x > near.GetRight() - 2) &&
                                            (y < near.GetTop() + 2 || y > near.GetBottom() - 2);
                        if (!corner && ringAt(image, x, y)) {
                            ADD_FAILURE() << "ring at " << x << "," << y << " near " << word->GetLabel();
                            return true;
                        }
                    }
                }
            }
            return false;
        };
        EXPECT_EQ(sidesWithRing(drawn()), 0) << control->GetLabel();

        wxFocusEvent gained(wxEVT_SET_FOCUS, control->GetId());
        gained.SetEventObject(control);
        control->ProcessWindowEvent(gained);
        const wxImage focused = drawn();
        EXPECT_EQ(sidesWithRing(focused), 4) << control->GetLabel();
        EXPECT_FALSE(ringTouchesAWord(focused)) << control->GetLabel();

        wxFocusEvent lost(wxEVT_KILL_FOCUS, control->GetId());
        lost.SetEventObject(control);
        control->ProcessWindowEvent(lost);
        EXPECT_EQ(sidesWithRing(drawn()), 0) << control->GetLabel();
    }
}

}  // namespace
