/*
 * Tests DeactivateAccountDialog and the text layout helpers its confirmation card is built from.
 * One test ends the dialog in each of four ways and checks that only the deactivate button answers
 * wxID_OK. Another checks the title, sizes, fonts, button variants, escape id and the card's
 * bullet lines. The last two tests build a bare PopupDialog, wrap text with CreateWrappedText and
 * pass the lines to AppendBulletLines. They then measure where layout puts them: the bullet on the
 * first line, continuation lines indented twice as far with 4-DIP gaps, and a 16-DIP gap after the
 * block.
 */
#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <functional>
#include <vector>

#include "tests/support/GuiTest.h"
#include "ui/common/TextLayout.h"
#include "ui/common/my_wxButton.h"
#include "ui/flows/DeactivateAccountDialog.h"

namespace {

using tavo::test::showModalAndDrive;

// The bullet character U+2022 followed by a space, the prefix a bullet item's first line carries.
const wxString kBullet = wxString(wxUniChar(0x2022)) + " ";

// The static texts of the confirmation card, top to bottom.
std::vector<wxStaticText*> cardLines(wxDialog& dialog) {
    // The card is the parent of the "This means:" heading; its other static texts come back in
    // creation order, with the heading left out.
    wxWindow* card = tavo::test::controlById(dialog, ID_DEACTIVATE_THIS_MEANS).GetParent();
    std::vector<wxStaticText*> lines;
    for (wxWindow* child : card->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child); text != nullptr && text->GetId() != ID_DEACTIVATE_THIS_MEANS) {
            lines.push_back(text);
        }
    }
    return lines;
}

struct EndCase {
    const char* name;
    std::function<void(wxDialog&)> act;
    int expected;
};

TEST(DeactivateAccountDialog, EveryWayOutButDeactivateKeepsTheAccount) {
    const EndCase cases[] = {
        {"deactivate", [](wxDialog& d) { tavo::test::clickControl(d, ID_DEACTIVATE_CONFIRM); }, wxID_OK},
        {"keep", [](wxDialog& d) { tavo::test::clickControl(d, ID_DEACTIVATE_KEEP); }, wxID_CANCEL},
        {"escape", [](wxDialog& d) { tavo::test::pressKey(d, WXK_ESCAPE); }, wxID_CANCEL},
        {"close box", [](wxDialog& d) { tavo::test::closeByCloseBox(d); }, wxID_CANCEL},
    };
    // Each way out gets a fresh dialog, since a dialog ended once is not reused here.
    for (const EndCase& c : cases) {
        DeactivateAccountDialog dialog(nullptr, 0);
        EXPECT_EQ(showModalAndDrive(dialog, c.act), c.expected) << c.name;
    }
}

TEST(DeactivateAccountDialog, TextsButtonsAndSize) {
    DeactivateAccountDialog dialog(nullptr, 0);
    EXPECT_EQ(dialog.GetTitle(), "Tavo App");
    // 760 by 500 DIPs, scaled to pixels for the current display.
    EXPECT_EQ(dialog.GetSize(), dialog.FromDIP(wxSize(760, 500)));
    auto& title = dynamic_cast<wxStaticText&>(tavo::test::controlById(dialog, ID_DEACTIVATE_TITLE));
    wxString question = title.GetLabel();
    // The title may be wrapped into several lines; replacing the newlines with spaces gives back
    // the whole question for comparison.
    question.Replace("\n", " ");
    EXPECT_EQ(question, "Are you sure you want to deactivate your account and certificate?");
    // Wrapped to stay inside the dialog.
    dialog.Layout();
    // After layout the title's right edge must stay at least 24 DIPs inside the content panel's
    // width.
    EXPECT_LE(title.GetRect().GetRight(), dialog.GetContentPanel()->GetClientSize().x - dialog.FromDIP(24));
    EXPECT_GE(title.GetSize().x, title.GetMinSize().x);
    EXPECT_EQ(title.GetFont().GetPointSize(), 22);
    EXPECT_EQ(title.GetFont().GetNumericWeight(), 600);
    EXPECT_EQ(dynamic_cast<wxStaticText&>(tavo::test::controlById(dialog, ID_DEACTIVATE_THIS_MEANS)).GetLabel(),
              "This means:");
    auto& confirm = dynamic_cast<my_wxButton&>(tavo::test::controlById(dialog, ID_DEACTIVATE_CONFIRM));
    auto& keep = dynamic_cast<my_wxButton&>(tavo::test::controlById(dialog, ID_DEACTIVATE_KEEP));
    EXPECT_EQ(confirm.GetLabel(), "Deactivate account");
    EXPECT_EQ(confirm.GetVariant(), ButtonVariant::Danger);
    EXPECT_EQ(keep.GetLabel(), "No, keep account");
    EXPECT_EQ(keep.GetVariant(), ButtonVariant::Secondary);
    EXPECT_GE(confirm.GetSize().x, dialog.FromDIP(240));
    EXPECT_GE(keep.GetSize().y, dialog.FromDIP(44));
    // Escape acts as the keep button, which is why pressing it ends the dialog with wxID_CANCEL.
    EXPECT_EQ(dialog.GetEscapeId(), ID_DEACTIVATE_KEEP);

    wxString joined;
    for (wxStaticText* line : cardLines(dialog)) {
        // Each label is followed by "|", so EndsWith "|Are you sure?|" holds only if the last line
        // is exactly that text.
        joined += line->GetLabel() + "|";
    }
    EXPECT_TRUE(joined.StartsWith(kBullet + "You can no longer use this account")) << joined;
    EXPECT_TRUE(joined.Contains("|" + kBullet + "Your user account will be deactivated")) << joined;
    EXPECT_TRUE(joined.Contains("|" + kBullet + "Your personal data and logs will be archived.|")) << joined;
    EXPECT_TRUE(joined.EndsWith("|Are you sure?|")) << joined;
}

