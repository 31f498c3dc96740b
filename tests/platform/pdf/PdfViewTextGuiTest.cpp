// The agreement's text and a paragraph shown a line per label answer a screen reader alike: one text
// interface serves both, and every call is bounded by the text's length.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/nativewin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/accessibility/AccessibleControl.h"
#include "platform/pdf/PdfView.h"
#include "tests/support/GuiTest.h"
#include "tests/support/KeyDispatch.h"
#include "tests/support/PdfViewProbe.h"
#include "tests/support/TestHome.h"

namespace {

using namespace std::chrono_literals;
using tavo::test::runEventsUntil;

// The same three lines, in a PDF page and in a paragraph wrapped into a label per line.
const std::vector<std::string> kLines = {"Alpha beta gamma", "delta epsilon", "zeta"};
constexpr int kLength = 35;  // the lines and the two line ends (or spaces) between them

std::string agreementFile() {
    std::string content = "BT /F1 24 Tf 72 760 Td 30 TL";
    for (const std::string& line : kLines) {
        content += " (" + line + ") Tj T*";
    }
    const std::string path = (tavo::test::testHome() / "lines.pdf").string();
    std::ofstream(path, std::ios::binary) << tavo::test::pdfOf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
         ">>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", tavo::test::streamObject(content + " ET")});
    return path;
}

std::string owned(gchar* got) {
    std::string copy = got != nullptr ? got : "";
    g_free(got);
    return copy;
}

// An answer of the text interface; a line end reads as the space it stands for in the paragraph.
struct Answer {
    std::string text;
    int start = -1;
    int end = -1;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << '"' << answer.text << "\" [" << answer.start << ", " << answer.end << ")";
}

// What call (one of the text interface's calls of a span at an offset) answers.
template <class Call>
Answer ask(AtkText* text, Call call) {
    Answer answer;
    answer.text = owned(call(text, &answer.start, &answer.end));
    std::replace(answer.text.begin(), answer.text.end(), '\n', ' ');
    return answer;
}

// A frame with the agreement view above the paragraph's lines.
class TwoTexts : public ::testing::Test {
protected:
    void SetUp() override {
        const wxSize size(520, 560);
        frame = new wxFrame(nullptr, wxID_ANY, "texts", tavo::test::ExclusiveInput::corner(size), size);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        const auto view = tavo::platform::createPdfView(agreementFile(), "Agreement");
        ASSERT_NE(view.widget, nullptr) << view.failure;
        window = new wxNativeWindow(frame, wxID_ANY, static_cast<wxNativeWindowHandle>(view.widget));
        sizer->Add(window, 1, wxEXPAND);
        std::vector<void*> lines;
        std::string whole;
        for (const std::string& line : kLines) {
            auto* label = new wxStaticText(frame, wxID_ANY, line);
            sizer->Add(label);
            lines.push_back(label->GetHandle());
            whole += (whole.empty() ? "" : " ") + line;
        }
        tavo::platform::exposeAsParagraph(lines, whole);
        frame->SetSizer(sizer);
        frame->Show();
        ASSERT_TRUE(runEventsUntil([this] { return frame->IsShownOnScreen(); }));
        agreement = ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(view.widget)));
        paragraph = ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(lines.front())));
        // The agreement's text comes from the PDF thread once asked for.
        ASSERT_TRUE(runEventsUntil([this] { return atk_text_get_character_count(agreement) >= kLength; }, 30s));
        tavo::test::flushEvents();
    }
    void TearDown() override {
        frame->Destroy();
        tavo::test::flushEvents();
    }

    wxFrame* frame = nullptr;
    wxWindow* window = nullptr;
    AtkText* agreement = nullptr;
    AtkText* paragraph = nullptr;
};

