/*
 * These tests exercise the wrapping, sizing and enable helpers on real GTK widgets. The Layout
 * fixture gives each test a new, unshown frame and sets `painted` whenever that frame gets a paint
 * event. `wrap` runs CreateWrappedText and checks the colour, 12-point size and weight of each
 * label it makes. `widthOf` measures a throwaway label only after a real draw, so a test can set a
 * wrap limit exactly at some words' width. Tests compare the wrapped labels, the accessible text,
 * minimum sizes against drawn sizes, and enable states across a window tree.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "tests/support/GuiTest.h"
#include "ui/common/PopupDialog.h"
#include "ui/common/TextLayout.h"

namespace {

class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "layout");
        // The handler calls Skip so the frame still paints normally, and `painted` is the only
        // signal drawnSize waits for.
        frame->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            painted = true;
            event.Skip();
        });
    }
    void TearDown() override {
        // wxWidgets defers destroying a top-level window, so flushing events lets this frame and
        // its labels go before the next test builds its own.
        frame->Destroy();
        tavo::test::flushEvents();
    }

    std::vector<wxString> wrap(const wxString& text, int maxWidth, bool bold = false) {
        std::vector<wxStaticText*> lines;
        // The 12 passed here is the point size that each label's font is checked against below.
        CreateWrappedText(text, maxWidth, 12, bold, frame, lines);
        std::vector<wxString> labels;
        for (wxStaticText* line : lines) {
            labels.push_back(line->GetLabel());
            EXPECT_EQ(line->GetForegroundColour(), wxColour(0, 0, 0));
            EXPECT_EQ(line->GetFont().GetPointSize(), 12);
            // Bold lines must report the exact numeric weight 600, and plain lines the normal
            // weight.
            EXPECT_EQ(line->GetFont().GetNumericWeight(), bold ? 600 : wxFONTWEIGHT_NORMAL);
        }
        return labels;
    }

    // The best size of a label once its window has been drawn: GTK applies a new font to a label only
    // then.
    wxSize drawnSize(wxStaticText* label) {
        // It is cleared first, so the wait below needs a paint that follows this refresh rather
        // than an earlier one.
        painted = false;
        frame->Show();
        frame->Refresh();
        EXPECT_TRUE(tavo::test::runEventsUntil([&] { return painted; }));
        tavo::test::flushEvents();
        // This drops any best size cached before the new font took effect, so the size returned is
        // the drawn one.
        label->InvalidateBestSize();
        return label->GetBestSize();
    }

    // The width a label with that text and font takes.
    int widthOf(const wxString& text) {
        // The probe gets the same 12-point size as the lines wrap makes, so the widths are
        // comparable.
        auto* probe = new wxStaticText(frame, wxID_ANY, text);
        wxFont font = probe->GetFont();
        font.SetPointSize(12);
        probe->SetFont(font);
        const int width = drawnSize(probe).x;
        // The probe is destroyed so it is not left among the frame's children for later checks.
        probe->Destroy();
        return width;
    }

    wxFrame* frame = nullptr;
    bool painted = false;
};

TEST_F(Layout, NothingToWrapMakesNoLabel) {
    // Empty and all-space texts both give no lines at all.
    EXPECT_TRUE(wrap("", 200).empty());
    EXPECT_TRUE(wrap("    ", 200).empty());
    // Only the made lines stay: the measuring label is gone.
    EXPECT_EQ(frame->GetChildren().size(), 0u);
}

// Two spaces between words come out as a single space on the line.
TEST_F(Layout, RunsOfSpacesAreOneSeparator) { EXPECT_EQ(wrap("a  b", 500), std::vector<wxString>{"a b"}); }

TEST_F(Layout, LinesBreakBeforeTheWordThatDoesNotFit) {
    // The limit is the wider of the two pairs, so each pair fits on one line but no third word can
    // join either.
    const int width = std::max(widthOf("alpha beta"), widthOf("gamma delta"));
    EXPECT_EQ(wrap("alpha beta gamma delta", width), (std::vector<wxString>{"alpha beta", "gamma delta"}));
    // One pixel short of "alpha beta", so "beta" cannot join "alpha", and the test expects "gamma"
    // not to join "beta" either.
    EXPECT_EQ(wrap("alpha beta gamma", widthOf("alpha beta") - 1), (std::vector<wxString>{"alpha", "beta", "gamma"}));
}

TEST_F(Layout, AWordWiderThanTheLineStaysWhole) {
    // At 30 pixels even the long word does not fit, yet it is put on its own line unsplit, and the
    // short words on either side get lines of their own.
    EXPECT_EQ(wrap("a unbreakablewordthatiswide b", 30),
              (std::vector<wxString>{"a", "unbreakablewordthatiswide", "b"}));
}

TEST_F(Layout, LineBreaksStayInsideWords) {
    // A newline does not count as a separator: it stays inside the label, and at 1000 pixels the
    // whole text is one line.
    EXPECT_EQ(wrap("one\ntwo three", 1000), std::vector<wxString>{"one\ntwo three"});
}

// A text from outside the program may hold "&": each line shows it, and the bus reads what they show.
TEST_F(Layout, AnAmpersandIsShownAndReadAsItIs) {
    const wxString text = "Jan & Piet agree to the terms & conditions";
    std::vector<wxStaticText*> lines;
    // The limit is the width of the first four words, so the text must break into at least two
    // lines, which the assertion below requires.
    CreateWrappedText(text, widthOf("Jan & Piet agree to"), 12, false, frame, lines);
    ASSERT_GE(lines.size(), 2u);
    wxString shown;
    for (wxStaticText* line : lines) {
        // GetLabelText removes mnemonic markup, so joining the lines with single spaces must give
        // back the input with every "&" neither lost nor doubled.
        shown << (shown.empty() ? "" : " ") << line->GetLabelText();
    }
    EXPECT_EQ(shown, text);
    // The accessible object of the first line's widget must expose the whole input, not only the
    // first line.
    AtkText* bus = ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(lines.front()->GetHandle())));
    gchar* read = atk_text_get_text(bus, 0, -1);
    EXPECT_EQ(wxString::FromUTF8(read), text);
    g_free(read);
    // This is the offset of the second line within that full text: the first line's length plus
    // the joining space.
    const int second = static_cast<int>(lines.front()->GetLabelText().length()) + 1;
    int start = -1;
    int end = -1;
    // The line at that offset must start there and read as the second label, once trailing
    // whitespace is trimmed.
    gchar* line = atk_text_get_string_at_offset(bus, second, ATK_TEXT_GRANULARITY_LINE, &start, &end);
    EXPECT_EQ(start, second);
    EXPECT_EQ(wxString::FromUTF8(line).Trim(), lines[1]->GetLabelText());
    g_free(line);
}

// wrap's per-label checks carry the weight test, and here the two words fit on one line.
TEST_F(Layout, BoldLinesUseWeight600) { EXPECT_EQ(wrap("heavy words", 1000, true).size(), 1u); }

TEST_F(Layout, LinesAreSizedForTheirFontBeforeTheyAreDrawn) {
    std::vector<wxStaticText*> lines;
    // Minimum sizes are read before any draw, and each must be at least the size GTK reports once
    // drawn, so a layout done before showing does not clip.
    CreateWrappedText("a line of several words that is long enough to wrap", widthOf("a line of several"), 12, true,
                      frame, lines);
    ASSERT_GE(lines.size(), 2u);
    std::vector<wxSize> before;
    for (wxStaticText* line : lines) {
        before.push_back(line->GetMinSize());
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each call shows and repaints the frame again before reading the best size.
        EXPECT_GE(before[i].x, drawnSize(lines[i]).x) << lines[i]->GetLabel();
        EXPECT_GE(before[i].y, drawnSize(lines[i]).y) << lines[i]->GetLabel();
    }
}

TEST_F(Layout, ALabelGivenAFontHoldsItsText) {
    auto* label = new wxStaticText(frame, wxID_ANY, "Are you sure you want to deactivate your account?");
    wxFont font = label->GetFont();
    font.SetPointSize(22);
    // SetLabelFont must leave a minimum size that covers the 22-point text as drawn.
    SetLabelFont(label, font);
    const wxSize fitted = label->GetMinSize();
    EXPECT_GE(fitted.x, drawnSize(label).x);
    label->SetLabel("Short");
    // After a shorter text, FitLabelToText must shrink the minimum width and still cover what is
    // drawn.
    FitLabelToText(label);
    EXPECT_LT(label->GetMinSize().x, fitted.x);
    EXPECT_GE(label->GetMinSize().x, drawnSize(label).x);
}

TEST_F(Layout, EnableWindowTreeChangesOnlyLeaves) {
    auto* outer = new wxPanel(frame);
    auto* inner = new wxPanel(outer);
    auto* a = new wxButton(inner, wxID_ANY, "a");
    auto* b = new wxButton(outer, wxID_ANY, "b");
    auto* emptyPanel = new wxPanel(outer);

    // Containers that have children keep their own enabled state, and only windows without
    // children are switched.
    EnableWindowTree(outer, false);
    EXPECT_TRUE(outer->IsThisEnabled());
    EXPECT_TRUE(inner->IsThisEnabled());
    EXPECT_FALSE(a->IsThisEnabled());
    EXPECT_FALSE(b->IsThisEnabled());
    // A window without children is a leaf, panel or not.
    EXPECT_FALSE(emptyPanel->IsThisEnabled());

    EnableWindowTree(outer, true);
    EXPECT_TRUE(a->IsThisEnabled());
    EXPECT_TRUE(b->IsThisEnabled());
    EXPECT_TRUE(emptyPanel->IsThisEnabled());

    // Called on a leaf, it changes only that window, and its sibling stays enabled.
    EnableWindowTree(a, false);
    EXPECT_FALSE(a->IsThisEnabled());
    EXPECT_TRUE(b->IsThisEnabled());
}

}  // namespace
