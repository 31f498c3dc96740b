/*
 * Tests the base popup dialog: its style and size, and the second it stays on top after
 * construction. It checks the calls it makes to bring itself and its caller to the front, as
 * recorded by RecordingWindowFocus, and how end requests and late results fix the end code. It
 * also covers the relay of card events to the GUI thread while the dialog is modal. Keyboard tests
 * cover Escape, the opening focus, and where focus returns after the controls are locked. Each
 * subclass adds the controls its group needs and exposes the protected members it checks;
 * showModalAndDrive runs a dialog modally and calls back while the loop runs.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "card/CardMgr.h"
#include "card/TavoCertificate.h"
#include "tests/support/CertFactory.h"
#include "tests/support/GuiTest.h"
#include "tests/support/KeyboardFocus.h"
#include "tests/support/RecordingWindowFocus.h"
#include "ui/common/LinkText.h"
#include "ui/common/MyMsgDialog.h"
#include "ui/common/PopupDialog.h"
#include "ui/common/my_wxButton.h"

namespace {

using tavo::test::RecordingWindowFocus;
using tavo::test::runEventsUntil;
using tavo::test::showModalAndDrive;

// Records the card events that reach it, with the thread they run on.
class CardDialog : public PopupDialog {
public:
    // A caller of 0 stands for no calling window. The foreground tests pass handles that the
    // recorder knows.
    explicit CardDialog(tavo::platform::WindowHandle caller = 0)
        : PopupDialog(nullptr, caller, wxSize(400, 300), "Tavo App") {}

    // Each override only records the event, so the order and the thread of delivery can be
    // compared afterwards.
    void OnCardInserted(uint64_t readerId) override { note("inserted", readerId, nullptr); }
    void OnCardRecognized(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override {
        note("recognized", readerId, cert);
    }
    void OnCardReadFailed(uint64_t readerId) override { note("readFailed", readerId, nullptr); }
    void OnCardRemoved(uint64_t readerId) override { note("removed", readerId, nullptr); }
    void OnCardEjected(uint64_t readerId, std::shared_ptr<const TavoCertificate> cert) override {
        note("ejected", readerId, cert);
    }

    std::vector<std::string> events;
    std::vector<std::thread::id> threads;

private:
    // Formats an entry such as "recognized 1 cert" from the event name, the reader id and whether
    // a certificate came with it, and stores the running thread's id alongside.
    void note(const char* what, uint64_t readerId, const std::shared_ptr<const TavoCertificate>& cert) {
        events.push_back(std::string(what) + " " + std::to_string(readerId) + (cert ? " cert" : ""));
        threads.push_back(std::this_thread::get_id());
    }
};

std::shared_ptr<const TavoCertificate> someCertificate() {
    // A certificate from a default test builder with empty extra arguments. The card-event test
    // only checks whether one is present.
    return TavoCertificate::create(tavo::test::CertBuilder().build().der(), 0, {}, {});
}

TEST(PopupDialog, StaysOnTopForAboutASecondAfterConstruction) {
    CardDialog dialog;
    // The timer starts at the end of the constructor.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(dialog.HasFlag(wxSTAY_ON_TOP));
    // The flag is cleared later by a timer. The 3 s limit bounds how long the test can hang if it
    // never clears.
    ASSERT_TRUE(runEventsUntil([&] { return !dialog.HasFlag(wxSTAY_ON_TOP); }, std::chrono::milliseconds(3000)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The 900 ms floor allows the timer to fire a little early while still showing the flag is not
    // cleared at once.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
}

TEST(PopupDialog, StyleIconBackgroundAndContentPanel) {
    CardDialog dialog;
    EXPECT_TRUE(dialog.HasFlag(wxCAPTION));
    EXPECT_TRUE(dialog.HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(dialog.HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(dialog.HasFlag(wxMINIMIZE_BOX));
    EXPECT_EQ(dialog.GetName(), "dialog");
    EXPECT_EQ(dialog.GetBackgroundColour(), wxColour(250, 250, 250));
    EXPECT_EQ(dialog.GetIcons().GetIconCount(), 3u);
    ASSERT_NE(dialog.GetContentPanel(), nullptr);
    EXPECT_EQ(dialog.GetContentPanel()->GetName(), "panel");
    // The requested size is in DIP and is converted to pixels.
    EXPECT_EQ(dialog.GetSize(), dialog.FromDIP(wxSize(400, 300)));
}

TEST(PopupDialog, LargerThanTheWorkAreaBecomesExactlyAsLarge) {
    // A requested 3000x2000 is clamped to the client display area and placed at its origin.
    PopupDialog dialog(nullptr, 0, wxSize(3000, 2000), "Tavo App");
    const wxRect area = wxGetClientDisplayRect();
    EXPECT_EQ(dialog.GetSize(), area.GetSize());
    EXPECT_EQ(dialog.GetPosition(), area.GetPosition());
}

// The foreground steps of ShowModal, as the desktop sees them.
struct ForegroundCase {
    // One foreground scenario: the caller handle, 0 for none, and whether the recorder reports the
    // attach step as successful.
    const char* name;
    tavo::platform::WindowHandle caller;
    bool attachSucceeds;
};

class PopupDialogModalForeground : public ::testing::TestWithParam<ForegroundCase> {};

TEST_P(PopupDialogModalForeground, CallSequence) {
    const ForegroundCase& c = GetParam();
    RecordingWindowFocus focus;
    focus.attachSucceeds = c.attachSucceeds;
    // The recorder treats the caller as a live window.
    focus.windows = {c.caller};
    CardDialog dialog(c.caller);
    std::vector<std::string> duringLoop;
    EXPECT_EQ(showModalAndDrive(dialog,
                                [&](wxDialog& d) {
                                    // A snapshot of the calls made before the callback runs, that
                                    // is, by ShowModal's setup.
                                    duringLoop = focus.calls;
                                    d.EndModal(wxID_OK);
                                }),
              wxID_OK);

    const std::string own = std::to_string(tavo::platform::windowHandleOf(dialog.GetHandle()));
    const std::string caller = std::to_string(c.caller);
    std::vector<std::string> before;
    std::vector<std::string> after;
    // With a caller, the dialog looks up both windows' owners and attaches to the caller. Only if
    // that attach succeeds does it raise itself, take the foreground and focus, then detach with
    // 0. With no caller it makes no calls at all.
    if (c.caller != 0) {
        before = {"owner(" + own + ")", "owner(" + caller + ")", "attach(" + own + "," + caller + ",1)"};
        if (c.attachSucceeds) {
            before.insert(before.end(), {"top(" + own + ")", "foreground(" + own + ")", "focus(" + own + ")",
                                         "attach(" + own + "," + caller + ",0)"});
        }
        after = before;
        // After the loop ends, the foreground goes back to the caller whether or not the attach
        // worked.
        after.push_back("foreground(" + caller + ")");
    }
    // The dialog must have a real native handle, or the recorded strings could not identify it.
    EXPECT_NE(own, "0");
    EXPECT_EQ(duringLoop, before);
    EXPECT_EQ(focus.calls, after);
}

const ForegroundCase kForeground[] = {
    {"NoCaller", 0, true},
    {"AttachFails", 77, false},
    {"AttachSucceeds", 77, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PopupDialogModalForeground, ::testing::ValuesIn(kForeground),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PopupDialog, ModelessShowComesToTheFrontOverTheCallerElseTheForegroundWindow) {
    RecordingWindowFocus focus;
    // The recorder knows 55 as a live window and as the current foreground. 77 is not in its list,
    // so it counts as gone.
    focus.windows = {55};
    focus.foreground = 55;
    {
        // The caller is gone: the foreground window is the target.
        CardDialog dialog(77);
        dialog.Show();
        const std::string own = std::to_string(tavo::platform::windowHandleOf(dialog.GetHandle()));
        // A modeless Show first checks the caller, then falls back to the foreground window and
        // checks that one. It then takes the same owner and attach steps as ShowModal, but makes
        // no focus call.
        EXPECT_EQ(focus.calls,
                  (std::vector<std::string>{"isWindow(77)", "getForeground", "isWindow(55)", "owner(" + own + ")",
                                            "owner(55)", "attach(" + own + ",55,1)", "top(" + own + ")",
                                            "foreground(" + own + ")", "attach(" + own + ",55,0)"}));
        dialog.Hide();
    }
    focus.calls.clear();
    focus.foreground = 0;
    {
        CardDialog dialog(0);
        dialog.Show();
        // With no caller and no foreground window, the only call is the foreground query, and
        // nothing is raised.
        EXPECT_EQ(focus.calls, (std::vector<std::string>{"getForeground"}));
        dialog.Hide();
    }
}

TEST(PopupDialog, EndRequestFromAnotherThreadEndsWithMore) {
    CardDialog dialog;
    std::thread worker;
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        // The request is queued from a worker thread while the modal loop runs, and
        // ID_DIALOG_END_REQUEST ends the dialog with wxID_MORE.
        worker = std::thread(
            [&d] { d.GetEventHandler()->QueueEvent(new wxThreadEvent(wxEVT_THREAD, ID_DIALOG_END_REQUEST)); });
    });
    worker.join();
    EXPECT_EQ(result, wxID_MORE);
}

TEST(PopupDialog, ResultsAfterTheEndDoNotChangeTheEndCode) {
    CardDialog dialog;
    const int result = showModalAndDrive(dialog, [](wxDialog& d) {
        // A cancel, then a worker's late result and a late end request in the same turn of the loop.
        d.EndModal(wxID_CANCEL);
        d.EndModal(wxID_OK);
        d.GetEventHandler()->QueueEvent(new wxThreadEvent(wxEVT_THREAD, ID_DIALOG_END_REQUEST));
    });
    // Only the first EndModal counts. The later wxID_OK and the end request queued after it leave
    // wxID_CANCEL as the ShowModal result and as the return code once the queue drains.
    EXPECT_EQ(result, wxID_CANCEL);
    tavo::test::flushEvents();
    EXPECT_EQ(dialog.GetReturnCode(), wxID_CANCEL);
}

TEST(PopupDialog, CloseBoxAndEscapeCancel) {
    CardDialog closed;
    EXPECT_EQ(showModalAndDrive(closed, [](wxDialog& d) { tavo::test::closeByCloseBox(d); }), wxID_CANCEL);
}

TEST(PopupDialog, CardEventsArriveOnTheGuiThreadUntilShowModalReturns) {
    CardDialog dialog;
    // Registers the dialog with the card manager. The calls below go straight to the dialog's own
    // notifying methods.
    CardMgr::instance().addObserver(&dialog);
    const auto cert = someCertificate();
    std::thread notifier;
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        // The five notifications come from another thread. An ejection without a certificate is
        // recorded as "removed", one with a certificate as "ejected".
        notifier = std::thread([&dialog, cert] {
            dialog.inserted(1);
            dialog.recognized(1, cert);
            dialog.readFailed(2);
            dialog.ejected(3);
            dialog.ejected(1, cert);
        });
        notifier.join();
        // Waits for the posted events to run inside the modal loop before going on.
        EXPECT_TRUE(runEventsUntil([&] { return dialog.events.size() == 5; }));
        // Posted now and run only after the loop has ended: dropped.
        dialog.inserted(9);
        d.EndModal(wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    tavo::test::flushEvents();
    // The card manager no longer knows the dialog: a late event posted by hand is dropped too.
    dialog.ejected(4);
    tavo::test::flushEvents();
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"inserted 1", "recognized 1 cert", "readFailed 2", "removed 3",
                                                       "ejected 1 cert"}));
    // Every recorded event ran on the test's main thread, never on the notifier's.
    for (const auto& thread : dialog.threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
}

TEST(PopupDialog, EnableControlsLocksEveryControl) {
    CardDialog dialog;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* button = new wxButton(dialog.GetContentPanel(), wxID_ANY, "Go");
    auto* label = new wxStaticText(dialog.GetContentPanel(), wxID_ANY, "text");
    sizer->Add(button);
    sizer->Add(label);
    dialog.GetContentPanel()->SetSizer(sizer);
    // EnableControls(false) disables the controls inside the content panel but leaves the panel
    // itself enabled. IsThisEnabled reads each window's own state, not its parents'.
    dialog.EnableControls(false);
    EXPECT_FALSE(button->IsThisEnabled());
    EXPECT_FALSE(label->IsThisEnabled());
    EXPECT_TRUE(dialog.GetContentPanel()->IsThisEnabled());
    dialog.EnableControls(true);
    EXPECT_TRUE(button->IsThisEnabled());
    EXPECT_TRUE(label->IsThisEnabled());
}

}  // namespace

namespace {

// A dialog with what the keyboard tests need: a danger button, a link, a push button and a rule.
class KeyboardDialog : public PopupDialog {
public:
    // Controls are added in the order danger, link, rule, keep, so the opening focus cannot simply
    // be the first control.
    KeyboardDialog() : PopupDialog(nullptr, 0, wxSize(400, 300), "Tavo App") {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        danger = new my_wxButton(contentPanel, wxID_ANY, "Delete");
        danger->SetVariant(ButtonVariant::Danger);
        link = new LinkText(contentPanel, wxID_ANY, "Stop");
        rule = new wxPanel(contentPanel, wxID_ANY, wxDefaultPosition, wxSize(-1, 1));
        keep = new my_wxButton(contentPanel, wxID_ANY, "Keep");
        for (wxWindow* window : {static_cast<wxWindow*>(danger), static_cast<wxWindow*>(link),
                                 static_cast<wxWindow*>(rule), static_cast<wxWindow*>(keep)}) {
            sizer->Add(window, 0, wxEXPAND | wxALL, 4);
        }
        contentPanel->SetSizer(sizer);
        Layout();
    }
    using PopupDialog::InitialFocus;

    my_wxButton* danger;
    LinkText* link;
    wxPanel* rule;
    my_wxButton* keep;
};

// A preparation applied to the open dialog before Escape is pressed, and whether Escape should
// then end it with wxID_CANCEL.
struct EscapeCase {
    const char* name;
    std::function<void(wxDialog&)> prepare;
    bool ends;
};

class PopupDialogEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(PopupDialogEscape, EndsAsTheCloseBoxDoes) {
    KeyboardDialog dialog;
    bool stillOpen = false;
    const int result = showModalAndDrive(dialog, [&](wxDialog& d) {
        GetParam().prepare(d);
        tavo::test::pressKey(d, WXK_ESCAPE);
        // Lets the key, and any close it triggers, be handled before the test asks whether the
        // loop still runs.
        tavo::test::flushEvents();
        stillOpen = d.IsModal();
        // A dialog that stayed open is ended with OK, so the result tells Escape's cancel apart
        // from this end.
        if (stillOpen) {
            d.EndModal(wxID_OK);
        }
    });
    EXPECT_EQ(stillOpen, !GetParam().ends);
    EXPECT_EQ(result, GetParam().ends ? wxID_CANCEL : wxID_OK);
}

// Escape ends the dialog only when the close box would. It does not when the close button is
// disabled, the controls are locked, there is no escape id, or a close handler vetoes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupDialogEscape,
    ::testing::Values(
        EscapeCase{"CloseBoxOn", [](wxDialog&) {}, true},
        EscapeCase{"CloseBoxOff", [](wxDialog& d) { d.EnableCloseButton(false); }, false},
        EscapeCase{"ControlsLocked", [](wxDialog& d) { static_cast<PopupDialog&>(d).EnableControls(false); }, false},
        EscapeCase{"NoEscapeId", [](wxDialog& d) { d.SetEscapeId(wxID_NONE); }, false},
        EscapeCase{"CloseVetoed", [](wxDialog& d) { d.Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) { e.Veto(); }); },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PopupDialog, OpensOnTheFirstButtonThatIsNotADangerButton) {
    KeyboardDialog dialog;
    dialog.Show();
    // Waits until the dialog is on screen and its showing events have run before asking for the
    // opening focus.
    ASSERT_TRUE(runEventsUntil([&] { return dialog.IsShownOnScreen(); }));
    tavo::test::flushEvents();
    // The first enabled push button that is not a danger button wins over the link and the danger
    // button placed before it.
    EXPECT_EQ(dialog.InitialFocus(), dialog.keep);
    // Without an enabled push button the first other control: links, and a danger button last of all.
    dialog.keep->Disable();
    EXPECT_EQ(dialog.InitialFocus(), dialog.link);
    dialog.link->Disable();
    EXPECT_EQ(dialog.InitialFocus(), dialog.danger);
    dialog.Hide();
}

}  // namespace

namespace {

using tavo::test::hasKeyboardFocus;

// Opens on its first button; the test gives the focus to the second.
class TwoButtonDialog : public PopupDialog {
public:
    explicit TwoButtonDialog(tavo::platform::WindowHandle caller = 0)
        : PopupDialog(nullptr, caller, wxSize(400, 300), "Tavo App") {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        first = new my_wxButton(contentPanel, wxID_ANY, "First");
        second = new my_wxButton(contentPanel, wxID_ANY, "Second");
        sizer->Add(first);
        sizer->Add(second);
        contentPanel->SetSizer(sizer);
        Layout();
    }

    my_wxButton* first;
    my_wxButton* second;
};

// What to do once Second has the focus; the function returns the control expected to hold the
// focus afterwards.
struct FocusReturnCase {
    const char* name;
    // What happens after the second button has the focus; returns the control expected to have it.
    std::function<wxWindow*(TwoButtonDialog&)> phase;
};

class PopupDialogFocusReturn : public ::testing::TestWithParam<FocusReturnCase> {};

TEST_P(PopupDialogFocusReturn, GoesToTheControlThatHadItElseToTheOpeningFocus) {
    TwoButtonDialog dialog;
    wxWindow* expected = nullptr;
    bool focusedAfter = false;
    showModalAndDrive(dialog, [&](wxDialog&) {
        // Settles the opening focus on First before the test moves it to Second.
        tavo::test::flushEvents();
        dialog.second->SetFocus();
        ASSERT_TRUE(hasKeyboardFocus(dialog.second->GetHandle()));
        expected = GetParam().phase(dialog);
        // Waits until the expected control has keyboard focus, checked on its native handle.
        focusedAfter = runEventsUntil([&] { return hasKeyboardFocus(expected->GetHandle()); });
        dialog.EndModal(wxID_OK);
    });
    EXPECT_TRUE(focusedAfter) << "the focus is not on " << expected->GetLabel();
}

// Locking the controls takes the focus away, and unlocking hands it back to the control that had
// it. If that control was destroyed or is still disabled, the focus goes to the control the dialog
// opened on. A message box shown and closed while the controls are locked does not change this.
INSTANTIATE_TEST_SUITE_P(Cases, PopupDialogFocusReturn,
                         ::testing::Values(FocusReturnCase{"AfterABusyPhase",
                                                           [](TwoButtonDialog& d) -> wxWindow* {
                                                               d.EnableControls(false);
                                                               EXPECT_FALSE(hasKeyboardFocus(d.second->GetHandle()));
                                                               d.EnableControls(true);
                                                               return d.second;
                                                           }},
                                           FocusReturnCase{"AfterABoxDuringABusyPhase",
                                                           [](TwoButtonDialog& d) -> wxWindow* {
                                                               d.EnableControls(false);
                                                               MyMsgDialog box(&d, -1);
                                                               box.SetMessage("Failed");
                                                               showModalAndDrive(
                                                                   box, [](wxDialog& b) { b.EndModal(ID_MSG_OK); });
                                                               d.EnableControls(true);
                                                               return d.second;
                                                           }},
                                           FocusReturnCase{"ItsControlIsGone",
                                                           [](TwoButtonDialog& d) -> wxWindow* {
                                                               d.EnableControls(false);
                                                               d.second->Destroy();
                                                               d.EnableControls(true);
                                                               return d.first;
                                                           }},
                                           FocusReturnCase{"ItsControlStaysDisabled",
                                                           [](TwoButtonDialog& d) -> wxWindow* {
                                                               d.EnableControls(false);
                                                               d.EnableControls(true);
                                                               d.second->Disable();
                                                               return d.first;
                                                           }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PopupDialog, ADialogOverAnotherHandsTheForegroundToItNotToTheCaller) {
    RecordingWindowFocus focus;
    focus.windows = {77};
    // Both dialogs name 77 as their caller, and one is shown modally over the other.
    TwoButtonDialog beneath(77);
    std::vector<std::string> afterInner;
    showModalAndDrive(beneath, [&](wxDialog& d) {
        CardDialog over(77);
        showModalAndDrive(over, [&](wxDialog& o) {
            focus.calls.clear();
            o.EndModal(wxID_OK);
        });
        // The calls made as the inner dialog closed; the list was cleared just before its
        // EndModal.
        afterInner = focus.calls;
        d.EndModal(wxID_OK);
    });
    // Closing the inner dialog must not hand the foreground to the caller while the outer dialog
    // still runs.
    EXPECT_EQ(std::count(afterInner.begin(), afterInner.end(), "foreground(77)"), 0);
    // The outermost dialog hands it back to the caller as before.
    EXPECT_EQ(focus.calls.back(), "foreground(77)");
}

}  // namespace

namespace {

// Opens on a field that has the focus from its construction on, as the PIN dialogs do.
class FieldDialog : public PopupDialog {
public:
    FieldDialog() : PopupDialog(nullptr, 0, wxSize(400, 300), "Tavo App") {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        field = new wxTextCtrl(contentPanel, wxID_ANY);
        sizer->Add(field, 0, wxEXPAND | wxALL, 4);
        contentPanel->SetSizer(sizer);
        Layout();
        // The field takes the focus in the constructor, before Show, so the showing events run
        // after it already has the focus.
        field->SetFocus();
    }

    wxTextCtrl* field;
};

// On a slow machine keys reach the field before the dialog has handled the events of its showing;
// the next keys add to them rather than replacing them.
TEST(PopupDialogOpeningFocus, KeepsWhatWasTypedBeforeTheDialogHandledItsShowing) {
    FieldDialog dialog;
    dialog.Show();
    // WriteText stands in for typing: two characters go in before the showing events are handled,
    // two after.
    dialog.field->WriteText("12");
    tavo::test::flushEvents();
    dialog.field->WriteText("34");
    // All four characters remain, and the field still holds native keyboard focus after the
    // showing was handled.
    EXPECT_EQ(dialog.field->GetValue(), "1234");
    EXPECT_TRUE(hasKeyboardFocus(dialog.field->GetHandle()));
    dialog.Hide();
}

}  // namespace
