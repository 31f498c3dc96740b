// The one information dialog: replaced by the next one, gone with its parent, destroyed when a request
// starts and at exit.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <filesystem>
#include <string>

#include "app/InfoDlgWrapper.h"
#include "app/MyTaskBarIcon.h"
#include "app/thread_events.h"
#include "tests/app/InProcessApp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCardMgr.h"
#include "tests/support/RecordingWindowFocus.h"
#include "ui/common/MyErrMsgDialog.h"

using namespace tavo::test;

namespace {

// Returns an empty string when the dialog has no ID_MSG_TEXT control, so a dialog of the wrong
// kind fails the Contains checks instead of crashing.
wxString messageOf(wxDialog* dialog) {
    auto* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(ID_MSG_TEXT));
    return text != nullptr ? text->GetValue() : wxString();
}

// Each test gets its own handler as the holder's owner, and TearDown closes the holder and flushes
// so no dialog outlives the test.
class InfoDlgWrapperGuiTest : public ::testing::Test {
protected:
    void TearDown() override {
        holder.close();
        flushEvents();
    }

    // Every shown dialog is an INTERNAL_ERROR message box; the numeric arguments are fixed and no
    // test checks them.
    void showError(wxWindow* parent, const char* text) {
        holder.show<MyErrMsgDialog>(parent, Code::INTERNAL_ERROR, wxString(text), 8888, 0);
    }

    wxEvtHandler owner;
    InfoDlgWrapper holder{owner};
};

// show only schedules a deferred call. Both shows in one turn leave current() empty, and the flush
// shows the second alone. A later show keeps the shown dialog until its own turn, then destroys it
// (the weak reference empties).
TEST_F(InfoDlgWrapperGuiTest, TwoShowsInOneTurnLeaveOnlyTheSecondAndALaterOneReplacesIt) {
    showError(nullptr, "first");
    showError(nullptr, "second");
    EXPECT_EQ(holder.current(), nullptr) << "shown only by the deferred call";
    flushEvents();

    ASSERT_NE(holder.current(), nullptr);
    EXPECT_TRUE(messageOf(holder.current()).Contains("second"));
    EXPECT_EQ(InProcessApp::shownDialogs(), 1);
    const wxWeakRef<wxDialog> second = holder.current();

    showError(nullptr, "third");
    EXPECT_EQ(holder.current(), second.get()) << "the shown one stays until the new one's turn";
    flushEvents();
    EXPECT_FALSE(second) << "the replaced dialog is destroyed, not only hidden";
    ASSERT_NE(holder.current(), nullptr);
    EXPECT_TRUE(messageOf(holder.current()).Contains("third"));
    EXPECT_EQ(InProcessApp::shownDialogs(), 1);
}

// A parent destroyed before the deferred call's turn takes the pending dialog with it, so nothing
// is shown at all.
TEST_F(InfoDlgWrapperGuiTest, ADialogGoneWithItsParentBeforeItsTurnIsNeverShown) {
    auto* parent = new wxFrame(nullptr, wxID_ANY, "parent");
    showError(parent, "orphan");
    parent->Destroy();  // takes its child dialog along
    flushEvents();
    EXPECT_EQ(holder.current(), nullptr);
    EXPECT_EQ(InProcessApp::shownDialogs(), 0);

    // The shown one goes with its parent too, and the holder forgets it.
    parent = new wxFrame(nullptr, wxID_ANY, "parent");
    showError(parent, "shown");
    flushEvents();
    ASSERT_NE(holder.current(), nullptr);
    parent->Destroy();
    flushEvents();
    EXPECT_EQ(holder.current(), nullptr);
    holder.destroy();
}

// close destroys the shown dialog and drops the waiting one, and the holder then ignores the later
// show even after a flush.
TEST_F(InfoDlgWrapperGuiTest, CloseDestroysTheShownAndTheWaitingDialogAndShowsNoneAfterwards) {
    showError(nullptr, "shown");
    flushEvents();
    const wxWeakRef<wxDialog> shown = holder.current();
    showError(nullptr, "waiting");
    holder.close();
    showError(nullptr, "after");
    flushEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(holder.current(), nullptr);
    EXPECT_EQ(InProcessApp::shownDialogs(), 0);
}

// The holder as the application object uses it.
class InfoDlgWrapperOfTheApp : public InProcessAppTest {
protected:
    // Declared as a member, the card manager is built before each test's local InProcessApp and
    // destroyed after it.
    FakeCardMgr cards;
};