TEST_F(TwoTexts, AnswerAlikeByCharacterWordLineAndParagraph) {
    EXPECT_EQ(atk_text_get_character_count(paragraph), kLength);
    std::string whole = owned(atk_text_get_text(agreement, 0, kLength));
    std::replace(whole.begin(), whole.end(), '\n', ' ');
    EXPECT_EQ(whole, owned(atk_text_get_text(paragraph, 0, -1)));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    using Call = gchar* (*)(AtkText*, gint, AtkTextBoundary, gint*, gint*);
    const struct {
        const char* name;
        Call call;
    } calls[] = {{"at", atk_text_get_text_at_offset},
                 {"before", atk_text_get_text_before_offset},
                 {"after", atk_text_get_text_after_offset}};
    G_GNUC_END_IGNORE_DEPRECATIONS
    const AtkTextBoundary boundaries[] = {ATK_TEXT_BOUNDARY_CHAR, ATK_TEXT_BOUNDARY_WORD_START,
                                          ATK_TEXT_BOUNDARY_WORD_END, ATK_TEXT_BOUNDARY_LINE_START,
                                          ATK_TEXT_BOUNDARY_LINE_END};
    // Line starts and ends, inside words, on spaces, the last character.
    const int offsets[] = {0, 3, 5, 16, 17, 20, 30, 31, 34};
    for (const auto& call : calls) {
        for (const AtkTextBoundary boundary : boundaries) {
            for (const int offset : offsets) {
                const Answer fromAgreement = ask(agreement, [&](AtkText* text, gint* start, gint* end) {
                    return call.call(text, offset, boundary, start, end);
                });
                const Answer fromParagraph = ask(paragraph, [&](AtkText* text, gint* start, gint* end) {
                    return call.call(text, offset, boundary, start, end);
                });
                EXPECT_EQ(fromAgreement, fromParagraph) << call.name << " boundary " << boundary << " at " << offset;
            }
        }
    }
    for (const AtkTextGranularity granularity :
         {ATK_TEXT_GRANULARITY_CHAR, ATK_TEXT_GRANULARITY_WORD, ATK_TEXT_GRANULARITY_LINE}) {
        for (const int offset : offsets) {
            const auto stringAt = [&](AtkText* text, gint* start, gint* end) {
                return atk_text_get_string_at_offset(text, offset, granularity, start, end);
            };
            EXPECT_EQ(ask(agreement, stringAt), ask(paragraph, stringAt))
                << "granularity " << granularity << " at " << offset;
        }
    }
    // A text has no sentences of its own: the paragraph is one, the agreement's lines are each one.
    const auto sentenceAt = [](AtkText* text, gint* start, gint* end) {
        return atk_text_get_string_at_offset(text, 20, ATK_TEXT_GRANULARITY_SENTENCE, start, end);
    };
    EXPECT_EQ(ask(paragraph, sentenceAt), (Answer{"Alpha beta gamma delta epsilon zeta", 0, kLength}));
    EXPECT_EQ(ask(agreement, sentenceAt), (Answer{"delta epsilon ", 17, 31}));
    // The lines as a reader reviews them.
    EXPECT_EQ(ask(paragraph,
                  [](AtkText* text, gint* start, gint* end) {
                      return atk_text_get_string_at_offset(text, 20, ATK_TEXT_GRANULARITY_LINE, start, end);
                  }),
              (Answer{"delta epsilon ", 17, 31}));
}

TEST_F(TwoTexts, NeitherHasASelectionNorTakesOne) {
    for (AtkText* text : {agreement, paragraph}) {
        EXPECT_EQ(atk_text_get_n_selections(text), 0);
        int start = -1;
        int end = -1;
        EXPECT_EQ(owned(atk_text_get_selection(text, 0, &start, &end)), "");
        EXPECT_EQ(std::pair(start, end), std::pair(0, 0));
        EXPECT_FALSE(atk_text_add_selection(text, 0, 5));
        EXPECT_FALSE(atk_text_set_selection(text, 0, 0, 5));
        EXPECT_FALSE(atk_text_remove_selection(text, 0));
    }
}

