/*
 * Exercises the message box and the error box built on it. For the message box it checks how a
 * text is laid out: height per line, wrap width, and a width of at least 3/2 its height. It checks
 * every way of ending the box, the focus and caret on opening, and the auto-close timer in modal
 * and modeless use. For the error box it checks the text shown for exceptions and for plain error
 * kinds, and the [ERROR] lines the box writes to the day's log file. Boxes are driven through the
 * shared GUI test helpers, whose callback acts while the modal loop runs.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ErrorMessage.h"
#include "core/FileLogger.h"
#include "tests/support/GuiTest.h"
#include "tests/support/KeyboardFocus.h"
#include "ui/common/MyErrMsgDialog.h"
#include "ui/common/MyMsgDialog.h"

namespace {

using tavo::test::runEventsUntil;
using tavo::test::showModalAndDrive;

// Finds the message field by its id anywhere in the dialog's controls. The dynamic_cast to a
// reference throws std::bad_cast if that control is not a wxTextCtrl.
wxTextCtrl& textOf(wxDialog& dialog) { return dynamic_cast<wxTextCtrl&>(tavo::test::controlById(dialog, ID_MSG_TEXT)); }

TEST(MyMsgDialog, OneLineMessageIsOneCharacterLineHigh) {
    MyMsgDialog dialog(nullptr, -1);
    dialog.SetMessage("Done.");
    wxTextCtrl& text = textOf(dialog);
    EXPECT_EQ(text.GetValue(), "Done.");
    EXPECT_EQ(text.GetName(), "text");
    // One text line plus a 2 DIP margin, but never under 18 DIP. For example, at 1x scale with a
    // 13 px character height this is max(2 + 13, 18) = 18.
    EXPECT_EQ(text.GetSize().y, std::max(dialog.FromDIP(2) + text.GetCharHeight(), dialog.FromDIP(18)));
    EXPECT_EQ(dialog.GetTitle(), "Tavo App 1.1.16.664");
    // A short message widens the box to 3/2 of its height.
    EXPECT_GE(dialog.GetSize().x, dialog.GetSize().y * 3 / 2);
    EXPECT_EQ(dialog.GetAffirmativeId(), ID_MSG_OK);
}

TEST(MyMsgDialog, LongMessagesWrapAtSeventyCharactersAndKeepLineBreaks) {
    MyMsgDialog dialog(nullptr, -1);
    const wxString words = "word ";
    wxString message;
    for (int i = 0; i < 60; ++i) {
        message += words;
    }
    message += "\nlast line\n\nafter a blank";
    dialog.SetMessage(message);
    wxTextCtrl& text = textOf(dialog);
    const int maxWidth =
        std::min(wxSystemSettings::GetMetric(wxSYS_SCREEN_X, &dialog) - dialog.FromDIP(25), 70 * dialog.GetCharWidth());
    // Passing '\0' as the escape character means only real newlines split the text. The 300
    // characters of repeated words need at least three lines, and three given lines follow them.
    const wxArrayString lines = wxSplit(text.GetValue(), '\n', '\0');
    ASSERT_GE(lines.size(), 6u);
    // The last three lines show that the given breaks survive wrapping, including the empty line
    // between two newlines.
    EXPECT_EQ(lines[lines.size() - 3], "last line");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines[lines.size() - 1], "after a blank");
    wxClientDC dc(&dialog);
    dc.SetFont(dialog.GetFont());
    for (const wxString& line : lines) {
        // Each line is measured in the dialog's font, and the line itself is printed if it is too
        // wide.
        EXPECT_LE(dc.GetTextExtent(line).x, maxWidth) << line;
    }
    EXPECT_LE(text.GetSize().x, maxWidth);
    // Many lines add one character height each above the same 2 DIP margin.
    EXPECT_EQ(text.GetSize().y, dialog.FromDIP(2) + text.GetCharHeight() * static_cast<int>(lines.size()));
}

// The three ways a user can end the box; each one runs as its own test instance.
enum class Ending { OkButton, Escape, CloseBox };

class MyMsgDialogEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(MyMsgDialogEnding, GivesTheOkId) {
    MyMsgDialog dialog(nullptr, -1);
    dialog.SetMessage("Message");
    const Ending ending = GetParam();
    // Whichever way the box is ended, ShowModal returns ID_MSG_OK. Escape and the close box
    // therefore give the same id as the button.
    const int result = showModalAndDrive(dialog, [ending](wxDialog& d) {
        switch (ending) {
            case Ending::OkButton:
                tavo::test::clickControl(d, ID_MSG_OK);
                break;
            case Ending::Escape:
                tavo::test::pressKey(d, WXK_ESCAPE);
                break;
            case Ending::CloseBox:
                tavo::test::closeByCloseBox(d);
                break;
        }
    });
    EXPECT_EQ(result, ID_MSG_OK);
}

// Names each instance by using the enum value as an index into this array, so the order here must
// match the order of the enumerators in Ending.
std::string endingName(const ::testing::TestParamInfo<Ending>& info) {
    const char* const names[] = {"OkButton", "Escape", "CloseBox"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, MyMsgDialogEnding, ::testing::Values(Ending::OkButton, Ending::Escape, Ending::CloseBox),
                         endingName);

TEST(MyMsgDialog, OpensOnOkAndItsMessageDrawsNoCaretWhenItHasTheFocus) {
    // An error box built from a server exception. The -1 passed with it is also used by every test
    // below that ends its box by hand.
    MyErrMsgDialog dialog(nullptr, ServerException("", 502, 3), 1200, -1);
    bool openedOnOk = false;
    bool caretDrawn = true;
    showModalAndDrive(dialog, [&](wxDialog& d) {
        wxWindow& ok = tavo::test::controlById(d, ID_MSG_OK);
        // Waits until the desktop reports native keyboard focus on the OK button, before the
        // message field is given the focus.
        openedOnOk = runEventsUntil([&] { return tavo::test::hasKeyboardFocus(ok.GetHandle()); });
        wxTextCtrl& text = textOf(d);
        text.SetFocus();
        // The field is a text view in a scrolling frame.
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(text.GetHandle()));
        // The caret counts as drawn only if the inner GTK text view both holds focus and shows its
        // cursor.
        caretDrawn = gtk_widget_is_focus(view) && gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view));
        d.EndModal(ID_MSG_OK);
    });
    EXPECT_TRUE(openedOnOk);
    EXPECT_FALSE(caretDrawn);
}

TEST(MyMsgDialog, AutoCloseEndsAModalBoxWithOk) {
    const auto start = std::chrono::steady_clock::now();
    // A one-second auto-close ends the modal box by itself with wxID_OK rather than ID_MSG_OK. The
    // 900 ms floor leaves some slack below the full second.
    MyMsgDialog dialog(nullptr, 1);
    dialog.SetMessage("Closing soon");
    EXPECT_EQ(showModalAndDrive(dialog, nullptr), wxID_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(MyMsgDialog, AutoCloseHidesAModelessBox) {
    // Allocated on the heap because a modeless box is ended with Destroy(). The timer only hides
    // it, so the test destroys it and then flushes the pending deletion.
    auto* dialog = new MyMsgDialog(nullptr, 1);
    dialog->SetMessage("Closing soon");
    dialog->Show();
    EXPECT_TRUE(runEventsUntil([&] { return !dialog->IsShown(); }));
    dialog->Destroy();
    tavo::test::flushEvents();
}

TEST(MyMsgDialog, NoAutoCloseWithoutSeconds) {
    MyMsgDialog dialog(nullptr, 0);
    dialog.SetMessage("Stays");
    dialog.Show();
    // Waits 1300 ms, longer than a one-second close would take, and expects the box still to be
    // shown.
    EXPECT_FALSE(runEventsUntil([&] { return !dialog.IsShown(); }, std::chrono::milliseconds(1300)));
}

// The lines of the day's log file that the error dialogs wrote.
std::vector<std::string> errorLogLines() {
    // Reads the logger's current file from the start and keeps only the lines tagged [ERROR], so
    // entries at other log levels never count.
    std::ifstream file(FileLogger::instance().getLogFilePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.find("[ERROR]") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(MyErrMsgDialog, FromAnExceptionShowsAndLogsTheUserTextOnce) {
    // Stops the test if the logger cannot be set up, since the log check below reads its file.
    ASSERT_TRUE(FileLogger::instance().initialize());
    const ServerException error("", 502, 3);
    MyErrMsgDialog dialog(nullptr, error, 1200, -1);
    // The expected text comes from formatErrorMessage with the server kind, code 3, base 1200 and
    // status 502. The test pins its prefix as 1203-502.
    const wxString expected = formatErrorMessage(Code::SERVER_ERROR, "", 3, 1200, 502);
    EXPECT_TRUE(expected.StartsWith("1203-502: "));
    EXPECT_EQ(textOf(dialog).GetValue(), expected);
    const auto lines = errorLogLines();
    // Exactly one [ERROR] line, and it carries the same prefix as the shown text.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("1203-502: "), std::string::npos);
}

TEST(MyErrMsgDialog, OtherExceptionsPassNoHttpStatus) {
    // A card error passes 0 in place of an HTTP status. Its text then starts with the card code
    // 6004 alone, with no status part.
    const CardErrorException error("", 6004);
    MyErrMsgDialog dialog(nullptr, error, 1200, -1);
    EXPECT_EQ(textOf(dialog).GetValue(), formatErrorMessage(Code::CARD_ERROR, "", 6004, 1200, 0));
    EXPECT_TRUE(textOf(dialog).GetValue().StartsWith("6004: "));
}

TEST(MyErrMsgDialog, FromAKindLogsNothing) {
    ASSERT_TRUE(FileLogger::instance().initialize());
    // Built from a kind, a reason and a code rather than from an exception. The log must then hold
    // no [ERROR] line at all.
    MyErrMsgDialog dialog(nullptr, Code::INTERNAL_ERROR, "boom", 8888, 1200);
    EXPECT_EQ(textOf(dialog).GetValue(), formatErrorMessage(Code::INTERNAL_ERROR, "boom", 8888, 1200, 0));
    EXPECT_TRUE(errorLogLines().empty());
}

// A reason from the service with control characters in it: the box shows the whole text, each of
// them (but line breaks and tabs) as a space; a NUL used to leave the box empty.
TEST(MyErrMsgDialog, ShowsAReasonWholeWithItsControlCharactersAsSpaces) {
    // Each case pairs the reason as received with the text expected in the box. The NUL case gives
    // its length, 22, so the string is not cut at the NUL. CR LF shows as a space followed by the
    // newline.
    const struct {
        std::string reason;
        wxString shown;
    } cases[] = {
        {std::string("First part\0second part", 22), "First part second part"},
        {"a\x01"
         "b\x1f"
         "c\x7f"
         "d",
         "a b c d"},
        {"a\xc2\x85"
         "b",
         "a b"},  // U+0085
        {"a\r\nb\tc", "a \nb\tc"},
    };
    for (const auto& c : cases) {
        // Zero base and code leave only the reason to vary between cases. The << prints the
        // expected text when a case fails.
        MyErrMsgDialog dialog(nullptr, UserNotAllowedException(c.reason), 0, -1);
        EXPECT_EQ(textOf(dialog).GetValue(), formatErrorMessage(Code::NOT_ALLOWED, c.shown, 0, 0, 0)) << c.shown;
    }
}

TEST(MyErrMsgDialog, AutoClosesWhenAsked) {
    // The last argument, 1, closes the modal box by itself with wxID_OK, so no drive callback is
    // needed.
    MyErrMsgDialog dialog(nullptr, TimeoutException("late"), 0, 1);
    EXPECT_EQ(showModalAndDrive(dialog, nullptr), wxID_OK);
}

}  // namespace