// Both about commands go through the application's own holder, so only one about box is left
// showing.
TEST_F(InfoDlgWrapperOfTheApp, TwoAboutCommandsInOneTurnShowOneAboutBox) {
    InProcessApp app;
    queueAppCommand(wxID_ABOUT);
    queueAppCommand(wxID_ABOUT);
    flushEvents();
    EXPECT_NE(dynamic_cast<wxGenericAboutDialog*>(app->infoDialog().current()), nullptr);
    EXPECT_EQ(InProcessApp::shownDialogs(), 1);
}

// A transition from idle with window 0 starts a request: it destroys the information dialog, keeps
// the caller handle at 0 and marks the icon busy until the transition back to idle.
TEST_F(InfoDlgWrapperOfTheApp, TheNextRequestDestroysItAndMarksTheProgramBusyUntilIdle) {
    InProcessApp app;
    app->showErrorInt("the last request failed");
    flushEvents();
    const wxWeakRef<wxDialog> shown = app->infoDialog().current();
    ASSERT_TRUE(shown);
    MyTaskBarIcon& icon = app->mainFrame()->taskBarIcon();

    postTransitionFromIdle(&app.app(), 0);
    flushEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(app->infoDialog().current(), nullptr);
    EXPECT_EQ(InProcessApp::shownDialogs(), 0);
    EXPECT_EQ(app->callerWindowHandle(), 0u);
    EXPECT_FALSE(icon.isIdle());

    postTransitionToIdle(&app.app());
    flushEvents();
    EXPECT_TRUE(icon.isIdle());
}

// After the exit command the holder shows no further dialog, even one requested afterwards.
TEST_F(InfoDlgWrapperOfTheApp, ExitDestroysItAndNoneIsShownLater) {
    InProcessApp app;
    app->showErrorInt("the last request failed");
    flushEvents();
    const wxWeakRef<wxDialog> shown = app->infoDialog().current();
    ASSERT_TRUE(shown);

    queueAppCommand(wxID_EXIT);
    flushEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(app->mainFrame(), nullptr) << "the frame closes once no modal dialog runs";

    app->showErrorInt("too late");
    flushEvents();
    EXPECT_EQ(app->infoDialog().current(), nullptr);
    EXPECT_EQ(InProcessApp::shownDialogs(), 0);
}

// The caller window of a request from a signing tool is the foreground window when its program is one
// of the known signing tools (the image name compared in lower case).
TEST_F(InfoDlgWrapperOfTheApp, ARequestFromTheSigningToolTakesItsForegroundWindow) {
    struct Case {
        const char* image;
        bool taken;
    };
    // The image name is matched case-insensitively, so mixed case still counts, while another
    // program or a name with an added suffix does not.
    const Case cases[] = {{"AcroRd32.exe", true}, {"Acrobat.EXE", true}, {"acrocef.exe", true},
                          {"notepad.exe", false}, {"acrord32.exe.bak", false}};
    InProcessApp app;
    RecordingWindowFocus focus;
    for (const Case& c : cases) {
        const std::filesystem::path image = testHome() / c.image;
        // A copy of /bin/sleep under the case's name gives a live process with that image name,
        // and "30" keeps it alive through the case. The recorded focus reports the window as the
        // foreground window, owned by that process.
        std::filesystem::copy_file("/bin/sleep", image, std::filesystem::copy_options::overwrite_existing);
        ChildProcess tool({image.string(), "30"});
        const uint64_t window = 0x4200001;
        focus.foreground = window;
        focus.windows = {window};
        focus.owners = {{window, static_cast<uint64_t>(tool.pid())}};

        // kForegroundSigningToolWindow asks the app to take the foreground window; the handle is
        // taken only for a known tool and goes back to 0 at idle.
        postTransitionFromIdle(&app.app(), kForegroundSigningToolWindow);
        flushEvents();
        EXPECT_EQ(app->callerWindowHandle(), c.taken ? window : 0u) << c.image;
        postTransitionToIdle(&app.app());
        flushEvents();
        EXPECT_EQ(app->callerWindowHandle(), 0u);
    }
    postTransitionFromIdle(&app.app(), 0x1234);
    flushEvents();
    EXPECT_EQ(app->callerWindowHandle(), 0x1234u) << "a caller's own window is kept as it comes";
}

}  // namespace