// Where each character is shown, and which character is shown at a point.
TEST_F(TwoTexts, ShowEachCharacterWhereItIsAndFindItThere) {
    for (AtkText* text : {agreement, paragraph}) {
        const char* which = text == agreement ? "agreement" : "paragraph";
        for (const int offset : {0, 6, 17, 23, 31, 34}) {
            int x = 0;
            int y = 0;
            int width = 0;
            int height = 0;
            atk_text_get_character_extents(text, offset, &x, &y, &width, &height, ATK_XY_SCREEN);
            ASSERT_TRUE(width > 0 && height > 0) << which << " at " << offset;
            EXPECT_EQ(atk_text_get_offset_at_point(text, x + width / 2, y + height / 2, ATK_XY_SCREEN), offset)
                << which;
            // The same place in the window's coordinates.
            int windowX = 0;
            int windowY = 0;
            atk_text_get_character_extents(text, offset, &windowX, &windowY, &width, &height, ATK_XY_WINDOW);
            EXPECT_EQ(atk_text_get_offset_at_point(text, windowX + width / 2, windowY + height / 2, ATK_XY_WINDOW),
                      offset)
                << which;
        }
        EXPECT_EQ(atk_text_get_offset_at_point(text, -5000, -5000, ATK_XY_SCREEN), -1) << which;
    }
}

// A client may ask for any range: the answer covers the text there is, at once.
TEST_F(TwoTexts, EveryRangeIsBoundedByTheText) {
    for (AtkText* text : {agreement, paragraph}) {
        const char* which = text == agreement ? "agreement" : "paragraph";
        AtkTextRectangle whole{};
        const auto started = std::chrono::steady_clock::now();
        atk_text_get_range_extents(text, 0, 1000000, ATK_XY_SCREEN, &whole);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10ms) << which;
        AtkTextRectangle exact{};
        atk_text_get_range_extents(text, 0, kLength, ATK_XY_SCREEN, &exact);
        EXPECT_TRUE(whole.width > 0 && whole.height > 0) << which;
        EXPECT_EQ(std::vector<int>({whole.x, whole.y, whole.width, whole.height}),
                  std::vector<int>({exact.x, exact.y, exact.width, exact.height}))
            << which;
        AtkTextRectangle none{};
        atk_text_get_range_extents(text, 1000000, 2000000, ATK_XY_SCREEN, &none);
        EXPECT_EQ(none.width, -1) << which;
        EXPECT_EQ(owned(atk_text_get_text(text, 30, 1000000)).substr(1, 4), "zeta") << which;
        EXPECT_EQ(atk_text_get_character_at_offset(text, 1000000), gunichar(0)) << which;
    }
}

// On a page that the view shows whole, Page Down takes the caret to the last line and Page Up back to
// the first, each move told to the bus.
TEST_F(TwoTexts, PageDownAndUpOnAPageInSightReachItsLastAndFirstLine) {
    std::vector<int> moves;
    const gulong handler =
        g_signal_connect(agreement, "text-caret-moved", G_CALLBACK(+[](AtkText*, gint offset, gpointer seen) {
                             static_cast<std::vector<int>*>(seen)->push_back(offset);
                         }),
                         &moves);
    gtk_widget_grab_focus(GTK_WIDGET(window->GetHandle()));
    const auto press = [&](int key) {
        const size_t before = moves.size();
        tavo::test::dispatchKey(*window, key);
        EXPECT_TRUE(runEventsUntil([&] { return moves.size() > before; })) << key;
        return moves.empty() ? -1 : moves.back();
    };
    const int lastLine = static_cast<int>(kLines[0].size() + kLines[1].size()) + 2;
    EXPECT_EQ(press(WXK_PAGEDOWN), lastLine);
    EXPECT_EQ(atk_text_get_caret_offset(agreement), lastLine);
    EXPECT_EQ(press(WXK_PAGEUP), 0);
    EXPECT_EQ(press(WXK_END), lastLine);
    EXPECT_EQ(press(WXK_HOME), 0);
    g_signal_handler_disconnect(agreement, handler);
}

}  // namespace
