/*
 * Tests ChoiceDialog, its ChoiceCardPanel cards and the word-flow helpers CreateHintText,
 * ParseLinkMarkup and CreateLinkLine. Small helpers find cards by id, deliver synthetic mouse
 * events straight to a window, and walk the window tree depth first to collect static-text and
 * hyperlink labels. Each dialog test builds a ChoiceDialog from a mode, a from-signing-tool flag
 * and the wallet and eID availability flags. It then drives the dialog modally and checks the
 * return code and GetResult. The word-flow tests inspect the labels, fonts and line sizers the
 * helpers produce.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/GuiTest.h"
#include "tests/support/RecordingOpener.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/ChoiceCardPanel.h"
#include "ui/flows/ChoiceDialog.h"
#include "ui/flows/ServiceWebPages.h"
#include "ui/flows/SettingsDialog.h"
#include "ui/flows/WordFlow.h"

namespace {

using tavo::test::clickControl;
using tavo::test::closeByCloseBox;
using tavo::test::controlById;
using tavo::test::runEventsUntil;
using tavo::test::showModalAndDrive;

ChoiceCardPanel& card(wxWindow& dialog, int id) { return dynamic_cast<ChoiceCardPanel&>(controlById(dialog, id)); }

// The event has no position and goes straight through the window's own handlers, synchronously, so
// card clicks and hovering work without a real pointer.
void mouse(wxWindow& window, wxEventType type) {
    wxMouseEvent event(type);
    event.SetEventObject(&window);
    window.ProcessWindowEvent(event);
}

// Every static text and hyperlink label under window, in creation order.
void collectTexts(wxWindow& window, std::vector<wxString>& texts) {
    // Descends into every child, so labels nested in panels and sizer-built rows are found; the
    // result order is depth first.
    for (wxWindow* child : window.GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) != nullptr || dynamic_cast<wxHyperlinkCtrl*>(child) != nullptr) {
            texts.push_back(child->GetLabel());
        }
        collectTexts(*child, texts);
    }
}

// Walks in the same depth-first order as collectTexts but keeps the controls, so tests can read
// their URLs and send them events.
std::vector<wxHyperlinkCtrl*> hyperlinks(wxWindow& window) {
    std::vector<wxHyperlinkCtrl*> links;
    std::function<void(wxWindow&)> walk = [&](wxWindow& w) {
        for (wxWindow* child : w.GetChildren()) {
            if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child)) {
                links.push_back(link);
            }
            walk(*child);
        }
    };
    walk(window);
    return links;
}

// One availability setup: name labels the instantiated test, wallet and eid are passed to the
// dialog as the offered methods.
struct AvailabilityCase {
    const char* name;
    bool wallet;
    bool eid;
};
// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const AvailabilityCase& c, std::ostream* out) { *out << c.name; }

class ChoiceDialogAvailability : public ::testing::TestWithParam<AvailabilityCase> {};

TEST_P(ChoiceDialogAvailability, OnlyOfferedMethodsCanBeChosen) {
    const AvailabilityCase& c = GetParam();
    // Each card is checked in its own fresh dialog, because choosing an available card ends the
    // modal loop.
    for (const auto& [id, method, available] : {std::tuple{ID_CHOICE_WALLET, AuthenticationMethod::Wallet, c.wallet},
                                               std::tuple{ID_CHOICE_EID, AuthenticationMethod::Eid, c.eid}}) {
        SCOPED_TRACE(id);
        ChoiceDialog dialog(nullptr, 0, 1, false, c.wallet, c.eid);
        ChoiceCardPanel& chosen = card(dialog, id);
        // An offered card is enabled with an empty note; one not offered is disabled and shows the
        // unavailable note.
        EXPECT_EQ(chosen.IsEnabled(), available);
        EXPECT_EQ(chosen.GetNote(), available ? "" : "(temporarily unavailable)");
        const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
            // A left-button release on the card chooses it; for an offered card this already ends
            // the modal dialog with wxID_OK.
            mouse(chosen, wxEVT_LEFT_UP);
            // A card that is not offered does nothing; leaving is still possible.
            if (d.IsModal()) {
                clickControl(d, ID_CHOICE_DONE);
            }
        });
        // Offered: the card's method and wxID_OK. Not offered: Done ends the dialog with
        // wxID_CANCEL and the result stays Ask.
        EXPECT_EQ(result, available ? wxID_OK : wxID_CANCEL);
        EXPECT_EQ(dialog.GetResult(), available ? method : AuthenticationMethod::Ask);
    }
}

INSTANTIATE_TEST_SUITE_P(Means, ChoiceDialogAvailability,
                         ::testing::Values(AvailabilityCase{"both", true, true}, AvailabilityCase{"wallet_only", true, false},
                                           AvailabilityCase{"eid_only", false, true},
                                           AvailabilityCase{"neither", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Modes 0, 1 and 2 each have their own heading, and any other mode, such as -7, falls back to the
// signing heading of mode 2. The window title is the same in every mode.
TEST(ChoiceDialog, TitleFollowsTheMode) {
    const std::pair<int, const char*> cases[] = {{0, "Account information"},
                                                 {1, "Create signing certificate"},
                                                 {2, "Start digital signing"},
                                                 {-7, "Start digital signing"}};
    for (const auto& [mode, title] : cases) {
        ChoiceDialog dialog(nullptr, 0, mode, false, true, true);
        EXPECT_EQ(controlById(dialog, ID_CHOICE_TITLE).GetLabel(), title) << mode;
        EXPECT_EQ(dialog.GetTitle(), "Tavo App");
    }
}

TEST(ChoiceDialog, LeavingWithoutAChoiceAnswersAsk) {
    struct Leave {
        const char* name;
        bool fromSigningTool;
        std::function<void(wxDialog&)> leave;
    };
    // Use existing certificate is driven only with the signing-tool flag set, the one case where
    // that button exists.
    const Leave cases[] = {
        {"done", false, [](wxDialog& d) { clickControl(d, ID_CHOICE_DONE); }},
        {"use existing certificate", true, [](wxDialog& d) { clickControl(d, ID_CHOICE_USE_EXISTING); }},
        {"close box", false, [](wxDialog& d) { closeByCloseBox(d); }},
    };
    for (const Leave& c : cases) {
        SCOPED_TRACE(c.name);
        ChoiceDialog dialog(nullptr, 0, 1, c.fromSigningTool, true, true);
        EXPECT_EQ(showModalAndDrive(dialog, c.leave), wxID_CANCEL);
        EXPECT_EQ(dialog.GetResult(), AuthenticationMethod::Ask);
    }
}

// With the signing-tool flag set, the Done button is replaced by the Use existing certificate
// button, and an extra hint appears.
TEST(ChoiceDialog, SigningToolAddsTheExistingCertificateHintAndButton) {
    ChoiceDialog plain(nullptr, 0, 2, false, true, true);
    ChoiceDialog fromTool(nullptr, 0, 2, true, true, true);
    EXPECT_NE(plain.FindWindow(ID_CHOICE_DONE), nullptr);
    EXPECT_EQ(plain.FindWindow(ID_CHOICE_USE_EXISTING), nullptr);
    EXPECT_EQ(fromTool.FindWindow(ID_CHOICE_DONE), nullptr);
    EXPECT_EQ(controlById(fromTool, ID_CHOICE_USE_EXISTING).GetLabel(), "Use existing certificate");

    std::vector<wxString> plainTexts;
    std::vector<wxString> toolTexts;
    collectTexts(plain, plainTexts);
    collectTexts(fromTool, toolTexts);
    // Hints are split into one label per word, so a word is found by counting whole labels equal
    // to it.
    const auto count = [](const std::vector<wxString>& texts, const wxString& word) {
        return std::count(texts.begin(), texts.end(), word);
    };
    // The hint's words, "ignore" only there; it comes before the Settings hint.
    EXPECT_EQ(count(plainTexts, "ignore"), 0);
    EXPECT_EQ(count(toolTexts, "ignore"), 1);
    const auto ignoreAt = std::find(toolTexts.begin(), toolTexts.end(), "ignore");
    const auto neverAt = std::find(toolTexts.begin(), toolTexts.end(), "never");
    // Iterator order equals the depth-first creation order, so this puts the tool hint's word
    // before the first "never".
    EXPECT_LT(ignoreAt, neverAt);
}

// Leaving a card that was never entered keeps its flag false; entering sets the flag only on that
// card, and leaving clears it again.
TEST(ChoiceDialog, HoverFlagsFollowTheMouseAndLeavingUnenteredChangesNothing) {
    ChoiceDialog dialog(nullptr, 0, 1, false, true, true);
    ChoiceCardPanel& wallet = card(dialog, ID_CHOICE_WALLET);
    mouse(wallet, wxEVT_LEAVE_WINDOW);
    EXPECT_FALSE(wallet.IsHovered());
    mouse(wallet, wxEVT_ENTER_WINDOW);
    EXPECT_TRUE(wallet.IsHovered());
    EXPECT_FALSE(card(dialog, ID_CHOICE_EID).IsHovered());
    mouse(wallet, wxEVT_LEAVE_WINDOW);
    EXPECT_FALSE(wallet.IsHovered());
}

TEST(ChoiceDialog, LinksOpenTheServicePagesThroughTheDesktopOpener) {
    // waitForCalls(2) returns the URLs this opener received, in the order the links were
    // activated.
    tavo::test::RecordingOpener opener;
    ChoiceDialog dialog(nullptr, 0, 1, false, true, true);
    const auto links = hyperlinks(dialog);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->GetLabel(), "terms and conditions");
    EXPECT_EQ(links[1]->GetLabel(), "privacy notice");
    for (wxHyperlinkCtrl* link : links) {
        // Firing a hyperlink event at each link stands in for a click; the dialog's handling of it
        // must reach the opener.
        wxHyperlinkEvent event(link, link->GetId(), link->GetURL());
        link->ProcessWindowEvent(event);
    }
    EXPECT_EQ(opener.waitForCalls(2), (std::vector<std::string>{kUserConditionsUrl, kPrivacyStatementUrl}));
}

// Wallet is offered and eID is not. After the settings dialog closes, the choice dialog must still
// be modal with eID disabled, and choosing the wallet then ends it with wxID_OK.
TEST(ChoiceDialog, SettingsOpensTheSettingsDialogAndTheChoiceStaysOpen) {
    ChoiceDialog dialog(nullptr, 0, 1, false, true, false);
    bool settingsShown = false;
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        // Queued before the click because clickControl only returns once the settings dialog's
        // modal loop ends; the queued call ends that loop with wxID_CANCEL.
        d.CallAfter([&] {
            // Runs inside the settings dialog's modal loop.
            for (wxWindow* window : wxTopLevelWindows) {
                if (auto* settings = dynamic_cast<SettingsDialog*>(window); settings != nullptr && settings->IsModal()) {
                    settingsShown = true;
                    settings->EndModal(wxID_CANCEL);
                }
            }
        });
        clickControl(d, ID_CHOICE_SETTINGS);
        EXPECT_TRUE(d.IsModal());
        EXPECT_FALSE(card(d, ID_CHOICE_EID).IsEnabled());
        mouse(card(d, ID_CHOICE_WALLET), wxEVT_LEFT_UP);
    });
    EXPECT_TRUE(settingsShown);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetResult(), AuthenticationMethod::Wallet);
}

TEST(WordFlow, HintEmphasisesItsInsertionAndKeepsAFormatWithoutOne) {
    wxFrame frame(nullptr, wxID_ANY, "words");
    std::vector<wxString> texts;
    // The format gets one label per word, and %s is replaced by the insertion's words, which are
    // bold: "Use existing" adds the two bold labels counted below.
    wxPanel* hint = CreateHintText(&frame, "Use the %s button now", "Use existing", 790);
    collectTexts(*hint, texts);
    EXPECT_EQ(texts, (std::vector<wxString>{"Use", "the", "Use", "existing", "button", "now"}));
    int bold = 0;
    for (wxWindow* child : hint->GetChildren()) {
        // A numeric weight of 600 or more counts as bold, so exactly the two inserted words may
        // reach it.
        bold += child->GetFont().GetNumericWeight() >= 600 ? 1 : 0;
    }
    EXPECT_EQ(bold, 2);

    texts.clear();
    // Without %s the insertion is dropped, and the double space yields no empty label.
    collectTexts(*CreateHintText(&frame, "A translation  without the marker", "Settings", 790), texts);
    EXPECT_EQ(texts, (std::vector<wxString>{"A", "translation", "without", "the", "marker"}));
}

TEST(WordFlow, WordsFillLinesGreedilyAndAWideWordKeepsItsOwnLine) {
    wxFrame frame(nullptr, wxID_ANY, "words");
    // At a width of 40 pixels, "a b" share the first line, the long word takes the second line
    // alone, and "c" takes the third.
    wxPanel* narrow = CreateHintText(&frame, "a b Incomprehensibilities c", "", 40);
    wxSizer* rows = narrow->GetSizer();
    ASSERT_NE(rows, nullptr);
    // "a b" fit 40 pixels together; the long word is alone; "c" follows on a line of its own.
    ASSERT_EQ(rows->GetItemCount(), 3u);
    // The rows sizer holds one sizer per line, and the middle line holds only the wide word.
    EXPECT_EQ(rows->GetItem(std::size_t{1})->GetSizer()->GetItemCount(), 1u);
}

TEST(WordFlow, LinkWithoutAUrlIsPlainWords) {
    wxFrame frame(nullptr, wxID_ANY, "words");
    // Text between double brackets becomes a link segment.
    const auto segments = ParseLinkMarkup("see [[one link]] and [[two]] or [[three]]");
    // CreateLinkLine pairs link segments with URLs in order: the first gets a URL, the second an
    // empty one, and the third none at all. Only the first becomes a hyperlink.
    wxPanel* line = CreateLinkLine(&frame, segments, {"https://example.test/one", ""}, 860);
    const auto links = hyperlinks(*line);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->GetLabel(), "one link");
    std::vector<wxString> texts;
    collectTexts(*line, texts);
    // A link keeps its text as one label, "one link", while plain text is split into words.
    EXPECT_EQ(texts, (std::vector<wxString>{"see", "one link", "and", "two", "or", "three"}));
}

}  // namespace
