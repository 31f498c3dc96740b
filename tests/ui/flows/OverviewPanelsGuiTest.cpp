/*
 * Checks the two overview card panels, CertOverviewFragment and IdentityOverviewFragment: their
 * labels, fonts, colours and pictures, and the border and background that make them read as cards.
 * For each test the fixture builds a frame holding a light-grey panel to act as parent, then
 * destroys the frame and flushes pending events. The constructors take the ids to give their value
 * labels, and the tests look those labels up by id. The helpers below inspect direct children
 * only, so they rely on the panels placing their labels and pictures straight on themselves.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/GuiTest.h"
#include "ui/flows/CertOverviewFragment.h"
#include "ui/flows/IdentityOverviewFragment.h"

namespace {

using tavo::test::controlById;

// Throws std::bad_cast when the control with that id is not a static text.
wxString labelOf(wxWindow& top, int id) { return dynamic_cast<wxStaticText&>(controlById(top, id)).GetLabel(); }

// Collects the labels of direct children in child order; unlike windowsIn, it does not search
// nested windows.
std::vector<wxString> allLabels(wxWindow& top) {
    std::vector<wxString> labels;
    for (wxWindow* child : top.GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            labels.push_back(text->GetLabel());
        }
    }
    return labels;
}

// Returns direct child pictures in child order, so the indices used below follow creation order.
std::vector<wxStaticBitmap*> pictures(wxWindow& top) {
    std::vector<wxStaticBitmap*> found;
    for (wxWindow* child : top.GetChildren()) {
        if (auto* picture = dynamic_cast<wxStaticBitmap*>(child)) {
            found.push_back(picture);
        }
    }
    return found;
}

class OverviewPanels : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "panels");
        parent = new wxPanel(frame);
        // The colour the card tests expect each panel to report as its own background.
        parent->SetBackgroundColour(wxColour(250, 250, 250));
    }
    void TearDown() override {
        // Destroy defers deletion of a top-level window until events are processed; flushing lets
        // that happen before the next test builds its frame.
        frame->Destroy();
        tavo::test::flushEvents();
    }
    wxFrame* frame = nullptr;
    wxPanel* parent = nullptr;
};

struct MethodCase {
    AuthenticationMethod method;
    const char* text;
};

class CertOverviewFragmentMethod : public OverviewPanels, public ::testing::WithParamInterface<MethodCase> {};

// The last four numbers are the ids for the holder, number, expiry and method labels, checked in
// that order below.
TEST_P(CertOverviewFragmentMethod, ShowsTheCertificateAndHowItWasMade) {
    auto* panel = new CertOverviewFragment(parent, "Ann Smith", "90010112345", "2027-01-02 03:04:05",
                                           GetParam().method, 7704, 7705, 7706, 7707);
    EXPECT_EQ(labelOf(*panel, 7704), "Ann Smith");
    EXPECT_EQ(labelOf(*panel, 7705), "90010112345");
    EXPECT_EQ(labelOf(*panel, 7706), "2027-01-02 03:04:05");
    EXPECT_EQ(labelOf(*panel, 7707), GetParam().text);
    const std::vector<wxString> labels = allLabels(*panel);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "National number:"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Active - Expires on"), labels.end());

    // The same reader picture for both methods: certificate 48 px, check unscaled, method 16 px.
    const auto icons = pictures(*panel);
    // ASSERT stops the test before indexing if the count is not three.
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons[0]->GetBitmap().GetSize(), wxSize(48, 48));
    EXPECT_TRUE(icons[1]->GetBitmap().IsOk());
    EXPECT_EQ(icons[2]->GetBitmap().GetSize(), wxSize(16, 16));
}

INSTANTIATE_TEST_SUITE_P(Methods, CertOverviewFragmentMethod,
                         ::testing::Values(MethodCase{AuthenticationMethod::Eid, "Created with eID"},
                                           MethodCase{AuthenticationMethod::Wallet, "Created with Veyla"}),
                         [](const auto& info) { return info.param.method == AuthenticationMethod::Eid ? "Eid" : "Wallet"; });

TEST_F(OverviewPanels, CertOverviewLooksLikeACardOnItsParent) {
    auto* panel = new CertOverviewFragment(parent, "Ann Smith", "90010112345", "N/A", AuthenticationMethod::Eid, 7602,
                                           7603, 7604, 7605);
    // An unknown expiry is shown as it comes.
    EXPECT_EQ(labelOf(*panel, 7604), "N/A");
    // Equal to the colour given to the parent in SetUp, while the border supplies the contrast.
    EXPECT_EQ(panel->GetBackgroundColour(), wxColour(250, 250, 250));
    EXPECT_EQ(panel->GetBorderColour(), wxColour(200, 200, 200));
    EXPECT_DOUBLE_EQ(panel->GetCornerRadius(), 4.0);
    // The holder's name is 14 pt at weight 600, and the number below it is 12 pt at weight 400 in
    // grey.
    const wxFont holder = controlById(*panel, 7602).GetFont();
    EXPECT_EQ(holder.GetPointSize(), 14);
    EXPECT_EQ(holder.GetNumericWeight(), 600);
    wxWindow& number = controlById(*panel, 7603);
    EXPECT_EQ(number.GetFont().GetPointSize(), 12);
    EXPECT_EQ(number.GetFont().GetNumericWeight(), 400);
    EXPECT_EQ(number.GetForegroundColour(), wxColour(97, 97, 97));
}

// A parent without a colour of its own shows its ancestor's; the panels take what their parent shows,
// so that only their border sets them off.
TEST_F(OverviewPanels, PanelsTakeTheColourTheirParentShows) {
    // The frame gets (240, 248, 255) and the parent's own colour is cleared, so plain shows the
    // frame's colour and both panels must report exactly that value.
    frame->SetBackgroundColour(wxColour(240, 248, 255));
    parent->SetBackgroundColour(wxNullColour);
    auto* plain = new wxPanel(parent);
    auto* cert = new CertOverviewFragment(plain, "Ann Smith", "90010112345", "N/A", AuthenticationMethod::Eid,
                                          wxID_ANY, wxID_ANY, wxID_ANY, wxID_ANY);
    auto* identity = new IdentityOverviewFragment(plain, "Ann Smith", "90010112345", wxID_ANY, wxID_ANY);
    EXPECT_EQ(cert->GetBackgroundColour(), wxColour(240, 248, 255));
    EXPECT_EQ(identity->GetBackgroundColour(), wxColour(240, 248, 255));
}

TEST_F(OverviewPanels, IdentityOverviewShowsNameAndNumberInBlackSemiBold) {
    auto* panel = new IdentityOverviewFragment(parent, "Ann Smith", "90010112345", 7702, 7703);
    EXPECT_EQ(labelOf(*panel, 7702), "Ann Smith");
    EXPECT_EQ(labelOf(*panel, 7703), "90010112345");
    const std::vector<wxString> labels = allLabels(*panel);
    // The exact four direct labels, in this order; any extra direct label would break the test.
    EXPECT_EQ(labels, (std::vector<wxString>{"Full name", "Ann Smith", "National number", "90010112345"}));
    // Every direct label, captions and values alike, must be 12 pt, weight 600 and black.
    for (wxWindow* child : panel->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) != nullptr) {
            EXPECT_EQ(child->GetFont().GetPointSize(), 12);
            EXPECT_EQ(child->GetFont().GetNumericWeight(), 600);
            EXPECT_EQ(child->GetForegroundColour(), wxColour(0, 0, 0));
        }
    }
    EXPECT_EQ(pictures(*panel).size(), 2u);
    EXPECT_EQ(panel->GetBackgroundColour(), wxColour(250, 250, 250));
    EXPECT_EQ(panel->GetBorderColour(), wxColour(200, 200, 200));

    // The grey separator between the two rows, one DIP high across the panel.
    wxWindow* separator = nullptr;
    // The separator is taken to be the last direct child that is neither a label nor a picture; if
    // there were several such children, the later one would be checked.
    for (wxWindow* child : panel->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) == nullptr && dynamic_cast<wxStaticBitmap*>(child) == nullptr) {
            separator = child;
        }
    }
    ASSERT_NE(separator, nullptr);
    // The default window name of a wxPanel, which shows the separator is a plain panel.
    EXPECT_EQ(separator->GetName(), "panel");
    EXPECT_EQ(separator->GetBackgroundColour(), wxColour(200, 200, 200));
    // Its pixel height must equal one DIP converted at the panel's scale, for example 2 px at 200
    // %.
    EXPECT_EQ(separator->GetSize().y, panel->FromDIP(1));
}

}  // namespace