TEST(DeactivateAccountDialog, AWrappedBulletIndentsItsFurtherLinesUnderItsText) {
    PopupDialog dialog(nullptr, 0, wxSize(400, 400), "Tavo App");
    wxWindow* panel = dialog.GetContentPanel();
    std::vector<wxStaticText*> lines;
    // 150 DIPs is narrow enough to wrap this sentence into at least three lines.
    CreateWrappedText("Your user account will be deactivated and archived. It is not possible to reactivate this "
                      "account.",
                      dialog.FromDIP(150), 12, false, panel, lines);
    ASSERT_GE(lines.size(), 3u);
    // Saved before AppendBulletLines, to show that continuation lines keep their text and get no
    // bullet.
    const wxString continuation = lines[1]->GetLabel();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    std::vector<wxStaticText*> none;
    // An empty list adds nothing to the sizer.
    AppendBulletLines(dialog, *sizer, none);
    EXPECT_TRUE(sizer->IsEmpty());
    AppendBulletLines(dialog, *sizer, lines);
    auto* after = new wxStaticText(panel, wxID_ANY, "next");
    sizer->Add(after);
    panel->SetSizer(sizer);
    dialog.Layout();

    EXPECT_TRUE(lines[0]->GetLabel().StartsWith(kBullet + "Your"));
    // Sized for the bullet too.
    wxStaticText plain(panel, wxID_ANY, lines[0]->GetLabel().Mid(2));
    SetLabelFont(&plain, lines[0]->GetFont());
    EXPECT_GT(lines[0]->GetMinSize().x, plain.GetMinSize().x);
    EXPECT_EQ(lines[1]->GetLabel(), continuation);
    const int indent = dialog.FromDIP(16);
    // The first line sits 16 DIPs in; each continuation sits at 32 DIPs, under the text after the
    // bullet.
    EXPECT_EQ(lines[0]->GetPosition().x, indent);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i]->GetLabel().StartsWith(kBullet));
        EXPECT_EQ(lines[i]->GetPosition().x, 2 * indent) << i;
        // GetBottom is the last pixel row, hence the +1: each continuation starts exactly 4 DIPs
        // below the line above it.
        EXPECT_EQ(lines[i]->GetPosition().y, lines[i - 1]->GetRect().GetBottom() + 1 + dialog.FromDIP(4)) << i;
    }
    // The block ends with a 16-DIP gap before the next item.
    EXPECT_EQ(after->GetPosition().y, lines.back()->GetRect().GetBottom() + 1 + indent);
}

// A single line gets the bullet, and the next item follows after the 16-DIP gap, with no 4-DIP
// line gap.
TEST(DeactivateAccountDialog, AOneLineBulletIsFollowedByTheLargeGap) {
    PopupDialog dialog(nullptr, 0, wxSize(400, 400), "Tavo App");
    wxWindow* panel = dialog.GetContentPanel();
    std::vector<wxStaticText*> lines;
    CreateWrappedText("Short.", dialog.FromDIP(300), 12, false, panel, lines);
    ASSERT_EQ(lines.size(), 1u);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    AppendBulletLines(dialog, *sizer, lines);
    auto* after = new wxStaticText(panel, wxID_ANY, "next");
    sizer->Add(after);
    panel->SetSizer(sizer);
    dialog.Layout();
    EXPECT_EQ(lines[0]->GetLabel(), kBullet + "Short.");
    EXPECT_EQ(after->GetPosition().y, lines[0]->GetRect().GetBottom() + 1 + dialog.FromDIP(16));
}

}  // namespace
